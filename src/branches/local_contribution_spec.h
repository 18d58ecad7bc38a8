#pragma once
// The parts of a ledger spec that the secretary-general, other-contribution and annual-offering
// screens share: filters by branch and name, the believer / Faragha / amount fields, the status
// row and the save button. Each screen sets what differs.
#include "contribution_ledger.h"

namespace local_contribution {

// `lookUp`: the labels are looked up under their keys (false: the built-in texts, fixed).
// `withMonth`: the payment month field between the amount and the status.
LedgerSpec baseSpec(bool lookUp, bool withMonth);

} // namespace local_contribution

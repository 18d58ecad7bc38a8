#pragma once
// The one same-member test of the duplicate checks, used by member registration against the
// server's member list and by the offline queue against queued registrations.
#include "platform/json_values.h"

#include <QString>

namespace same_member {

// The normaliser of the duplicate tests: text form (empty when absent), trimmed, upper case.
QString norm(const Json& value);

// True when `other` denotes the same member as `newRecord`: equal non-empty NIDA; or equal
// first name, last name and birth date (all non-empty); or equal phone (non-empty, not
// "N/A") and birth date (non-empty). Values are compared after `norm`, nothing more.
bool isSameMember(const Json& newRecord, const Json& other);

} // namespace same_member

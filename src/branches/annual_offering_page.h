#pragma once
// The annual-offering screen ("Fungu la Mwaka"): five sample entries with search by branch and
// by name, and a form that shows back what was entered and resets; it adds no entry. All its
// texts are fixed.
#include "contribution_ledger.h"

class AnnualOfferingPage : public ContributionLedger {
    Q_OBJECT
public:
    explicit AnnualOfferingPage(QWidget* parent = nullptr);
};

#pragma once
// The secretary-general contribution ledger ("Mchango wa Katibu Mkuu"): five sample entries,
// search by branch and by name, and a form whose accepted entries join the list. Kept in the
// screen's memory only.
#include "contribution_ledger.h"

class SecretaryContributionPage : public ContributionLedger {
    Q_OBJECT
public:
    explicit SecretaryContributionPage(QWidget* parent = nullptr);
};

#pragma once
// The other-contributions ledger ("Michango Mingine"): like the secretary-general ledger, with
// no payment month chosen when it opens. The title it is given is kept but not shown; the app
// bar's text is fixed.
#include "contribution_ledger.h"

class OtherContributionPage : public ContributionLedger {
    Q_OBJECT
public:
    explicit OtherContributionPage(QString title, QWidget* parent = nullptr);

    const QString title;
};

#pragma once
// The tithe ("Fungu la Kumi") entry screen: pick a member (or add one on the spot), type the
// branch, pick the date and type the amount; each accepted entry joins the list above the form,
// which can be searched by branch. Kept in the screen's memory only.
#include "contribution_ledger.h"

class TithesPage : public ContributionLedger {
    Q_OBJECT
public:
    explicit TithesPage(QWidget* parent = nullptr);
};

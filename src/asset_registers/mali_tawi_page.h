#pragma once
// The branch-level asset entry screen: the shared asset entry form with the branch table.
#include "asset_entry_form.h"

class MaliTawiPage : public AssetEntryForm {
    Q_OBJECT
public:
    explicit MaliTawiPage(QWidget* parent = nullptr) : AssetEntryForm(asset_entry::Level::Tawi, parent) {}
};

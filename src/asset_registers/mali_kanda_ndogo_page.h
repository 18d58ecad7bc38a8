#pragma once
// The sub-zone-level asset entry screen: the shared asset entry form with the sub-zone table.
#include "asset_entry_form.h"

class MaliKandaNdogoPage : public AssetEntryForm {
    Q_OBJECT
public:
    explicit MaliKandaNdogoPage(QWidget* parent = nullptr) : AssetEntryForm(asset_entry::Level::KandaNdogo, parent) {}
};

#pragma once
// The zone-level asset entry screen: the shared asset entry form with the zone table.
#include "asset_entry_form.h"

class MaliKandaPage : public AssetEntryForm {
    Q_OBJECT
public:
    explicit MaliKandaPage(QWidget* parent = nullptr) : AssetEntryForm(asset_entry::Level::Kanda, parent) {}
};

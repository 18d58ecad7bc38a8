#pragma once
// The national-level asset entry screen: the shared asset entry form with the national table.
#include "asset_entry_form.h"

class MaliKitaifaPage : public AssetEntryForm {
    Q_OBJECT
public:
    explicit MaliKitaifaPage(QWidget* parent = nullptr) : AssetEntryForm(asset_entry::Level::Kitaifa, parent) {}
};

#pragma once
// The keys of a pop-up list with a search field above it: while the search field has the
// focus, Up, Down, Page Up and Page Down move the highlighted row of the list (over the rows
// the search leaves shown), and a row stays highlighted whenever one is shown, so Enter in
// the search field can pick the highlighted row.
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace ui {

// Call it after connecting the search field's own filtering of the rows.
void linkSearchToList(QLineEdit* search, QListWidget* list);
// The highlighted row when it is shown, else the first row shown, else nullptr.
QListWidgetItem* highlightedOrFirstShown(QListWidget* list);

} // namespace ui

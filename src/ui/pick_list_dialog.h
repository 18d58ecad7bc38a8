#pragma once
// The search-and-pick dialog: an in-window dialog with a search field above a list of names.
// It opens with the search field focused and the first name highlighted; typing narrows the
// list (matchingNames) and keeps a shown row highlighted; Up, Down, Page Up and Page Down in
// the search field move the highlight; Enter (in the field or the list) or a click picks a
// name and closes the dialog. Escape or a click beside the dialog closes it with no name.
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;

namespace ui {

// The names offered for a search text: all of them when the text, lower-cased and trimmed, is
// empty; otherwise those whose lower-case form contains it.
QStringList matchingNames(const QStringList& names, const QString& search);

struct PickListOptions {
    QString title;
    QString placeholder = QStringLiteral("Tafuta...");
    QString dialogName = QStringLiteral("searchablePickerDialog");
    QString searchName = QStringLiteral("pickerSearch");
    QString listName = QStringLiteral("pickerList");
};

// Shows the dialog over `navigator` and returns the name picked, or nothing when it was closed
// without one (or the navigator went away).
QCoro::Task<std::optional<QString>> pickFromList(Navigator* navigator, QStringList names, PickListOptions options);

} // namespace ui

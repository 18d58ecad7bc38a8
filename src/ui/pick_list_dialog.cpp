/*
 * Filters a list of names and runs a dialog around it as a coroutine. The signal handlers store
 * the picked name in shared state and close the overlay, which resumes the coroutine to return
 * that name. The overlay's own result only tells a pick from a dismissal.
 */
#include "pick_list_dialog.h"

#include "ui/navigator.h"
#include "ui/search_list.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace ui {

QStringList matchingNames(const QStringList& names, const QString& search)
{
    // Trimming and lower-casing make " Jo " match both "John" and "Banjo"; a search of spaces
    // alone counts as empty.
    const QString wanted = search.toLower().trimmed();
    if (wanted.isEmpty())
        return names;
    QStringList out;
    for (const QString& name : names)
        if (name.toLower().contains(wanted))
            out << name;
    return out;
}

QCoro::Task<std::optional<QString>> pickFromList(Navigator* navigator, QStringList names, PickListOptions options)
{
    QPointer<Navigator> nav = navigator;
    if (!nav)
        co_return std::nullopt;

    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* search = new QLineEdit(body);
    search->setObjectName(options.searchName);
    search->setPlaceholderText(options.placeholder);
    search->setClearButtonEnabled(true);
    layout->addWidget(search);
    auto* list = new QListWidget(body);
    list->setObjectName(options.listName);
    list->setMinimumHeight(320);
    list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 5px 4px; }"));
    layout->addWidget(list, 1);
    auto fill = [list, names](const QString& text) {
        list->clear();
        list->addItems(matchingNames(names, text));
        if (list->count() > 0)
            list->setCurrentRow(0);
    };
    fill(QString());

    QWidget* dialog = nav->makeDialog(options.title, body, {}, options.dialogName);
    dialog->setMinimumWidth(380);
    // Shared because the handlers keep copies of the pointer in their connections. The name is
    // held as text, not as an item, since refilling the list deletes its items.
    auto chosen = std::make_shared<std::optional<QString>>();
    QPointer<QWidget> frame = dialog;
    auto pick = [chosen, nav, frame](QListWidgetItem* item) {
        // Enter with no matching row passes null here, and the dialog stays open.
        if (!item)
            return;
        *chosen = item->text();
        if (nav && frame)
            nav->closeOverlay(frame, 1);
    };
    // Each edit lists the names again from the start, the first of them highlighted.
    QObject::connect(search, &QLineEdit::textChanged, list, fill);
    QObject::connect(list, &QListWidget::itemClicked, list, pick);
    QObject::connect(list, &QListWidget::itemActivated, list, pick);
    linkSearchToList(search, list);
    QObject::connect(search, &QLineEdit::returnPressed, list, [list, pick] { pick(highlightedOrFirstShown(list)); });

    Navigator::OverlayOptions overlay;
    overlay.dismissible = true;
    // The search field has the first focus: typing goes into it.
    search->setFocus();
    const QVariant result = co_await nav->showOverlay(dialog, overlay);
    // A pick closes the overlay with 1, which is a valid value; a dismissal gives an empty
    // QVariant, so no name is returned.
    if (!result.isValid())
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace ui

/*
 * Joins a search field to a list while the keyboard focus stays in the field. An event filter on
 * the field hands moving keys to the list, and a text-change handler restores a highlight that
 * filtering hid or removed. Both settle on the current row if it is shown, otherwise the first
 * shown.
 */
#include "search_list.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

namespace ui {

namespace {
// Passes the list's moving keys on from the search field.
class SearchKeysToList : public QObject {
public:
    SearchKeysToList(QListWidget* list, QObject* parent) : QObject(parent), m_list(list) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !m_list)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // The list moves from its current row, so that must be a shown one: with row 0 current
            // but hidden and rows 1 and 2 shown, Down ends on row 2.
            keepHighlight(m_list);
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(m_list, &copy);
            // Consumed here, so the field does not act on the key as well.
            return true;
        }
        default:
            return false;
        }
    }

public:
    static void keepHighlight(QListWidget* list)
    {
        QListWidgetItem* current = list->currentItem();
        if (current && !current->isHidden())
            return;
        if (QListWidgetItem* first = highlightedOrFirstShown(list))
            list->setCurrentItem(first);
    }

private:
    // Becomes null if the list is destroyed before the field; the keys then pass through to the
    // field.
    QPointer<QListWidget> m_list;
};
} // namespace

QListWidgetItem* highlightedOrFirstShown(QListWidget* list)
{
    QListWidgetItem* current = list->currentItem();
    if (current && !current->isHidden())
        return current;
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            return list->item(i);
    return nullptr;
}

void linkSearchToList(QLineEdit* search, QListWidget* list)
{
    search->installEventFilter(new SearchKeysToList(list, search));
    // Runs after the handlers connected before it, which hide or refill the rows.
    QObject::connect(search, &QLineEdit::textChanged, list, [list] { SearchKeysToList::keepHighlight(list); });
    SearchKeysToList::keepHighlight(list);
}

} // namespace ui

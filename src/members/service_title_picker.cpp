/*
 * Offers the service titles as check boxes in a dialog and gives back the ticked ones when it
 * closes. Ticking writes straight into a shared working list that starts as the caller's
 * selection. Searching only hides boxes, so a hidden box keeps its tick and its title stays in the
 * result. An event filter on the search field and the boxes moves the focus with the arrow keys.
 * The coroutine waits for the overlay, then turns the button's number into a list, an empty list
 * or no result.
 */
#include "service_title_picker.h"

#include "core/choice_lists.h"
#include "ui/app_icons.h"
#include "ui/navigator.h"
#include "ui/style.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace service_title_picker {

namespace {
// Numbers the buttons in the order of the list given to makeDialog. The switch at the end of
// show() reads the result by these numbers, so the two orders must stay in step.
enum Button { Cancel = 0, Clear = 1, Ok = 2 };

// Up and Down move the focus along the search field and the shown check boxes (Space ticks
// the focused one); the list scrolls to keep the focused box in view.
class TitleArrowKeys : public QObject {
public:
    TitleArrowKeys(QLineEdit* search, QList<QCheckBox*> boxes, QScrollArea* scroll, QObject* parent)
        : QObject(parent), m_search(search), m_boxes(std::move(boxes)), m_scroll(scroll)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // With a modifier held, the key goes on to the widget as usual.
        if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) || key->modifiers() != Qt::NoModifier)
            return false;
        // Built anew for each key press, as the search may have changed which boxes are shown. A
        // box that is merely scrolled out of view still counts as a stop.
        QList<QWidget*> stops{m_search};
        for (QCheckBox* box : std::as_const(m_boxes))
            if (box->isVisibleTo(m_scroll))
                stops << box;
        const int at = stops.indexOf(qobject_cast<QWidget*>(watched));
        if (at < 0)
            return false;
        // Clamped, so the focus does not wrap: with the field and three boxes, Down on stop 3
        // gives 4, cut back to 3, and Up in the field stays at 0.
        const int to = qBound(0, at + (key->key() == Qt::Key_Down ? 1 : -1), int(stops.size()) - 1);
        if (to != at) {
            stops[to]->setFocus(Qt::OtherFocusReason);
            // Stop 0 is the search field, which lies outside the scroll area.
            if (to > 0)
                m_scroll->ensureWidgetVisible(stops[to]);
        }
        // Swallowed at either end too, so the key does not also trigger the widget's own arrow
        // handling.
        return true;
    }

private:
    QLineEdit* m_search;
    QList<QCheckBox*> m_boxes;
    QScrollArea* m_scroll;
};
} // namespace

QCoro::Task<std::optional<QStringList>> show(Navigator* navigator, QStringList chosen)
{
    if (!navigator)
        co_return std::nullopt;

    // Shared with the boxes' handlers, so it lives as long as they do. A chosen title that has no
    // box cannot be unticked and stays in the list.
    auto working = std::make_shared<QStringList>(std::move(chosen));
    const QStringList titles = choice_lists::serviceTitles();

    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* search = new QLineEdit(body);
    search->setObjectName(QStringLiteral("serviceTitleSearch"));
    search->setPlaceholderText(QStringLiteral("Tafuta huduma"));
    search->setClearButtonEnabled(true);
    search->addAction(ui::icon(ui::Icon::Search, style::colours().mutedText), QLineEdit::LeadingPosition);
    layout->addWidget(search);

    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("serviceTitleList"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(360);
    auto* listHost = new QWidget();
    auto* list = new QVBoxLayout(listHost);
    list->setContentsMargins(4, 4, 4, 4);
    list->setSpacing(2);
    QList<QCheckBox*> boxes;
    for (int i = 0; i < titles.size(); ++i) {
        auto* box = new QCheckBox(titles[i], listHost);
        box->setObjectName(QStringLiteral("serviceTitleOption%1").arg(i));
        // Set before the handler is connected, so the initial ticks do not run it.
        box->setChecked(working->contains(titles[i]));
        // A title ticked again goes to the end: from A, B, unticking and reticking A leaves B, A.
        QObject::connect(box, &QCheckBox::toggled, box, [working, title = titles[i]](bool on) {
            if (on) {
                if (!working->contains(title))
                    working->append(title);
            } else {
                // Removes repeats as well, should the caller's list have held the title twice.
                working->removeAll(title);
            }
        });
        list->addWidget(box);
        boxes << box;
    }
    auto* empty = new QLabel(QStringLiteral("Hakuna huduma iliyopatikana"), listHost);
    empty->setObjectName(QStringLiteral("serviceTitleEmpty"));
    empty->hide();
    list->addWidget(empty);
    // Keeps the boxes together at the top when the search leaves few of them.
    list->addStretch(1);
    // The scroll area takes ownership of listHost, which was created without a parent.
    scroll->setWidget(listHost);
    layout->addWidget(scroll, 1);

    // boxes[i] and titles[i] belong together, as one loop made the boxes in the order of the
    // titles. Empty text is contained in any title, so clearing the field brings all boxes back.
    QObject::connect(search, &QLineEdit::textChanged, search, [boxes, titles, empty](const QString& text) {
        const QString needle = text.toLower();
        int shown = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            const bool match = titles[i].toLower().contains(needle);
            boxes[i]->setVisible(match);
            shown += match ? 1 : 0;
        }
        empty->setVisible(shown == 0);
    });

    // Owned by the body, like the field and the boxes it watches.
    auto* arrows = new TitleArrowKeys(search, boxes, scroll, body);
    search->installEventFilter(arrows);
    for (QCheckBox* box : std::as_const(boxes))
        box->installEventFilter(arrows);
    // Typing starts in the search field.
    search->setFocus();

    QWidget* dialog = navigator->makeDialog(QStringLiteral("Chagua huduma za KELMO"), body,
                                            {{QStringLiteral("Ghairi"), QStringLiteral("serviceTitleCancel"), false},
                                             {QStringLiteral("Futa"), QStringLiteral("serviceTitleClear"), false},
                                             {QStringLiteral("Sawa"), QStringLiteral("serviceTitleOk"), true}},
                                            QStringLiteral("serviceTitlePicker"));
    dialog->setMinimumWidth(420);
    Navigator::OverlayOptions options;
    options.dismissible = true;
    const QVariant result = co_await navigator->showOverlay(dialog, options);
    if (!result.isValid())
        co_return std::nullopt;
    switch (result.toInt()) {
    case Clear:
        // An empty list is a real answer, distinct from no result, which leaves the caller without
        // a new selection.
        co_return QStringList();
    case Ok:
        co_return *working;
    default:
        co_return std::nullopt;
    }
}

} // namespace service_title_picker

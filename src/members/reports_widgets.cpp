/*
 * Computes a grid of equal cards from the width it is given, and runs a searchable pop-up as a
 * coroutine. Measuring and placing the cards go through one routine, so the height reported to Qt
 * matches what is later laid out. In the pop-up, typing filters the names already held at once and
 * restarts a timer; when that runs out, the names are fetched again. Handlers and running loads
 * share one state object, which may outlive the widgets. The caller stays suspended until a row is
 * chosen or the pop-up closes.
 */
#include "reports_widgets.h"

#include "platform/app_error.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/search_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <memory>

// ---------------------------------------------------------------------------------------------
// MemberGridLayout

MemberGridLayout::MemberGridLayout(QWidget* parent, int maxExtent, double aspect, int spacing)
    : QLayout(parent)
    , m_maxExtent(maxExtent)
    , m_aspect(aspect)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

MemberGridLayout::~MemberGridLayout()
{
    // takeAt() gives null once the list is empty, which ends the loop. Deleting an item leaves its
    // widget alone; that belongs to its parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void MemberGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* MemberGridLayout::itemAt(int index) const
{
    // QLayout walks its items by index until it gets null, so an index past the end has to be
    // answered and not asserted.
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* MemberGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// With the defaults (260 and a gap of 12), a width of 800 gives 800 / 272 = 2.94, rounded up to 3
// columns. The lower bound of 1 keeps arrange() from dividing by zero.
int MemberGridLayout::columnsFor(int width) const
{
    // As many columns as it takes for no card to exceed the largest width.
    return std::max(1, int(std::ceil(double(width) / double(m_maxExtent + m_gap))));
}

// Returns the height the cards need in the width of `rect`, and moves them only when `apply` is
// set.
int MemberGridLayout::arrange(const QRect& rect, bool apply) const
{
    if (m_items.isEmpty())
        return 0;
    const int width = std::max(1, rect.width());
    const int columns = columnsFor(width);
    // The gaps come off before the division: 800 wide in 3 columns gives (800 - 24) / 3 = 258.67,
    // and at aspect 0.72 a height of 359.
    const double cardWidth = std::max(1.0, (width - double(m_gap) * (columns - 1)) / columns);
    const int cardHeight = int(std::round(cardWidth / m_aspect));
    // Integer division rounded up: 7 cards in 3 columns make (7 + 2) / 3 = 3 rows.
    const int rows = int((m_items.size() + columns - 1) / columns);
    if (apply) {
        for (int i = 0; i < m_items.size(); ++i) {
            const int row = i / columns;
            const int column = i % columns;
            // Rounded from the exact position, so the error does not add up across a row: columns
            // of 258.67 start at 0, 271 and 541. The card's width is cut to 258, which ends the
            // last one at 799 of 800.
            const int x = rect.x() + int(std::round(column * (cardWidth + m_gap)));
            const int y = rect.y() + row * (cardHeight + m_gap);
            m_items[i]->setGeometry(QRect(x, y, int(cardWidth), cardHeight));
        }
    }
    // There is at least one row here, as the empty grid returned above. Three rows of 359 take
    // 1077 + 24 = 1101.
    return rows * cardHeight + (rows - 1) * m_gap;
}

int MemberGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize MemberGridLayout::sizeHint() const
{
    // At the largest card width the grid has a single column, so the hint is the height of all
    // cards stacked.
    return QSize(m_maxExtent, heightForWidth(m_maxExtent));
}

QSize MemberGridLayout::minimumSize() const
{
    // Does not grow with the number of cards, so the grid's minimum does not force its parent to
    // the full height.
    return QSize(120, m_items.isEmpty() ? 0 : 120);
}

void MemberGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

void MemberGridLayout::clearCards()
{
    while (QLayoutItem* item = takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once; deleted once the event that may have sent us here ends.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // The item came out of m_items and is owned here. It does not own the widget, which is why
        // that is disposed of separately above.
        delete item;
    }
    invalidate();
}

// ---------------------------------------------------------------------------------------------
// Retreat picker

namespace retreat_picker {

QStringList filterItems(const QStringList& items, const QString& typed)
{
    // Spaces around the text do not count, those inside it do: " ali " finds "Khalid".
    const QString needle = typed.trimmed();
    if (needle.isEmpty())
        return items;
    QStringList out;
    for (const QString& item : items)
        if (item.contains(needle, Qt::CaseInsensitive))
            out << item;
    return out;
}

namespace {

// Held by shared pointer, so a load still waiting after the pop-up has closed can read it. `items`
// is the unfiltered list, with the fixed entry at its head.
struct PickerState {
    QStringList items;
    int lastAsked = 0;
};

void showItems(QListWidget* list, const QStringList& items, const QString& typed)
{
    // Painting is held back so that the emptied list does not flash before it is refilled.
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(filterItems(items, typed));
    // A row stays highlighted, so that Enter in the search field picks it.
    if (list->count() > 0)
        list->setCurrentRow(0);
    list->setUpdatesEnabled(true);
}

// The pop-up's widgets a load writes to; each may be gone by the time an answer comes.
struct PickerWidgets {
    QPointer<QListWidget> list;
    QPointer<QLineEdit> search;
    QPointer<QWidget> errorBar;
    QPointer<QLabel> errorText;
};

// Started without being awaited, so it takes its arguments by value and turns exceptions into text
// here, where no caller could catch them.
QCoro::Task<void> load(PickerWidgets widgets, std::shared_ptr<PickerState> state, QString fixedFirst, Fetch fetch, QString typed)
{
    // Numbers the request: if request 2 starts while 1 is pending, answer 1 finds lastAsked at 2
    // and is dropped.
    const int asked = ++state->lastAsked;
    QStringList fetched;
    QString failure;
    try {
        fetched = co_await fetch(typed);
    } catch (const std::exception& e) {
        failure = errorText(e);
        // An empty `failure` means success below, so an error without text needs some wording.
        if (failure.isEmpty())
            failure = QStringLiteral("Unknown error");
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // Only the answer to the latest question is shown, and only while the pop-up is open.
    if (!widgets.list || !widgets.search || !widgets.errorBar || !widgets.errorText || asked != state->lastAsked)
        co_return;
    // A failure is said above the list, which keeps what it held and the row highlighted.
    widgets.errorText->setText(failure.isEmpty() ? QString() : QStringLiteral("Kuna tatizo: ") + failure);
    widgets.errorBar->setVisible(!failure.isEmpty());
    if (!failure.isEmpty())
        co_return;
    state->items = QStringList{fixedFirst} + fetched;
    // Filters by what the box holds now, which may differ from `typed` after the wait.
    showItems(widgets.list, state->items, widgets.search->text());
}

} // namespace

QCoro::Task<std::optional<QString>> pick(QWidget* anchor, QString fixedFirst, Fetch fetch, int pauseMs)
{
    Navigator* navigator = Navigator::of(anchor);
    if (!navigator)
        co_return std::nullopt;

    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("retreatPicker"));
    body->setMinimumSize(420, 420);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* search = new QLineEdit(body);
    search->setObjectName(QStringLiteral("retreatSearch"));
    search->setPlaceholderText(QStringLiteral("Tafuta faragha yako kwa sasa"));
    search->setClearButtonEnabled(true);
    // A failed load of the names: its text and "Jaribu tena", between the search box and the list.
    auto* errorBar = new QFrame(body);
    errorBar->setObjectName(QStringLiteral("retreatLoadError"));
    auto* errorRow = new QHBoxLayout(errorBar);
    errorRow->setContentsMargins(0, 4, 0, 4);
    QLabel* errorLabel = ui::plainLabel(QString(), errorBar, QStringLiteral("retreatLoadErrorText"));
    errorLabel->setWordWrap(true);
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::setTone(errorLabel, QStringLiteral("error"));
    errorRow->addWidget(errorLabel, 1);
    auto* retry = new QPushButton(QStringLiteral("Jaribu tena"), errorBar);
    retry->setObjectName(QStringLiteral("retreatRetryButton"));
    // Enter is meant for the highlighted row; in a QDialog an auto-default button could answer it
    // instead.
    retry->setAutoDefault(false);
    errorRow->addWidget(retry, 0, Qt::AlignVCenter);
    errorBar->hide();
    auto* list = new QListWidget(body);
    list->setObjectName(QStringLiteral("retreatList"));
    list->setUniformItemSizes(true);
    layout->addWidget(search);
    layout->addWidget(errorBar);
    layout->addWidget(list, 1);

    auto state = std::make_shared<PickerState>();
    // The fixed entry can be chosen before the first answer arrives, and stays if that load fails.
    state->items = QStringList{fixedFirst};
    showItems(list, state->items, {});

    auto* pause = new QTimer(body);
    pause->setObjectName(QStringLiteral("retreatSearchPause"));
    pause->setSingleShot(true);
    pause->setInterval(pauseMs);
    QPointer<QListWidget> listPtr = list;
    QPointer<QLineEdit> searchPtr = search;
    const PickerWidgets widgets{list, search, errorBar, errorLabel};
    QObject::connect(search, &QLineEdit::textChanged, list, [list, state](const QString& text) {
        showItems(list, state->items, text);
    });
    // start() on a running timer begins the wait anew: with a pause of 1000 ms, keys at 0, 400 and
    // 800 ms cause one request, at 1800 ms.
    QObject::connect(search, &QLineEdit::textChanged, pause, [pause] { pause->start(); });
    ui::linkSearchToList(search, list);
    QObject::connect(pause, &QTimer::timeout, list, [=] {
        if (searchPtr)
            load(widgets, state, fixedFirst, fetch, searchPtr->text());
    });
    // Asks again for the text in the search box, which stays as typed.
    QObject::connect(retry, &QPushButton::clicked, list, [=] {
        if (searchPtr)
            load(widgets, state, fixedFirst, fetch, searchPtr->text());
    });

    QWidget* dialog = navigator->makeDialog(QStringLiteral("Chagua faragha yako kwa sasa"), body, {}, QStringLiteral("retreatPickerDialog"));
    QPointer<QWidget> dialogPtr = dialog;
    QPointer<Navigator> navPtr = navigator;
    QObject::connect(list, &QListWidget::itemClicked, dialog, [dialogPtr, navPtr](QListWidgetItem* item) {
        if (navPtr && dialogPtr && item)
            navPtr->closeOverlay(dialogPtr, item->text());
    });
    // Covers rows chosen from the keyboard, which itemClicked does not report.
    QObject::connect(list, &QListWidget::itemActivated, dialog, [dialogPtr, navPtr](QListWidgetItem* item) {
        if (navPtr && dialogPtr && item)
            navPtr->closeOverlay(dialogPtr, item->text());
    });
    // Enter in the search field picks the highlighted row.
    QObject::connect(search, &QLineEdit::returnPressed, dialog, [dialogPtr, navPtr, listPtr] {
        QListWidgetItem* item = listPtr ? ui::highlightedOrFirstShown(listPtr) : nullptr;
        if (navPtr && dialogPtr && item)
            navPtr->closeOverlay(dialogPtr, item->text());
    });

    // Not awaited, so the pop-up can open while the names are still on their way.
    load(widgets, state, fixedFirst, fetch, QString());
    search->setFocus();

    Navigator::OverlayOptions options;
    options.dismissible = true;
    const QVariant result = co_await navigator->showOverlay(dialog, options);
    // The handlers above close with a QString; a result of another kind, or none, counts as no
    // choice.
    if (!result.isValid() || result.userType() != QMetaType::QString)
        co_return std::nullopt;
    co_return result.toString();
}

} // namespace retreat_picker

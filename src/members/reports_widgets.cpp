#include "reports_widgets.h"

#include "ui/navigator.h"
#include "ui/search_list.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void MemberGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* MemberGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* MemberGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int MemberGridLayout::columnsFor(int width) const
{
    // As many columns as it takes for no card to exceed the largest width.
    return std::max(1, int(std::ceil(double(width) / double(m_maxExtent + m_gap))));
}

int MemberGridLayout::arrange(const QRect& rect, bool apply) const
{
    if (m_items.isEmpty())
        return 0;
    const int width = std::max(1, rect.width());
    const int columns = columnsFor(width);
    const double cardWidth = std::max(1.0, (width - double(m_gap) * (columns - 1)) / columns);
    const int cardHeight = int(std::round(cardWidth / m_aspect));
    const int rows = int((m_items.size() + columns - 1) / columns);
    if (apply) {
        for (int i = 0; i < m_items.size(); ++i) {
            const int row = i / columns;
            const int column = i % columns;
            const int x = rect.x() + int(std::round(column * (cardWidth + m_gap)));
            const int y = rect.y() + row * (cardHeight + m_gap);
            m_items[i]->setGeometry(QRect(x, y, int(cardWidth), cardHeight));
        }
    }
    return rows * cardHeight + (rows - 1) * m_gap;
}

int MemberGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize MemberGridLayout::sizeHint() const
{
    return QSize(m_maxExtent, heightForWidth(m_maxExtent));
}

QSize MemberGridLayout::minimumSize() const
{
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
        delete item;
    }
    invalidate();
}

// ---------------------------------------------------------------------------------------------
// Retreat picker

namespace retreat_picker {

QStringList filterItems(const QStringList& items, const QString& typed)
{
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

struct PickerState {
    QStringList items;
    int lastAsked = 0;
};

void showItems(QListWidget* list, const QStringList& items, const QString& typed)
{
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(filterItems(items, typed));
    // A row stays highlighted, so that Enter in the search field picks it.
    if (list->count() > 0)
        list->setCurrentRow(0);
    list->setUpdatesEnabled(true);
}

QCoro::Task<void> load(QPointer<QListWidget> list, QPointer<QLineEdit> search, std::shared_ptr<PickerState> state,
                       QString fixedFirst, Fetch fetch, QString typed)
{
    const int asked = ++state->lastAsked;
    QStringList fetched;
    try {
        fetched = co_await fetch(typed);
    } catch (...) {
        fetched.clear();
    }
    // Only the answer to the latest question is shown, and only while the pop-up is open.
    if (!list || !search || asked != state->lastAsked)
        co_return;
    state->items = QStringList{fixedFirst} + fetched;
    showItems(list, state->items, search->text());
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
    auto* list = new QListWidget(body);
    list->setObjectName(QStringLiteral("retreatList"));
    list->setUniformItemSizes(true);
    layout->addWidget(search);
    layout->addWidget(list, 1);

    auto state = std::make_shared<PickerState>();
    state->items = QStringList{fixedFirst};
    showItems(list, state->items, {});

    auto* pause = new QTimer(body);
    pause->setObjectName(QStringLiteral("retreatSearchPause"));
    pause->setSingleShot(true);
    pause->setInterval(pauseMs);
    QPointer<QListWidget> listPtr = list;
    QPointer<QLineEdit> searchPtr = search;
    QObject::connect(search, &QLineEdit::textChanged, list, [list, state](const QString& text) {
        showItems(list, state->items, text);
    });
    QObject::connect(search, &QLineEdit::textChanged, pause, [pause] { pause->start(); });
    ui::linkSearchToList(search, list);
    QObject::connect(pause, &QTimer::timeout, list, [=] {
        if (searchPtr)
            load(listPtr, searchPtr, state, fixedFirst, fetch, searchPtr->text());
    });

    QWidget* dialog = navigator->makeDialog(QStringLiteral("Chagua faragha yako kwa sasa"), body, {}, QStringLiteral("retreatPickerDialog"));
    QPointer<QWidget> dialogPtr = dialog;
    QPointer<Navigator> navPtr = navigator;
    QObject::connect(list, &QListWidget::itemClicked, dialog, [dialogPtr, navPtr](QListWidgetItem* item) {
        if (navPtr && dialogPtr && item)
            navPtr->closeOverlay(dialogPtr, item->text());
    });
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

    load(listPtr, searchPtr, state, fixedFirst, fetch, QString());
    search->setFocus();

    Navigator::OverlayOptions options;
    options.dismissible = true;
    const QVariant result = co_await navigator->showOverlay(dialog, options);
    if (!result.isValid() || result.userType() != QMetaType::QString)
        co_return std::nullopt;
    co_return result.toString();
}

} // namespace retreat_picker

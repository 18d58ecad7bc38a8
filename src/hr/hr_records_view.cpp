#include "hr_records_view.h"

#include "ui/app_icons.h"
#include "ui/menu_placement.h"
#include "ui/plain_label.h"
#include "ui/style.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

using hr::RowAction;

// ---------------------------------------------------------------------------------------
// Model

void HrRecordsModel::setColumns(QList<hr::HrColumn> columns, QString actionsHeader, QList<RowAction> actions)
{
    beginResetModel();
    m_columns = std::move(columns);
    m_actionsHeader = std::move(actionsHeader);
    m_actions = std::move(actions);
    endResetModel();
}

void HrRecordsModel::setRows(QList<Json> rows, std::optional<QList<int>> shown)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_shown = std::move(shown);
    endResetModel();
}

QString HrRecordsModel::cellText(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns.size())
        return {};
    return json::text(json::field(rowAt(row), m_columns[column].key));
}

int HrRecordsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_shown ? m_shown->size() : m_rows.size());
}

int HrRecordsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size()) + (m_actions.isEmpty() ? 0 : 1);
}

QVariant HrRecordsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const QString text = cellText(index.row(), index.column());
        if (role == Qt::ToolTipRole)
            return plainToolTip(text);
        // One line per cell; the whole text is in the tool tip.
        return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return {};
}

QVariant HrRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < m_columns.size())
        return m_columns[section].header;
    return m_actionsHeader;
}

// ---------------------------------------------------------------------------------------
// Actions cell

QRect HrRowActionsDelegate::buttonRect(const QRect& cell, int index, int count)
{
    const int size = qMin(30, cell.height() - 2);
    const int gap = 6;
    const int left = cell.left() + 8 + index * (size + gap);
    Q_UNUSED(count);
    return QRect(left, cell.center().y() - size / 2 + 1, size, size);
}

QKeySequence HrRowActionsDelegate::key(RowAction action)
{
    switch (action) {
    case RowAction::Edit:
        return QKeySequence(Qt::Key_Return);
    case RowAction::Status:
        return QKeySequence(Qt::Key_F2);
    case RowAction::Delete:
        return QKeySequence(Qt::Key_Delete);
    }
    return {};
}

QString HrRowActionsDelegate::toolTip(RowAction action)
{
    switch (action) {
    case RowAction::Edit:
        return QStringLiteral("Hariri");
    case RowAction::Status:
        return QStringLiteral("Badili Hali");
    case RowAction::Delete:
        return QStringLiteral("Futa");
    }
    return {};
}

namespace {

ui::Icon glyphOf(RowAction action)
{
    switch (action) {
    case RowAction::Edit:
        return ui::Icon::Edit;
    case RowAction::Status:
        return ui::Icon::Sync;
    case RowAction::Delete:
        return ui::Icon::Delete;
    }
    return ui::Icon::Edit;
}

const QList<RowAction>& actionsOf(const QModelIndex& index)
{
    static const QList<RowAction> none;
    auto* model = qobject_cast<const HrRecordsModel*>(index.model());
    return model ? model->actions() : none;
}

} // namespace

void HrRowActionsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const QList<RowAction>& actions = actionsOf(index);
    const bool selected = option.state & QStyle::State_Selected;
    // Read at paint time, so a change of theme draws the buttons in the new colours.
    const style::Colours& c = style::colours();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < actions.size(); ++i) {
        const QRect r = buttonRect(option.rect, i, int(actions.size()));
        if (selected) {
            // A selected row is filled with the selection colour: each button then sits on a
            // chip of the card's colour, so its glyph keeps the contrast it has on any other row.
            painter->setPen(Qt::NoPen);
            painter->setBrush(c.card);
            painter->drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 6, 6);
        }
        const QColor ink = !m_enabled                          ? c.disabledText
            : actions[i] == RowAction::Delete ? c.error
            : actions[i] == RowAction::Status ? c.brandText
                                              : c.text;
        ui::icon(glyphOf(actions[i]), ink).paint(painter, r.adjusted(6, 6, -6, -6));
    }
    painter->restore();
}

QSize HrRowActionsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return QSize(16 + int(actionsOf(index).size()) * 36, 36);
}

// A button acts once per press: when the left button goes down and comes up again on the same
// button of the same row. A double-click starts no second action: the release that ends it
// finds no press to complete (the view keeps the double-click itself away from here).
bool HrRowActionsDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QList<RowAction>& actions = actionsOf(index);
    int hit = -1;
    for (int i = 0; i < actions.size() && hit < 0; ++i)
        if (buttonRect(option.rect, i, int(actions.size())).contains(mouse->position().toPoint()))
            hit = i;
    if (type == QEvent::MouseButtonPress) {
        m_pressedRow = hit >= 0 && m_enabled ? index.row() : -1;
        m_pressedButton = hit;
    } else if (type == QEvent::MouseButtonDblClick) {
        cancelPress();
    } else {
        const bool completes = m_enabled && hit >= 0 && m_pressedRow == index.row() && m_pressedButton == hit;
        cancelPress();
        if (completes)
            emit pressed(index.row(), actions[hit]);
    }
    return hit >= 0;
}

bool HrRowActionsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const QList<RowAction>& actions = actionsOf(index);
    for (int i = 0; i < actions.size(); ++i) {
        if (buttonRect(option.rect, i, int(actions.size())).contains(event->pos())) {
            // The tip names the key that runs the action on the current row as well.
            QToolTip::showText(event->globalPos(),
                               QStringLiteral("%1 (%2)").arg(toolTip(actions[i]), key(actions[i]).toString(QKeySequence::NativeText)),
                               view);
            return true;
        }
    }
    QToolTip::hideText();
    return true;
}

// ---------------------------------------------------------------------------------------
// View

HrRecordsView::HrRecordsView(QWidget* parent) : QTableView(parent), m_model(new HrRecordsModel(this)), m_delegate(new HrRowActionsDelegate(this))
{
    setObjectName(QStringLiteral("hrTable"));
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One Tab stop: Tab leaves the table, the arrows move inside it.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setAlternatingRowColors(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(36);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = horizontalHeader()->font();
    bold.setBold(true);
    horizontalHeader()->setFont(bold);
    connect(m_delegate, &HrRowActionsDelegate::pressed, this, &HrRecordsView::actionPressed);
}

void HrRecordsView::setColumns(const QList<hr::HrColumn>& columns, const QString& actionsHeader, const QList<RowAction>& actions)
{
    m_delegate->cancelPress();
    m_model->setColumns(columns, actionsHeader, actions);
    if (m_model->actionsColumn() >= 0)
        setItemDelegateForColumn(m_model->actionsColumn(), m_delegate);
    m_sized = false;
    sizeColumns();
}

void HrRecordsView::showRows(QList<Json> rows, std::optional<QList<int>> shown)
{
    const bool wasEmpty = m_model->rowCount() == 0;
    // The current row stays current through a reload: the same record (by its id) when it is
    // still listed, else the row at the same place.
    const QModelIndex current = currentIndex();
    QString currentId;
    if (current.isValid() && current.row() < m_model->rowCount())
        currentId = json::text(json::field(m_model->rowAt(current.row()), "id"));
    // A press made on the rows that go now belongs to none of the new ones.
    m_delegate->cancelPress();
    m_model->setRows(std::move(rows), std::move(shown));
    if (current.isValid() && m_model->rowCount() > 0) {
        int row = std::min(current.row(), m_model->rowCount() - 1);
        if (!currentId.isEmpty())
            for (int r = 0; r < m_model->rowCount(); ++r)
                if (json::text(json::field(m_model->rowAt(r), "id")) == currentId) {
                    row = r;
                    break;
                }
        setCurrentIndex(m_model->index(row, std::min(current.column(), m_model->columnCount() - 1)));
    }
    // Sized again when the first rows arrive; later loads keep the widths the user may have set.
    if (wasEmpty && m_model->rowCount() > 0)
        m_sized = false;
    sizeColumns();
}

void HrRecordsView::sizeColumns()
{
    if (m_sized)
        return;
    m_sized = true;
    const QFontMetrics header(horizontalHeader()->font());
    const QFontMetrics cells(font());
    const int sample = std::min(m_model->rowCount(), 60);
    for (int c = 0; c < int(m_model->columns().size()); ++c) {
        int width = header.horizontalAdvance(m_model->columns()[c].header) + 32;
        for (int r = 0; r < sample; ++r)
            width = std::max(width, cells.horizontalAdvance(m_model->data(m_model->index(r, c), Qt::DisplayRole).toString()) + 24);
        setColumnWidth(c, std::clamp(width, 90, 320));
    }
    if (m_model->actionsColumn() >= 0) {
        const int buttons = int(m_model->actions().size());
        setColumnWidth(m_model->actionsColumn(), std::max(16 + buttons * 36, header.horizontalAdvance(m_model->headerData(m_model->actionsColumn(), Qt::Horizontal, Qt::DisplayRole).toString()) + 32));
    }
}

QRect HrRecordsView::actionRect(int row, RowAction action) const
{
    const int column = m_model->actionsColumn();
    const int i = int(m_model->actions().indexOf(action));
    if (column < 0 || i < 0 || row < 0 || row >= m_model->rowCount())
        return {};
    return HrRowActionsDelegate::buttonRect(visualRect(m_model->index(row, column)), i, int(m_model->actions().size()));
}

void HrRecordsView::setActionsEnabled(bool enabled)
{
    if (enabled == m_delegate->actionsEnabled())
        return;
    m_delegate->setActionsEnabled(enabled);
    if (m_model->actionsColumn() >= 0)
        viewport()->update();
}

void HrRecordsView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && !m_model->actions().isEmpty()) {
        const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
        if (menuKey) {
            showActionsMenu(current.row(), std::nullopt);
            return;
        }
        // Enter edits the row, F2 changes its status, Delete deletes it (after the screen's
        // own confirmation); the keypad's Enter counts as Enter.
        const int key = event->key() == Qt::Key_Enter ? Qt::Key_Return : event->key();
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            for (RowAction action : m_model->actions()) {
                if (HrRowActionsDelegate::key(action)[0].key() == key) {
                    if (actionsEnabled())
                        emit actionPressed(current.row(), action);
                    return;
                }
            }
        }
    }
    QTableView::keyPressEvent(event);
}

void HrRecordsView::contextMenuEvent(QContextMenuEvent* event)
{
    QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid() || m_model->actions().isEmpty()) {
        QTableView::contextMenuEvent(event);
        return;
    }
    setCurrentIndex(index);
    showActionsMenu(index.row(), event->reason() == QContextMenuEvent::Mouse ? std::optional(event->globalPos()) : std::nullopt);
    event->accept();
}

QRect HrRecordsView::actionsMenuAnchor(int row) const
{
    // The row's buttons where they are in sight, else the current cell (the table scrolled the
    // actions column away).
    const QList<RowAction>& actions = m_model->actions();
    const QRect shown = viewport()->rect();
    const QRect buttons = actions.isEmpty() ? QRect() : (actionRect(row, actions.first()) | actionRect(row, actions.last())).intersected(shown);
    if (!buttons.isEmpty())
        return buttons;
    const QRect cell = visualRect(currentIndex().isValid() ? currentIndex() : m_model->index(row, 0)).intersected(shown);
    return cell.isEmpty() ? QRect(shown.topLeft(), QSize(1, 1)) : cell;
}

void HrRecordsView::showActionsMenu(int row, std::optional<QPoint> pointer)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("hrRowActionsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (RowAction action : m_model->actions()) {
        // The key is shown in the menu's key column.
        QAction* item = menu->addAction(HrRowActionsDelegate::toolTip(action) + QLatin1Char('\t')
                                        + HrRowActionsDelegate::key(action).toString(QKeySequence::NativeText));
        item->setData(int(action));
        item->setEnabled(actionsEnabled());
        connect(item, &QAction::triggered, this, [this, row, action] {
            if (row < m_model->rowCount() && actionsEnabled())
                emit actionPressed(row, action);
        });
    }
    // A reload while the menu is open leaves its rows behind: the menu closes.
    connect(m_model, &QAbstractItemModel::modelReset, menu, &QMenu::close);
    if (pointer)
        ui::popupAt(menu, this, *pointer);
    else
        ui::popupBelow(menu, viewport(), actionsMenuAnchor(row));
}

void HrRecordsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The item view turns a double-click on a cell it did not see pressed (the rows were
    // reloaded in between) into a fresh press; on the actions column that press would start a
    // second action, so the double-click ends there.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == m_model->actionsColumn()) {
        m_delegate->cancelPress();
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------------------
// Card

HrCard::HrCard(QWidget* parent, Accent accent) : QFrame(parent), m_accent(accent) {}

QColor HrCard::borderColour(Accent accent)
{
    const style::Colours& c = style::colours();
    switch (accent) {
    case Accent::Red:
        return c.error;
    case Accent::Green:
        return c.success;
    case Accent::Indigo:
        return c.indigo;
    case Accent::Amber:
        return c.amber;
    case Accent::None:
        break;
    }
    return c.divider;
}

void HrCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColour(m_accent), 1.0));
    p.setBrush(style::colours().card);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

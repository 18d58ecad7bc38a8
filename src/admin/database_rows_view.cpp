#include "database_rows_view.h"

#include "ui/app_icons.h"
#include "ui/style.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

// ---------------------------------------------------------------------------------------
// Model

void DatabaseRowsModel::setPage(QStringList columns, std::vector<Json> rows)
{
    beginResetModel();
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    endResetModel();
}

QString DatabaseRowsModel::cellText(const Json& value)
{
    if (value.is_null())
        return QStringLiteral("NULL");
    return json::text(value);
}

int DatabaseRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DatabaseRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || m_columns.isEmpty() ? 0 : int(m_columns.size()) + 1;
}

QVariant DatabaseRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    const Json& value = json::field(m_rows[size_t(index.row())], m_columns[index.column()]);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cellText(value);
    case Qt::FontRole:
        if (value.is_null()) {
            QFont f = QApplication::font();
            f.setItalic(true);
            return f;
        }
        return {};
    case Qt::ForegroundRole:
        if (value.is_null())
            return style::colours().mutedText;
        return {};
    default:
        return {};
    }
}

QVariant DatabaseRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < m_columns.size())
        return m_columns[section];
    return QStringLiteral("Actions");
}

// ---------------------------------------------------------------------------------------
// Actions cell

QRect DatabaseRowActionsDelegate::buttonRect(const QRect& cell, Button button)
{
    const int size = qMin(32, cell.height() - 2);
    const int gap = 8;
    const int left = cell.left() + (cell.width() - 2 * size - gap) / 2 + (button == Delete ? size + gap : 0);
    return QRect(left, cell.center().y() - size / 2, size, size);
}

void DatabaseRowActionsDelegate::setEnabled(Button button, bool enabled)
{
    m_enabled[button] = enabled;
}

void DatabaseRowActionsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Read at paint time, so a change of theme draws the buttons in the new colours.
    const style::Colours& theme = style::colours();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor colors[2] = {theme.text, theme.error};
    const ui::Icon glyphs[2] = {ui::Icon::Edit, ui::Icon::Delete};
    for (int b = 0; b < 2; ++b) {
        const QRect r = buttonRect(option.rect, Button(b));
        if (selected) {
            // A selected row is filled with the selection colour: each button then sits on a
            // chip of the card's colour, so its glyph keeps the contrast it has on any other row.
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme.card);
            painter->drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 6, 6);
        }
        QColor c = colors[b];
        if (!m_enabled[b])
            c.setAlphaF(0.35);
        ui::icon(glyphs[b], c).paint(painter, r.adjusted(6, 6, -6, -6));
    }
    painter->restore();
}

QSize DatabaseRowActionsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(kCellWidth, 36);
}

int DatabaseRowActionsDelegate::buttonAt(const QRect& cell, const QPoint& pos)
{
    for (int b = 0; b < 2; ++b)
        if (buttonRect(cell, Button(b)).contains(pos))
            return b;
    return -1;
}

// A button acts once per press: when the left button goes down and comes up again on the same
// button of the same row. A double-click starts no second action: its second press is dropped
// (the view also keeps the double-click event itself away from here), so the release that ends
// it finds no press to complete, even when the first action has meanwhile reloaded the page and
// another row now sits under the pointer.
bool DatabaseRowActionsDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                             const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const int b = buttonAt(option.rect, mouse->position().toPoint());
    if (type == QEvent::MouseButtonPress) {
        m_pressedRow = b >= 0 ? index.row() : -1;
        m_pressedButton = b;
    } else if (type == QEvent::MouseButtonDblClick) {
        cancelPress();
    } else {
        const bool completes = b >= 0 && m_pressedRow == index.row() && m_pressedButton == b;
        cancelPress();
        if (completes && m_enabled[b])
            emit pressed(index.row(), Button(b));
    }
    return b >= 0;
}

bool DatabaseRowActionsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                           const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        for (int b = 0; b < 2; ++b) {
            if (buttonRect(option.rect, Button(b)).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), b == Edit ? QStringLiteral("Edit row") : QStringLiteral("Delete row"), view);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---------------------------------------------------------------------------------------
// View

DatabaseRowsView::DatabaseRowsView(QWidget* parent)
    : QTableView(parent)
    , m_model(new DatabaseRowsModel(this))
    , m_actions(new DatabaseRowActionsDelegate(this))
{
    setModel(m_model);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One stop in the Tab order: the arrows move between the cells, Tab goes on to the paging
    // buttons below.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->setDefaultSectionSize(36);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
}

void DatabaseRowsView::showPage(QStringList columns, std::vector<Json> rows)
{
    // A press made on the page that goes now belongs to none of the new rows.
    m_actions->cancelPress();
    const int oldActions = m_model->actionsColumn();
    setItemDelegateForColumn(oldActions, nullptr);
    m_model->setPage(std::move(columns), std::move(rows));
    const int actionsColumn = m_model->actionsColumn();
    setItemDelegateForColumn(actionsColumn, m_actions);

    // Column widths from the header and the first rows: enough to read, never wider than 320.
    const QFontMetrics cells(font());
    const QFontMetrics headers(horizontalHeader()->font());
    const int sampled = std::min(m_model->rowCount(), 40);
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < actionsColumn; ++c) {
        int width = headers.horizontalAdvance(m_model->columns()[c]) + 28;
        for (int r = 0; r < sampled; ++r)
            width = std::max(width, cells.horizontalAdvance(DatabaseRowsModel::cellText(
                                        json::field(m_model->rowAt(r), m_model->columns()[c])))
                                        + 20);
        header->resizeSection(c, std::clamp(width, 60, 320));
    }
    if (actionsColumn > 0)
        header->resizeSection(actionsColumn, std::max(DatabaseRowActionsDelegate::kCellWidth,
                                                      headers.horizontalAdvance(QStringLiteral("Actions")) + 28));
}

void DatabaseRowsView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const bool onActions = current.column() == m_model->actionsColumn();
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_actions->isEnabled(DatabaseRowActionsDelegate::Edit)) {
            emit m_actions->pressed(current.row(), DatabaseRowActionsDelegate::Edit);
            return;
        }
        if (event->key() == Qt::Key_Delete && onActions && m_actions->isEnabled(DatabaseRowActionsDelegate::Delete)) {
            emit m_actions->pressed(current.row(), DatabaseRowActionsDelegate::Delete);
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DatabaseRowsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The item view turns a double-click on a cell it did not see pressed (the page was
    // reloaded in between) into a fresh press; on the Actions column that press would start a
    // second action, so the double-click ends there.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == m_model->actionsColumn()) {
        m_actions->cancelPress();
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

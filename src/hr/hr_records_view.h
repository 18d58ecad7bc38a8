#pragma once
// The tables of the HR screen: rows (JSON objects) under their column headers, and, for the
// registers with change and delete, a last column with the row's action buttons painted by a
// delegate, so a register of thousands of rows costs no widget per cell.
#include "hr_registers.h"
#include "platform/json_values.h"

#include <QAbstractTableModel>
#include <QFrame>
#include <QKeySequence>
#include <QStyledItemDelegate>
#include <QTableView>
#include <optional>

class HrRecordsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setColumns(QList<hr::HrColumn> columns, QString actionsHeader, QList<hr::RowAction> actions);
    // Shows every row of `rows`, or, when `shown` is given, only those rows of it, by their
    // positions and in that order (a filter over a long list costs no copy of its rows).
    void setRows(QList<Json> rows, std::optional<QList<int>> shown = std::nullopt);
    // The row shown at `row`.
    const Json& rowAt(int row) const { return m_rows[sourceRow(row)]; }
    const QList<hr::RowAction>& actions() const { return m_actions; }
    int actionsColumn() const { return m_actions.isEmpty() ? -1 : int(m_columns.size()); }
    const QList<hr::HrColumn>& columns() const { return m_columns; }
    // The text of one cell (the empty text for an absent or null value).
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    int sourceRow(int row) const { return m_shown ? (*m_shown)[row] : row; }

    QList<hr::HrColumn> m_columns;
    QString m_actionsHeader;
    QList<hr::RowAction> m_actions;
    QList<Json> m_rows;
    std::optional<QList<int>> m_shown;
};

// Paints the action buttons of a row and turns presses on them into signals.
class HrRowActionsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QRect buttonRect(const QRect& cell, int index, int count);
    static QString toolTip(hr::RowAction action);
    // The key that runs an action on the table's current row.
    static QKeySequence key(hr::RowAction action);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Forgets a press that has not been released yet: the rows under it changed, or the press
    // was the second half of a double-click.
    void cancelPress() { m_pressedRow = -1; }
    // Off while the screen cannot take a change: the buttons are drawn greyed and presses on
    // them do nothing.
    void setActionsEnabled(bool enabled) { m_enabled = enabled; cancelPress(); }
    bool actionsEnabled() const { return m_enabled; }

signals:
    void pressed(int row, hr::RowAction action);

private:
    bool m_enabled = true;
    // The row and button of the press that a release completes (-1: none).
    int m_pressedRow = -1;
    int m_pressedButton = -1;
};

// The table: scrolls both ways and is one Tab stop. On the current row Enter asks to edit it,
// F2 to change its status and Delete to delete it; the menu key, Shift+F10 or a right click
// opens a menu of the row's actions.
class HrRecordsView : public QTableView {
    Q_OBJECT
public:
    explicit HrRecordsView(QWidget* parent = nullptr);
    HrRecordsModel* recordsModel() const { return m_model; }

    void setColumns(const QList<hr::HrColumn>& columns, const QString& actionsHeader, const QList<hr::RowAction>& actions);
    // Shows the rows (all, or those at the positions `shown`) and, the first time there are
    // rows, sizes the columns to their header and first rows.
    void showRows(QList<Json> rows, std::optional<QList<int>> shown = std::nullopt);
    // Where the button of `action` sits in row `row` (in viewport coordinates); empty when none.
    QRect actionRect(int row, hr::RowAction action) const;
    // While off (a change is being saved), the rows' actions take no press, key or menu
    // choice, and their buttons are drawn greyed.
    void setActionsEnabled(bool enabled);
    bool actionsEnabled() const { return m_delegate->actionsEnabled(); }

signals:
    void actionPressed(int row, hr::RowAction action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // At the pointer after a right click (`pointer`), else below the row's buttons.
    void showActionsMenu(int row, std::optional<QPoint> pointer);
    QRect actionsMenuAnchor(int row) const;
    void sizeColumns();
    HrRecordsModel* m_model;
    HrRowActionsDelegate* m_delegate;
    bool m_sized = false;
};

// The white card with a thin border that frames the HR screen's forms, tables and figures; the
// border takes the accent's colour of the current theme when it has one, the divider colour
// otherwise. Painted here, so both themes draw it from their named colours.
class HrCard : public QFrame {
public:
    enum class Accent { None, Red, Green, Indigo, Amber };
    explicit HrCard(QWidget* parent = nullptr, Accent accent = Accent::None);
    Accent accent() const { return m_accent; }
    // The border colour of an accent in the current theme.
    static QColor borderColour(Accent accent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Accent m_accent;
};


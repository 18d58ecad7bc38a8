#pragma once
// The data table of the database browser: one page of rows (JSON objects) under their column
// names, and a last "Actions" column with an edit and a delete button per row, painted by a
// delegate so that a page of a wide table costs no widget per cell.
#include "platform/json_values.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

class DatabaseRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the whole page.
    void setPage(QStringList columns, std::vector<Json> rows);
    const QStringList& columns() const { return m_columns; }
    const Json& rowAt(int row) const { return m_rows[size_t(row)]; }
    int actionsColumn() const { return int(m_columns.size()); }

    // The text of one cell: "NULL" for a null or missing value, else its text form.
    static QString cellText(const Json& value);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_columns;
    std::vector<Json> m_rows;
};

// Paints the two buttons of the Actions cell and turns presses on them into signals.
class DatabaseRowActionsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Button { Edit = 0, Delete = 1 };

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where a button sits inside an Actions cell.
    static QRect buttonRect(const QRect& cell, Button button);
    static constexpr int kCellWidth = 92;

    void setEnabled(Button button, bool enabled);
    bool isEnabled(Button button) const { return m_enabled[button]; }
    // Forgets a press that has not been released yet: the page under it changed, or the press
    // was the second half of a double-click.
    void cancelPress() { m_pressedRow = -1; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void pressed(int row, DatabaseRowActionsDelegate::Button button);

private:
    // The button under the pointer in an Actions cell, or -1.
    static int buttonAt(const QRect& cell, const QPoint& pos);

    bool m_enabled[2] = {true, true};
    // The row and button of the press that a release completes (-1: none).
    int m_pressedRow = -1;
    int m_pressedButton = -1;
};

// The table itself: scroll bars always shown; one stop in the Tab order (the arrows move
// between the cells); Enter on a row asks to edit it, Delete on its Actions cell asks to
// delete it.
class DatabaseRowsView : public QTableView {
    Q_OBJECT
public:
    explicit DatabaseRowsView(QWidget* parent = nullptr);
    DatabaseRowsModel* rowsModel() const { return m_model; }
    DatabaseRowActionsDelegate* actions() const { return m_actions; }

    // Shows a new page and sizes the columns to their header and first rows.
    void showPage(QStringList columns, std::vector<Json> rows);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    DatabaseRowsModel* m_model;
    DatabaseRowActionsDelegate* m_actions;
};


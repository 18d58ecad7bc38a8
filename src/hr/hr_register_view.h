#pragma once
// One register view of the HR screen, built from the register's table: a form card for a
// new record (fields from the shared form builder, then the add button at the right) above a
// card with the table of the loaded records (and, for the employees, the live search). The
// view keeps its form's entries for as long as the screen is open.
#include "hr_records_view.h"
#include "hr_registers.h"

#include <QScrollArea>

class QLineEdit;
class QPushButton;
namespace ui {
class BusyButton;
class FormBuilder;
}

class HrRegisterView : public QScrollArea {
    Q_OBJECT
public:
    explicit HrRegisterView(const hr::HrRegister& reg, QWidget* parent = nullptr);

    const hr::HrRegister& reg() const { return m_reg; }
    ui::FormBuilder* form() const { return m_form; }
    HrRecordsView* table() const { return m_table; }
    ui::BusyButton* addButton() const { return m_addButton; }
    // The employees' search field (nullptr for the other registers).
    QLineEdit* searchField() const { return m_search; }

    // The trimmed text of a form field.
    QString text(const QString& key) const;
    // After an accepted addition: every field empty, or its starting text, but those that keep theirs.
    void clearAfterAdd();
    void focusField(const QString& key);

signals:
    void addRequested();
    void actionRequested(int row, hr::RowAction action);

private:
    const hr::HrRegister& m_reg;
    ui::FormBuilder* m_form = nullptr;
    HrRecordsView* m_table = nullptr;
    ui::BusyButton* m_addButton = nullptr;
    QLineEdit* m_search = nullptr;
};


#pragma once
// The ten HR registers as data. Each register is one table: its form fields (label, key,
// input kind, rule, starting text, label in the edit dialog), the keys of its add, update and
// status-update bodies in order, its table columns and row actions, its texts and the
// repository operations it sends through. Three families read these tables: the employees
// register, the registers with change and delete, and the add-only registers.
#include "hr_repository.h"
#include "platform/json_values.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace hr {

enum class Input {
    Text,    // free text, trimmed
    Whole,   // a whole number, sent as a JSON integer (0 when empty)
    Decimal, // a number, sent as a JSON real (0.0 when empty)
    Status,  // a drop-down of the register's statuses
};

struct HrField {
    QString key;
    QString label;            // label on the add form; empty: the field is not on the form
    Input input = Input::Text;
    int lines = 1;            // lines of a text field on the form
    QString row;              // fields with the same row name sit side by side on the form
    bool required = false;    // on add: the trimmed text must not be empty
    bool positive = false;    // on add: the number must be greater than 0
    QString startText;        // the form field's text at creation and after an addition
    QString emptySends;       // sent in place of an empty text
    bool keptAfterAdd = false; // an accepted addition leaves the field's text as it was
    QString fixedOnAdd;       // the value an addition sends for a field that is not on the form
    QString editLabel;        // label in the edit dialog: empty = the form's, "-" = not in it
    int editLines = 0;        // lines in the edit dialog; 0 = as on the form
};

struct HrColumn {
    QString header;
    QString key;
};

enum class RowAction { Edit, Status, Delete };

enum class Family {
    Employees,  // HrEmployee records: add, search, edit, delete
    Changeable, // add, edit, delete (and a status change where the register has statuses)
    AddOnly,    // add only
};

// Which list of the screen a register shows.
enum class Source { Employees, Attendance, Leave, Payroll, Performance, Recruitment, Training, Disciplinary, Ess, Complaints };

struct HrRegister {
    QString viewKey;
    Family family = Family::Changeable;
    Source source = Source::Employees;
    QList<HrField> fields;   // in the order of the form
    QStringList editOrder;   // order of the edit dialog's fields; empty: the form's order
    QStringList addBody;     // keys of the add body in order
    QStringList updateBody;  // keys of the edit dialog's update body in order ("id" first)
    QStringList statusBody;  // keys of the status-update body in order
    // A key of the add body computed from the keys before it (the payroll's net salary).
    QString computedKey;
    std::function<Json(const Json& bodySoFar)> compute;
    QString addButton;
    QString addMessage;      // shown when the add rule fails
    bool danger = false;     // red add button and red form border
    QString tableTitle;      // empty: no title (the employees list has its search field instead)
    QList<HrColumn> columns;
    QString actionsHeader;   // header of the actions column
    QList<RowAction> actions;
    QString editTitle;
    QString editSaveText = QStringLiteral("Hifadhi");
    QString statusTitle;
    QStringList statuses;    // the status choices in order; the first is the default
    QString moduleKey;       // the word of the delete confirmation and the delete module
    QStringList searchKeys;  // fields the live search looks in (employees)
    QString searchHint;
    std::function<QCoro::Task<void>(HrRepository&, Json)> add;
    std::function<QCoro::Task<void>(HrRepository&, Json)> update;

    const HrField* field(const QString& key) const;
    QStringList formKeys() const;  // keys of the fields on the add form, in order
    QStringList editKeys() const;  // keys of the edit dialog's fields, in order
    const HrField* statusField() const;
    QString defaultStatus() const { return statuses.value(0); }
};

// The ten registers, employees first.
const QList<HrRegister>& registers();
const HrRegister* registerFor(const QString& viewKey);

// The value a field sends, from the text typed into it: an error text in place of a value when
// the text is not a number of the field's kind.
struct FieldValue {
    Json value;
    QString error;
};
FieldValue readField(const HrField& field, const QString& typed);

// The net salary: gross less the five deductions, summed in order.
Json netSalary(const Json& body);

// The text of a number field that is not a number, naming the field.
QString notANumberMessage(const QString& label);

} // namespace hr

#pragma once
// The in-memory ledger shared by the tithe, annual-offering, other-contribution and
// secretary-general contribution screens: search fields above a list of entry cards, and an
// entry form below it. Each screen hands in a LedgerSpec (its texts, filters, sample entries,
// fields, card look and what saving does); everything else is this one class. Nothing is sent
// or stored: the entries live as long as the screen.
#include "branch_form_widgets.h"
#include "ui/snack_bar.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class PageScaffold;

// One entry: texts by wire key ("jina", "tawi", "tarehe", "kiasi", "mwezi", "status").
using LedgerRecord = QMap<QString, QString>;

// A label: looked up under `key` with `builtIn` as its built-in text, or fixed when `key` is empty.
struct LedgerText {
    QString key;
    QString builtIn;
    QString text() const;
    bool isEmpty() const { return key.isEmpty() && builtIn.isEmpty(); }
};

struct LedgerFilter {
    QString objectName;
    LedgerText label;
    QString recordKey;  // the entry text the filter searches
};

enum class LedgerFieldKind {
    Text,    // a text field; empty fails with `error`
    Amount,  // a text field with a numeric keyboard hint; any non-empty text passes
    Member,  // a tap target opening the member picker; `missingMessage` when none is chosen
    Date,    // a tap target opening the calendar; `missingMessage` when none is chosen
    Month,   // a drop-down of the twelve months; none chosen fails with `error`
    Status,  // the "Status: " row with its borderless drop-down ("Chote" / "Punguzo")
};

struct LedgerField {
    LedgerFieldKind kind;
    QString recordKey;
    QString objectName;
    LedgerText label;
    std::optional<ui::Icon> glyph;
    // Tap targets: the text shown while nothing is chosen.
    LedgerText hint;
    // Text, amount and month fields: the validation error. Tap targets: the error line shown
    // while nothing is chosen, from the moment the screen opens.
    LedgerText error;
    // Tap targets: the message with which a submission stops while nothing is chosen.
    LedgerText missingMessage;
};

struct LedgerSpec {
    enum class CardStyle { Tithe, Contribution };
    enum class Save { Append, ShowOnly };

    QString objectName;
    LedgerText title;
    QList<LedgerFilter> filters;
    QList<LedgerRecord> entries;  // at start
    CardStyle cardStyle = CardStyle::Contribution;
    LedgerText statusLabel;       // contribution cards and the status row
    LedgerText formHeading;       // none when empty
    QList<LedgerField> fields;
    LedgerText statusFull;
    LedgerText statusDiscount;
    LedgerText button;
    QString buttonObjectName;
    int buttonRadius = 8;
    bool monthAtStart = false;    // the current month when the screen opens
    QStringList members;          // the member picker's list at start
    Save save = Save::Append;
    // The message after a save, made from the saved (or shown) record.
    std::function<QString(const LedgerRecord&)> savedMessage;
    SnackBar::Kind savedKind = SnackBar::Kind::Default;
};

namespace ledger_data {
// The twelve month names, January first.
const QStringList& monthNames();
// The name of the given day's month.
QString monthOf(const QDate& day);
// The five sample people, in order (the tithe screen's members and every ledger's samples).
const QStringList& samplePeople();
// The five sample entries with the given amounts; `month` is set on each when not empty.
QList<LedgerRecord> sampleEntries(const QStringList& amounts, const QString& month);
// Whether `value` contains `filter` (trimmed), both compared in lower case; an empty filter
// matches everything.
bool matches(const QString& value, const QString& filter);
} // namespace ledger_data

class ContributionLedger : public QWidget {
    Q_OBJECT
public:
    // Today as the ledgers read it (the local date unless a test fixes it).
    static QDate today();
    static void setTodayForTesting(std::optional<QDate> day);

protected:
    explicit ContributionLedger(LedgerSpec spec, QWidget* parent = nullptr);

    // The entries the filters let through, in order of entry.
    QList<LedgerRecord> visibleEntries() const;

private:
    void build();
    QWidget* buildField(const LedgerField& field);
    void refresh();
    void refreshEntries();
    QWidget* entryCard(const LedgerRecord& entry) const;

    QCoro::Task<void> _showMemberPicker();
    QCoro::Task<void> _showQuickAddMember();
    QCoro::Task<void> _selectDate();
    void _submit();
    bool validateForm();
    void resetForm();
    LedgerRecord recordOfForm() const;

    const LedgerSpec m_spec;

    // State.
    QList<LedgerRecord> _entries;
    QStringList _filters;  // one per filter, trimmed
    QStringList _members;
    std::optional<QString> _selectedMember;
    std::optional<QDate> _selectedDate;
    std::optional<QString> _month;
    QString _status = QStringLiteral("Chote");
    QMap<QString, QString> m_errors;  // validation errors by record key
    bool m_pickerOpen = false;

    // Widgets.
    PageScaffold* m_scaffold = nullptr;
    QList<QLineEdit*> m_filterEdits;
    QList<QLabel*> m_filterCaptions;
    QWidget* m_entriesBox = nullptr;
    QVBoxLayout* m_entriesLayout = nullptr;
    QLabel* m_heading = nullptr;
    QMap<QString, branch_ui::TextField*> m_textFields;
    branch_ui::TapField* m_memberField = nullptr;
    branch_ui::TapField* m_dateField = nullptr;
    branch_ui::ChoiceField* m_monthField = nullptr;
    QLabel* m_statusCaption = nullptr;
    QComboBox* m_statusBox = nullptr;
    QPushButton* m_button = nullptr;
    bool m_refreshing = false;
};

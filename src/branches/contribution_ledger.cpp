/*
 * Runs a contribution screen described by a LedgerSpec: search fields, a list of entry cards and a
 * form that adds an entry. build() creates the widgets once; after that handlers change the state
 * (_filters, _entries, _selectedMember, _selectedDate, _month, _status, m_errors) and call
 * refresh(), which writes it all back into the widgets. Text fields are the exception, holding
 * their own text until it is read on saving. The member, date and quick-add dialogs are coroutines
 * that wait for an overlay and check that the ledger still exists before going on.
 */
#include "contribution_ledger.h"

#include "core/app_localizations.h"
#include "core/locale_provider.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/date_picker.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/search_list.h"
#include "ui/style.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// While this is empty, today() reads the system clock. It is shared by all ledgers in the process,
// so a test that sets it should reset it with std::nullopt.
std::optional<QDate> g_today;

// The picker returns either an index into the member list, which is zero or more, or this value;
// being negative, it cannot collide with a member.
constexpr int kRegisterChoice = -2;

// A fixed pattern, independent of the locale, because the same text goes into the saved record as
// well as the date field: 5 March 2024 gives "2024-03-05".
QString dateText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// Looked up at each call instead of being stored, so refresh() picks up a new language just by
// asking again. A text without a key is the same in every language.
QString LedgerText::text() const
{
    return key.isEmpty() ? builtIn : AppLocalizations::text(key, builtIn);
}

// ---------------------------------------------------------------------------------------------
// Data shared by the ledgers

namespace ledger_data {

// The position is the month number minus one, and the names double as the values stored in
// records. The month combo box is filled from this list and refresh() finds the chosen month by
// its position here, so names and order must stay in step.
const QStringList& monthNames()
{
    static const QStringList names{
        QStringLiteral("Januari"), QStringLiteral("Februari"), QStringLiteral("Machi"),    QStringLiteral("Aprili"),
        QStringLiteral("Mei"),     QStringLiteral("Juni"),     QStringLiteral("Julai"),    QStringLiteral("Agosti"),
        QStringLiteral("Septemba"), QStringLiteral("Oktoba"),  QStringLiteral("Novemba"),  QStringLiteral("Desemba")};
    return names;
}

// March is month 3, so index 2, "Machi". An invalid date has month 0, and the clamp turns the
// resulting -1 into 0 instead of reading outside the list.
QString monthOf(const QDate& day)
{
    return monthNames().at(qBound(0, day.month() - 1, 11));
}

// sampleEntries() pairs these by position with two fixed arrays of five items; a name added here
// needs an item added to each of them.
const QStringList& samplePeople()
{
    static const QStringList people{QStringLiteral("Daudi Mwakyusa"), QStringLiteral("Neema Mwasenga"),
                                    QStringLiteral("Yohana Kibona"), QStringLiteral("Rehema Mwaipopo"),
                                    QStringLiteral("Baraka Mwakalinga")};
    return people;
}

QList<LedgerRecord> sampleEntries(const QStringList& amounts, const QString& month)
{
    static const char* const branches[] = {"Nyibuko", "Nyibuko", "Mwanjelwa", "Nyibuko", "Mwanjelwa"};
    static const char* const statuses[] = {"Chote", "Punguzo", "Chote", "Chote", "Punguzo"};
    QList<LedgerRecord> out;
    // Stops at the shorter of the two lists, so fewer amounts simply give fewer entries: three
    // amounts make three records.
    for (int i = 0; i < samplePeople().size() && i < amounts.size(); ++i) {
        LedgerRecord entry;
        entry.insert(QStringLiteral("jina"), samplePeople().at(i));
        entry.insert(QStringLiteral("tawi"), QString::fromLatin1(branches[i]));
        entry.insert(QStringLiteral("kiasi"), amounts.at(i));
        // Without a month the key is left out altogether, not stored empty, so entryCard() can
        // fall back to "-".
        if (!month.isEmpty())
            entry.insert(QStringLiteral("mwezi"), month);
        entry.insert(QStringLiteral("status"), QString::fromLatin1(statuses[i]));
        out << entry;
    }
    return out;
}

// A case-insensitive search for the filter anywhere in the value, with blanks around the filter
// ignored: " nyi " finds "Nyibuko". A filter that is empty or all blanks lets everything through.
bool matches(const QString& value, const QString& filter)
{
    const QString f = filter.trimmed();
    return f.isEmpty() || value.toLower().contains(f.toLower());
}

} // namespace ledger_data

// ---------------------------------------------------------------------------------------------

QDate ContributionLedger::today()
{
    return g_today.value_or(QDate::currentDate());
}

void ContributionLedger::setTodayForTesting(std::optional<QDate> day)
{
    g_today = day;
}

// The spec is moved into m_spec first, so the later initialisers and the body read m_spec and not
// the emptied parameter. build() has to come before refresh(), which writes into the widgets it
// creates.
ContributionLedger::ContributionLedger(LedgerSpec spec, QWidget* parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
    , _entries(m_spec.entries)
    , _members(m_spec.members)
{
    setObjectName(m_spec.objectName);
    // One empty filter for each search field. The lists are matched by index, and both the edit
    // handlers and visibleEntries() index into _filters without a check.
    for (int i = 0; i < m_spec.filters.size(); ++i)
        _filters << QString();
    // Has to precede refresh(), which selects this month in the combo box. Otherwise the month
    // starts unset and validateForm() asks for one.
    if (m_spec.monthAtStart)
        _month = ledger_data::monthOf(today());
    build();
    refresh();
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] { refresh(); });
}

// Creates captions and labels without text, since refresh() fills in everything that depends on
// the language. To be called once: it appends to m_filterEdits and m_filterCaptions and installs
// the page's layout.
void ContributionLedger::build()
{
    m_scaffold = new PageScaffold(m_spec.title.text(), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    QWidget* body = m_scaffold->body();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 72);
    auto* centred = new QWidget(body);
    // The content grows to 820 pixels, after which the outer stretches share what is left. A body
    // 1200 wide has 1168 inside its margins, so about 174 stays free on each side; on a narrow
    // body the 100 to 1 stretch gives nearly all the width to the content.
    centred->setMaximumWidth(820);
    auto* content = new QVBoxLayout(centred);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    auto* centreRow = new QHBoxLayout();
    centreRow->addStretch(1);
    centreRow->addWidget(centred, 100);
    centreRow->addStretch(1);
    column->addLayout(centreRow);
    column->addStretch(1);

    // The search fields, side by side.
    auto* filterRow = new QHBoxLayout();
    filterRow->setSpacing(10);
    for (int i = 0; i < m_spec.filters.size(); ++i) {
        const LedgerFilter& filter = m_spec.filters.at(i);
        auto* box = new QVBoxLayout();
        box->setSpacing(3);
        QLabel* caption = ui::toneLabel(QString(), QStringLiteral("muted"), centred);
        auto* edit = new QLineEdit(centred);
        edit->setObjectName(filter.objectName);
        edit->setMinimumHeight(36);
        edit->setClearButtonEnabled(true);
        edit->addAction(ui::icon(ui::Icon::Search, style::colours().brandText), QLineEdit::LeadingPosition);
        // The index is captured by value and ties this edit to its filter. Only the entry cards
        // are rebuilt while typing; the form and its error texts are left alone.
        connect(edit, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            _filters[i] = text.trimmed();
            refreshEntries();
        });
        // The caption names its field: a field scrolled into sight brings its caption with it.
        caption->setBuddy(edit);
        box->addWidget(caption);
        box->addWidget(edit);
        filterRow->addLayout(box, 1);
        m_filterEdits << edit;
        m_filterCaptions << caption;
    }
    content->addLayout(filterRow);

    // The entries.
    m_entriesBox = new QWidget(centred);
    m_entriesBox->setObjectName(QStringLiteral("ledgerEntries"));
    m_entriesLayout = new QVBoxLayout(m_entriesBox);
    m_entriesLayout->setContentsMargins(0, 0, 0, 0);
    m_entriesLayout->setSpacing(8);
    content->addWidget(m_entriesBox);

    // The entry form.
    QFrame* form = branch_ui::card(QStringLiteral("ledgerForm"), centred);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(18, 16, 18, 18);
    formLayout->setSpacing(10);
    // A spec without a heading creates no label, which is why refresh() tests m_heading before
    // using it.
    if (!m_spec.formHeading.isEmpty()) {
        m_heading = ui::boldLabel(QString(), form, QStringLiteral("ledgerFormHeading"), 1.2);
        formLayout->addWidget(m_heading);
    }
    QWidget* first = nullptr;
    for (const LedgerField& field : m_spec.fields) {
        QWidget* w = buildField(field);
        formLayout->addWidget(w);
        if (!first)
            first = w;
    }
    m_button = new QPushButton(form);
    m_button->setObjectName(m_spec.buttonObjectName);
    ui::setVariant(m_button, QStringLiteral("primary"));
    m_button->setMinimumHeight(44);
    m_button->setStyleSheet(QStringLiteral("QPushButton { border-radius: %1px; }").arg(m_spec.buttonRadius));
    connect(m_button, &QPushButton::clicked, this, [this] { _submit(); });
    formLayout->addSpacing(4);
    formLayout->addWidget(m_button);
    content->addWidget(form);

    // The form's first field takes the focus when the screen opens: chosen while the page is
    // built (a focus proxy on the page would make Tab skip the app bar and the search fields).
    if (first)
        first->setFocus();
}

// Creates the widget for one spec field and remembers it for refresh() and recordOfForm(). Text
// and amount fields are kept by recordKey, so those keys must be unique in a spec. The other kinds
// have one pointer each, so a spec can hold at most one member, date, month and status field. The
// result has no parent until build() adds it to the form's layout.
QWidget* ContributionLedger::buildField(const LedgerField& field)
{
    switch (field.kind) {
    case LedgerFieldKind::Text:
    case LedgerFieldKind::Amount: {
        auto* w = new branch_ui::TextField(field.objectName, field.glyph);
        // The hint only chooses the layout of an on-screen keyboard. It does not restrict what can
        // be typed, and the amount is handled as text throughout.
        if (field.kind == LedgerFieldKind::Amount)
            w->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(w->edit(), &QLineEdit::returnPressed, this, [this] { _submit(); });
        m_textFields.insert(field.recordKey, w);
        return w;
    }
    case LedgerFieldKind::Member:
        // The spec's glyph is optional; a member field without one gets the person icon, as a date
        // field gets the calendar.
        m_memberField = new branch_ui::TapField(field.objectName, field.glyph.value_or(ui::Icon::Person));
        connect(m_memberField, &branch_ui::TapField::activated, this, [this] { _showMemberPicker(); });
        return m_memberField;
    case LedgerFieldKind::Date:
        m_dateField = new branch_ui::TapField(field.objectName, field.glyph.value_or(ui::Icon::Calendar));
        connect(m_dateField, &branch_ui::TapField::activated, this, [this] { _selectDate(); });
        return m_dateField;
    case LedgerFieldKind::Month: {
        m_monthField = new branch_ui::ChoiceField(field.objectName);
        m_monthField->combo()->addItems(ledger_data::monthNames());
        // Filling an empty combo box selects its first item, so the selection is taken back to
        // show that no month is chosen. This is done before the signal is connected, so neither
        // change reaches _month.
        m_monthField->combo()->setCurrentIndex(-1);
        connect(m_monthField->combo(), &QComboBox::currentIndexChanged, this, [this](int index) {
            // refresh() sets this combo box itself while m_refreshing is true; without the test
            // that change would call refresh() again from inside it. An index of -1 means no
            // choice and leaves _month as it was.
            if (m_refreshing || index < 0)
                return;
            _month = m_monthField->combo()->itemText(index);
            refresh();
        });
        return m_monthField;
    }
    case LedgerFieldKind::Status: {
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        m_statusCaption = ui::plainLabel(QString(), row, QStringLiteral("statusCaption"));
        m_statusCaption->setWordWrap(false);
        m_statusBox = new QComboBox(row);
        m_statusBox->setObjectName(field.objectName);
        m_statusBox->setFrame(false);
        // The value for the record is kept as item data and the visible text is filled in by
        // refresh(), so translating the text does not change what is saved. refresh() relies on
        // this order: 0 is "Chote", 1 is "Punguzo".
        m_statusBox->addItem(QString(), QStringLiteral("Chote"));
        m_statusBox->addItem(QString(), QStringLiteral("Punguzo"));
        connect(m_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (m_refreshing)
                return;
            const QString value = index >= 0 ? m_statusBox->itemData(index).toString() : QString();
            // _status thus keeps a usable value even if the box has no current item, and
            // validateForm() has no need to check it.
            _status = value.isEmpty() ? QStringLiteral("Chote") : value;
            refresh();
        });
        layout->addWidget(m_statusCaption);
        layout->addWidget(m_statusBox);
        layout->addStretch(1);
        return row;
    }
    }
    // Reached only for a kind the switch does not handle; an empty widget still gives build()
    // something to add to the layout.
    return new QWidget();
}

// ---------------------------------------------------------------------------------------------
// State, then view

QList<LedgerRecord> ContributionLedger::visibleEntries() const
{
    // An entry has to match every filter, and the inner loop stops at the first that fails. A
    // record lacking a filter's key counts as empty text there, so it shows only while that filter
    // is blank. The entries keep their order.
    QList<LedgerRecord> out;
    for (const LedgerRecord& entry : _entries) {
        bool shown = true;
        for (int i = 0; i < m_spec.filters.size() && shown; ++i)
            shown = ledger_data::matches(entry.value(m_spec.filters.at(i).recordKey), _filters.at(i));
        if (shown)
            out << entry;
    }
    return out;
}

// Writes the whole state into the widgets, and is called after any change to it and when the
// language changes. m_refreshing is raised meanwhile so that the month and status boxes do not
// report these changes as choices made by the user.
void ContributionLedger::refresh()
{
    m_refreshing = true;
    m_scaffold->appBar()->setTitle(m_spec.title.text());
    for (int i = 0; i < m_filterEdits.size(); ++i) {
        const QString label = m_spec.filters.at(i).label.text();
        m_filterCaptions.at(i)->setText(label);
    }
    if (m_heading)
        m_heading->setText(m_spec.formHeading.text());

    for (const LedgerField& field : m_spec.fields) {
        switch (field.kind) {
        case LedgerFieldKind::Text:
        case LedgerFieldKind::Amount: {
            // Not tested for null: buildField() has registered a widget for each text and amount
            // field of the same spec.
            branch_ui::TextField* w = m_textFields.value(field.recordKey);
            w->setLabel(field.label.text());
            // An empty text when validateForm() found nothing wrong with this field, or has not
            // run since the last reset.
            w->setError(m_errors.value(field.recordKey));
            break;
        }
        case LedgerFieldKind::Member:
            m_memberField->setLabel(field.label.text());
            m_memberField->setValue(_selectedMember, field.hint.text());
            // Follows the state directly: the error text is passed whenever no member is chosen,
            // even before the first submit. The date field works the same way, while text, amount
            // and month errors wait for validateForm().
            m_memberField->setError(_selectedMember ? QString() : field.error.text());
            break;
        case LedgerFieldKind::Date:
            m_dateField->setLabel(field.label.text());
            m_dateField->setValue(_selectedDate ? std::optional<QString>(dateText(*_selectedDate)) : std::nullopt,
                                  field.hint.text());
            m_dateField->setError(_selectedDate ? QString() : field.error.text());
            break;
        case LedgerFieldKind::Month: {
            m_monthField->setLabel(field.label.text());
            // "Machi" gives 2. No month, or a name not in the list, gives -1, which leaves the box
            // without a selection.
            const int index = _month ? int(ledger_data::monthNames().indexOf(*_month)) : -1;
            if (m_monthField->combo()->currentIndex() != index)
                m_monthField->combo()->setCurrentIndex(index);
            m_monthField->setError(m_errors.value(field.recordKey));
            break;
        }
        case LedgerFieldKind::Status:
            m_statusCaption->setText(m_spec.statusLabel.text());
            m_statusBox->setItemText(0, m_spec.statusFull.text());
            m_statusBox->setItemText(1, m_spec.statusDiscount.text());
            m_statusBox->setCurrentIndex(_status == QLatin1String("Punguzo") ? 1 : 0);
            break;
        }
    }
    m_button->setText(m_spec.button.text());
    // Lowered before the cards are rebuilt, as refreshEntries() touches neither combo box.
    m_refreshing = false;
    refreshEntries();
}

// Throws away all cards and builds them again from visibleEntries(), so the list matches both the
// entries and the filters without tracking differences. The cost grows with the number of entries
// at each keystroke in a search field.
void ContributionLedger::refreshEntries()
{
    // takeAt() hands the layout item to the caller and gives null once the layout is empty, ending
    // the loop. Deleting the item does not delete its widget, so both are deleted.
    while (QLayoutItem* item = m_entriesLayout->takeAt(0)) {
        // Cards send no signals, so they can go at once.
        delete item->widget();
        delete item;
    }
    for (const LedgerRecord& entry : visibleEntries()) {
        QWidget* card = entryCard(entry);
        m_entriesLayout->addWidget(card);
        // A child added to a box already on screen stays hidden until shown.
        card->show();
    }
    // With nothing to show the box is hidden, so the column does not keep its spacing for an empty
    // widget.
    m_entriesBox->setVisible(m_entriesLayout->count() > 0);
}

// Reads fixed keys (jina, tawi, kiasi and so on), not those listed in the spec. A form field must
// use the same recordKey for its value to appear on the card; a missing key shows as empty text.
QWidget* ContributionLedger::entryCard(const LedgerRecord& entry) const
{
    QFrame* frame = branch_ui::card(QStringLiteral("ledgerEntry"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    QLabel* title = ui::plainLabel(entry.value(QStringLiteral("jina")), frame, QStringLiteral("entryTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    QLabel* subtitle = ui::toneLabel(QString(), QStringLiteral("muted"), frame, QStringLiteral("entrySubtitle"));
    text->addWidget(title);
    text->addWidget(subtitle);

    // The tithe style has a round badge, a bold title and the amount in a label of its own at the
    // end; the other style puts branch, amount, month and status on a single subtitle line.
    if (m_spec.cardStyle == LedgerSpec::CardStyle::Tithe) {
        auto* badge = new QLabel(frame);
        badge->setObjectName(QStringLiteral("entryBadge"));
        badge->setFixedSize(40, 40);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(ui::icon(ui::Icon::GivingHand, style::colours().onFill).pixmap(24));
        badge->setProperty("badge", true);
        // Round: half its side.
        badge->setStyleSheet(QStringLiteral("QLabel { border-radius: 20px; padding: 0; }"));
        title->setFont(bold);
        subtitle->setText(QStringLiteral("Tawi (Faragha): ") + entry.value(QStringLiteral("tawi")) + QLatin1Char('\n')
                          + QStringLiteral("Tarehe: ") + entry.value(QStringLiteral("tarehe")));
        QLabel* amount = ui::toneLabel(QStringLiteral("TSH ") + entry.value(QStringLiteral("kiasi")), QStringLiteral("success"),
                                       frame, QStringLiteral("entryAmount"));
        amount->setWordWrap(false);
        amount->setFont(bold);
        row->addWidget(badge, 0, Qt::AlignTop);
        row->addLayout(text, 1);
        row->addWidget(amount);
    } else {
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        QString line = QStringLiteral("Tawi: ") + entry.value(QStringLiteral("tawi")) + QStringLiteral(" | Kiasi: ")
                       + entry.value(QStringLiteral("kiasi"));
        // The month part depends on whether the form has a month field, not on the record. A
        // record without the key shows "-": "Tawi: Nyibuko | Kiasi: 5000 | Mwezi: -".
        if (m_monthField)
            line += QStringLiteral(" | Mwezi: ") + entry.value(QStringLiteral("mwezi"), QStringLiteral("-"));
        // Nothing is put between the status label and the value, so the label's text has to bring
        // its own colon and space.
        line += QStringLiteral(" | ") + m_spec.statusLabel.text() + entry.value(QStringLiteral("status"));
        subtitle->setText(line);
        row->addLayout(text, 1);
    }
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Operations

QCoro::Task<void> ContributionLedger::_showMemberPicker()
{
    // Opens the member list as a bottom sheet and waits for the outcome: a member's index,
    // kRegisterChoice, or an invalid value when the sheet is dismissed. Without a navigator there
    // is nowhere to show it, and while one sheet is open a second request is dropped.
    Navigator* nav = Navigator::of(this);
    if (!nav || m_pickerOpen)
        co_return;
    // Lowered right after the wait, before the result is looked at, so every way out below leaves
    // the picker ready to open again.
    m_pickerOpen = true;
    QPointer<ContributionLedger> self = this;

    auto* sheet = new QFrame();
    sheet->setObjectName(QStringLiteral("memberPickerSheet"));
    sheet->setProperty("sheet", true);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 12);
    layout->setSpacing(10);
    QLabel* title = ui::boldLabel(AppLocalizations::text(QStringLiteral("memberNameLabel"), QStringLiteral("Chagua MWANAJUMUIYA")),
                                  sheet, QStringLiteral("memberPickerTitle"), 1.2);
    auto* search = new QLineEdit(sheet);
    search->setObjectName(QStringLiteral("memberPickerSearch"));
    search->setMinimumHeight(36);
    search->setPlaceholderText(AppLocalizations::text(QStringLiteral("searchMemberHint"), QStringLiteral("Tafuta MWANAJUMUIYA...")));
    search->addAction(ui::icon(ui::Icon::Search, style::colours().brandText), QLineEdit::LeadingPosition);
    auto* area = new QStackedWidget(sheet);
    area->setFixedHeight(200);
    auto* list = new QListWidget(area);
    list->setObjectName(QStringLiteral("memberPickerList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px 4px; }"));
    QLabel* empty = ui::plainLabel(AppLocalizations::text(QStringLiteral("noData"), QStringLiteral("Hakuna MWANAJUMUIYA aliyepatikana.")),
                                   area, QStringLiteral("memberPickerEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    area->addWidget(list);
    area->addWidget(empty);
    QFrame* divider = ui::divider(sheet);
    auto* registerButton = new QPushButton(sheet);
    registerButton->setObjectName(QStringLiteral("memberPickerRegister"));
    registerButton->setText(AppLocalizations::text(QStringLiteral("memberNotFoundRegister"), QStringLiteral("MWANAJUMUIYA hayupo? Sajili Mpya")));
    registerButton->setIcon(ui::icon(ui::Icon::PersonAdd, style::colours().brandText));
    registerButton->setCursor(Qt::PointingHandCursor);
    ui::setVariant(registerButton, QStringLiteral("link"));
    layout->addWidget(title);
    layout->addWidget(search);
    layout->addWidget(area);
    layout->addWidget(divider);
    layout->addWidget(registerButton);

    // The sheet keeps its own query; each change lists the matching members again.
    const QStringList members = _members;
    // The highlighted row is filled with the selection colour: its icon is drawn in the colour
    // of the text on that fill.
    QIcon person;
    // QIcon picks the Selected pixmap for the highlighted row by itself, so the items need no
    // update when the highlight moves.
    person.addPixmap(ui::icon(ui::Icon::Person, style::colours().brandText).pixmap(20), QIcon::Normal);
    person.addPixmap(ui::icon(ui::Icon::Person, style::colours().onFill).pixmap(20), QIcon::Selected);
    // Captures the widgets as plain pointers. That holds because they are children of the sheet,
    // and the sheet is the context of the connection that calls this later, so the lambda is not
    // run once the sheet has gone.
    auto fill = [list, area, empty, members, person](const QString& query) {
        list->clear();
        for (int i = 0; i < members.size(); ++i) {
            if (!members.at(i).toLower().contains(query.toLower()))
                continue;
            auto* item = new QListWidgetItem(person, members.at(i), list);
            // Keeps the index in the full list, since the row changes with the search. If just the
            // third member matches, it is in row 0 but carries 2.
            item->setData(Qt::UserRole, i);
        }
        area->setCurrentWidget(list->count() > 0 ? static_cast<QWidget*>(list) : empty);
        // A member is highlighted from the start and after each change of the query, so Enter in
        // the search field has something to pick.
        if (list->count() > 0)
            list->setCurrentRow(0);
    };
    fill(QString());
    QPointer<Navigator> navGuard = nav;
    QPointer<QFrame> frame = sheet;
    // The shared way out for the clicks and Enter: the choice becomes the result of the
    // showOverlay() wait below. Both pointers are guarded because either widget may be gone when a
    // signal arrives.
    auto close = [navGuard, frame](int choice) {
        if (navGuard && frame)
            navGuard->closeOverlay(frame, choice);
    };
    connect(search, &QLineEdit::textChanged, sheet, fill);
    connect(list, &QListWidget::itemClicked, sheet, [close](QListWidgetItem* item) { close(item->data(Qt::UserRole).toInt()); });
    connect(list, &QListWidget::itemActivated, sheet, [close](QListWidgetItem* item) { close(item->data(Qt::UserRole).toInt()); });
    // Up and Down in the search field move the highlighted member; Enter picks it.
    ui::linkSearchToList(search, list);
    connect(search, &QLineEdit::returnPressed, sheet, [list, close] {
        if (QListWidgetItem* item = ui::highlightedOrFirstShown(list))
            close(item->data(Qt::UserRole).toInt());
    });
    connect(registerButton, &QPushButton::clicked, sheet, [close] { close(kRegisterChoice); });

    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::BottomSheet;
    options.dismissible = true;
    const int wanted = sheet->sizeHint().height();
    // The sheet asks for its natural height as a share of the navigator: 450 wanted in 900 gives
    // 0.5. The share is kept between 0.2 and 0.9, and a navigator with no height yet gets 0.6,
    // which avoids dividing by zero.
    options.heightFraction = nav->height() > 0 ? qBound(0.2, double(wanted) / nav->height(), 0.9) : 0.6;
    // The navigator focuses the sheet when it opens; typing goes to the search field.
    sheet->setFocusProxy(search);
    const QVariant result = co_await nav->showOverlay(sheet, options);
    // The ledger can be destroyed while the sheet is open, so nothing of this object may be
    // touched before this test.
    if (!self)
        co_return;
    m_pickerOpen = false;
    // Dismissed without a choice: the earlier member stays selected and the focus goes back to the
    // field that opened the sheet.
    if (!result.isValid()) {
        m_memberField->target()->setFocus();
        co_return;
    }
    const int choice = result.toInt();
    if (choice == kRegisterChoice) {
        // Returns straight afterwards because the dialog puts the focus back on the member field
        // itself.
        co_await _showQuickAddMember();
        co_return;
    }
    // The sheet listed a copy of _members, so the index is checked against the present list before
    // use.
    if (choice >= 0 && choice < _members.size()) {
        _selectedMember = _members.at(choice);
        refresh();
    }
    m_memberField->target()->setFocus();
}

QCoro::Task<void> ContributionLedger::_showQuickAddMember()
{
    // Asks for a new member's name, adds it to this ledger's own list and selects it. The dialog
    // closes with 1 for register and 0 for cancel, or with an invalid result when dismissed; only
    // 1 changes anything.
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<ContributionLedger> self = this;

    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* field = new branch_ui::TextField(QStringLiteral("quickMemberName"), ui::Icon::Person, body);
    field->setLabel(AppLocalizations::text(QStringLiteral("fullNameExampleLabel"), QStringLiteral("Jina Kamili (K.m. Daudi Tumaini)")));
    field->setMinimumWidth(340);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(AppLocalizations::text(QStringLiteral("cancel"), QStringLiteral("Ghairi")), body);
    cancel->setObjectName(QStringLiteral("quickMemberCancel"));
    ui::setVariant(cancel, QStringLiteral("flat"));
    auto* registerButton = new QPushButton(
        AppLocalizations::text(QStringLiteral("registerAndSelectButton"), QStringLiteral("Sajili na Chagua")), body);
    registerButton->setObjectName(QStringLiteral("quickMemberRegister"));
    ui::setVariant(registerButton, QStringLiteral("primary"));
    buttons->addWidget(cancel);
    buttons->addWidget(registerButton);
    layout->addWidget(field);
    layout->addLayout(buttons);

    QWidget* dialog = nav->makeDialog(
        AppLocalizations::text(QStringLiteral("registerNewMemberTitle"), QStringLiteral("Sajili MWANAJUMUIYA Mpya")), body, {},
        QStringLiteral("quickAddMemberDialog"));
    QPointer<Navigator> navGuard = nav;
    QPointer<QWidget> frame = dialog;
    // Carries the name out of the dialog. The text is read after the wait, when the input field
    // may already be gone, so the lambda and this coroutine share the string.
    auto typed = std::make_shared<QString>();
    connect(cancel, &QPushButton::clicked, dialog, [navGuard, frame] {
        if (navGuard && frame)
            navGuard->closeOverlay(frame, 0);
    });
    // Used by both the button and Enter. The name is stored before the overlay is closed, so it is
    // in place when the coroutine resumes.
    auto tryRegister = [navGuard, frame, field, typed] {
        // A name of blanks alone registers nobody; the dialog stays open.
        if (field->text().trimmed().isEmpty())
            return;
        *typed = field->text();
        if (navGuard && frame)
            navGuard->closeOverlay(frame, 1);
    };
    connect(registerButton, &QPushButton::clicked, dialog, tryRegister);
    connect(field->edit(), &QLineEdit::returnPressed, dialog, tryRegister);

    Navigator::OverlayOptions options;
    options.dismissible = true;
    // Focus given to the dialog lands in the name field, so typing can start at once.
    dialog->setFocusProxy(field->edit());
    const QVariant result = co_await nav->showOverlay(dialog, options);
    if (!self)
        co_return;
    if (result.isValid() && result.toInt() == 1) {
        // Blanks around the name are dropped before it is stored, so the picker and the records
        // hold the plain name.
        const QString name = typed->trimmed();
        _members << name;
        _selectedMember = name;
        refresh();
        QString message = AppLocalizations::text(QStringLiteral("memberRegisteredSuccessTemplate"),
                                                 QStringLiteral("{name} amesajiliwa kikamilifu!"));
        message.replace(QStringLiteral("{name}"), *typed);
        SnackBar::showFor(this, message, SnackBar::Kind::Default);
    }
    // Runs for every outcome while the ledger lives, so cancelling also returns the focus to the
    // form.
    if (m_memberField)
        m_memberField->target()->setFocus();
}

QCoro::Task<void> ContributionLedger::_selectDate()
{
    // Waits for the date picker and keeps its answer. The picker opens on the date already chosen,
    // or on today() if there is none, and is limited to 1 January 2000 through 1 January 2101.
    QPointer<ContributionLedger> self = this;
    date_picker::Options options;
    options.firstDate = QDate(2000, 1, 1);
    options.lastDate = QDate(2101, 1, 1);
    options.initialDate = _selectedDate.value_or(today());
    options.locale = LocaleProvider::instance().locale();
    // The picker's title is the label of the form's date field, in the present language; without
    // such a field the title stays at its default.
    for (const LedgerField& field : m_spec.fields)
        if (field.kind == LedgerFieldKind::Date)
            options.title = field.label.text();
    const std::optional<QDate> picked = co_await date_picker::show(Navigator::of(this), options);
    if (!self)
        co_return;
    // Cancelling gives no value and keeps the earlier date. Picking the same date again changes
    // nothing, so the refresh is skipped.
    if (picked && picked != _selectedDate) {
        _selectedDate = *picked;
        refresh();
    }
    if (m_dateField)
        m_dateField->target()->setFocus();
}

// Checks text, amount and month fields and stores a message for each one that fails, under its
// recordKey. It does not draw anything: the caller has to refresh() for the messages to appear.
// Member and date are checked in _submit() before this is called.
bool ContributionLedger::validateForm()
{
    // Messages from an earlier attempt go first, so a field corrected since then loses its error
    // at the next refresh().
    m_errors.clear();
    for (const LedgerField& field : m_spec.fields) {
        switch (field.kind) {
        case LedgerFieldKind::Text:
        case LedgerFieldKind::Amount:
            // Any text passes, blanks included; only an empty field fails.
            if (m_textFields.value(field.recordKey)->text().isEmpty())
                m_errors.insert(field.recordKey, field.error.text());
            break;
        case LedgerFieldKind::Month:
            if (!_month)
                m_errors.insert(field.recordKey, field.error.text());
            break;
        default:
            break;
        }
    }
    return m_errors.isEmpty();
}

// Collects the form into one record of texts, keyed by each field's recordKey. Typed text is taken
// exactly as entered, blanks included, and amounts are not converted. A missing member, date or
// month becomes an empty text, though _submit() has ruled these out by the time it calls this.
LedgerRecord ContributionLedger::recordOfForm() const
{
    LedgerRecord record;
    for (const LedgerField& field : m_spec.fields) {
        switch (field.kind) {
        case LedgerFieldKind::Text:
        case LedgerFieldKind::Amount:
            record.insert(field.recordKey, m_textFields.value(field.recordKey)->text());
            break;
        case LedgerFieldKind::Member:
            record.insert(field.recordKey, _selectedMember.value_or(QString()));
            break;
        case LedgerFieldKind::Date:
            record.insert(field.recordKey, _selectedDate ? dateText(*_selectedDate) : QString());
            break;
        case LedgerFieldKind::Month:
            record.insert(field.recordKey, _month.value_or(QString()));
            break;
        case LedgerFieldKind::Status:
            record.insert(field.recordKey, _status);
            break;
        }
    }
    return record;
}

// Resets the state but not the view, apart from the text fields, which hold their own text; the
// caller must refresh() afterwards.
void ContributionLedger::resetForm()
{
    for (branch_ui::TextField* w : m_textFields)
        w->edit()->clear();
    _selectedMember.reset();
    _selectedDate.reset();
    _status = QStringLiteral("Chote");
    // After a save the month goes to the current one, whatever was chosen before. Ledgers without
    // a month field keep _month untouched.
    if (m_monthField)
        _month = ledger_data::monthOf(today());
    m_errors.clear();
}

// Called by the button and by Enter in a text or amount field. The steps depend on their order:
// choices, then field checks, then the record, then the reset. A step that fails ends the call
// with the form's contents kept.
void ContributionLedger::_submit()
{
    // Choices that are not form fields are asked for first, each with its own message.
    for (const LedgerField& field : m_spec.fields) {
        const bool missing = (field.kind == LedgerFieldKind::Member && !_selectedMember)
                             || (field.kind == LedgerFieldKind::Date && !_selectedDate);
        if (missing) {
            // Only the first missing choice, in the order of the spec, is reported. With neither
            // member nor date chosen, each press names one of them until both are set.
            SnackBar::showFor(this, field.missingMessage.text(), SnackBar::Kind::Default);
            return;
        }
    }
    if (!validateForm()) {
        // Brings the messages stored by validateForm() onto the screen.
        refresh();
        return;
    }
    // Taken before resetForm() empties the fields; both the new entry and the message at the end
    // are made from this copy.
    const LedgerRecord record = recordOfForm();
    // With any other save mode the list stays as it is, but the form is still cleared and the
    // saved message still shown.
    if (m_spec.save == LedgerSpec::Save::Append)
        _entries << record;
    resetForm();
    // Shows the emptied form and rebuilds the cards. The new entry appears at the end of the list,
    // and only if it matches the current search filters.
    refresh();
    SnackBar::showFor(this, m_spec.savedMessage(record), m_spec.savedKind);
}

// The four in-memory ledgers (tithes, annual offering, other contributions, secretary-general
// contribution) driven as a user would. What they share is tested through one table of cases
// over the four; what only one of them does has its own test below.
#include "branch_fixture.h"
#include "branches/annual_offering_page.h"
#include "branches/other_contribution_page.h"
#include "branches/secretary_contribution_page.h"
#include "branches/tithes_page.h"
#include "branches_report/look_probe.h"
#include "core/locale_provider.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>

using testing_support::waitUntil;

namespace {

// The value selects the page in reopen(), tells the helpers which form they drive, and travels as
// a column of the test tables. A fifth ledger needs its own case in reopen(), or page keeps
// whatever it held before.
enum Ledger { Tithes, Annual, Other, Secretary };

// The tithe screen checks the member before the date, so an empty form gives this message alone
// and kChooseDate shows only once a member is chosen.
const QString kChooseMember = QStringLiteral("Tafadhali chagua au sajili MWANAJUMUIYA!");
const QString kChooseDate = QStringLiteral("Tafadhali chagua tarehe ya fungu la 10!");
// Shown while no member is chosen, so the tests compare against it to prove that a save, a cancel
// or a closed sheet left the field unset.
const QString kMemberHint = QStringLiteral("Gusa kuchagua au kusajili");
const QString kRequired = QStringLiteral("Sehemu hii ni lazima");  // the table's text of fieldRequired

// Drives one ledger page through the widgets a user would touch and hides how the tithe form
// differs from the other three, so one test body can run over all four. The helpers look widgets
// up by object name on each call, so they keep working after reopen(); a widget pointer kept by a
// test does not follow the new page.
struct LedgerScreen : BranchWindow {
    Ledger ledger;
    QWidget* page = nullptr;

    // ledger has to be set before reopen() runs, because the switch there reads it.
    explicit LedgerScreen(Ledger which) : ledger(which) { reopen(); }

    void reopen()
    {
        // The navigator is given a blank root first, so the ledger comes up as a newly built page
        // and page points to that one. Entries that survived this would have to be kept outside
        // the page.
        nav->replaceAll(new QWidget());
        switch (ledger) {
        case Tithes: page = open<TithesPage>(); break;
        case Annual: page = open<AnnualOfferingPage>(); break;
        case Other: page = open<OtherContributionPage>(QStringLiteral("Michango Mingine")); break;
        case Secretary: page = open<SecretaryContributionPage>(); break;
        }
    }
    QString title() const { return page->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(); }

    // The member picker.
    QListWidget* openPicker()
    {
        // Returns null when the list does not turn up in time, so callers test the result before
        // using it. The single "=" in the lambda is meant: each poll stores the latest lookup in
        // list and then compares it with null.
        click(QStringLiteral("memberField"));
        QListWidget* list = nullptr;
        waitUntil([&] { return (list = find<QListWidget>(QStringLiteral("memberPickerList"))) != nullptr; });
        return list;
    }
    // Gives the texts in row order. A missing list yields the same empty result as a list without
    // rows, so a test that expects no names also has to check that the picker is open.
    QStringList listed() const
    {
        QStringList out;
        auto* list = find<QListWidget>(QStringLiteral("memberPickerList"));
        for (int i = 0; list && i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Succeeds only when the name is listed exactly, case included, and the sheet has gone after
    // the click. When two members share the name, the first row is taken.
    bool pickMember(const QString& name)
    {
        QListWidget* list = openPicker();
        if (!list)
            return false;
        const auto items = list->findItems(name, Qt::MatchExactly);
        if (items.isEmpty())
            return false;
        // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not
        // to the list widget. The row has to be scrolled into view, or the point falls outside it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
        // find() falls back to hidden children, so it returns null only when no such sheet is left
        // under the navigator. A sheet that was merely hidden would keep this waiting until it
        // fails.
        return waitUntil([&] { return !find<QWidget>(QStringLiteral("memberPickerSheet")); });
    }
    // Goes through the picker to the dialog and passes the name on untrimmed. The dialog stays
    // open on a name of blanks, so such a call waits for the full time and then returns false.
    bool quickAdd(const QString& typed)
    {
        QListWidget* list = openPicker();
        if (!list)
            return false;
        press(QStringLiteral("memberPickerRegister"));
        if (!waitUntil([&] { return find<QWidget>(QStringLiteral("quickAddMemberDialog")) != nullptr; }))
            return false;
        type(QStringLiteral("quickMemberName"), typed);
        press(QStringLiteral("quickMemberRegister"));
        return waitUntil([&] { return !find<QWidget>(QStringLiteral("quickAddMemberDialog")); });
    }

    // Fills the form: the name is picked (tithes) or typed; month and status are chosen when given.
    void fill(const QString& name, const QString& branch, const QString& amount, const QString& month = {},
              const QString& status = {})
    {
        // The tithe form takes its name from the picker, so the name must already be listed, and
        // it always gets the date 2026-12-06. A QVERIFY that fails here leaves only fill(); the
        // calling test runs on with the failure recorded.
        if (ledger == Tithes) {
            QVERIFY(pickMember(name));
            type(QStringLiteral("branchField"), branch);
            QVERIFY(pickDate(QStringLiteral("dateField"), QDate(2026, 12, 6)));
        } else {
            // type() sends key presses, which add to the text already in a field. fill() therefore
            // expects an empty form: a second call relies on the save before it having cleared the
            // fields.
            type(QStringLiteral("believerNameField"), name);
            type(QStringLiteral("secretNameField"), branch);
        }
        type(QStringLiteral("amountField"), amount);
        // A month given for a form without a month box is ignored, so tests shared by several
        // ledgers can pass "Mei" to the tithe form too.
        if (!month.isEmpty() && find<QComboBox>(QStringLiteral("monthField")))
            choose(QStringLiteral("monthField"), month);
        // There is no check for the box here, so a status may be given only for a ledger that has
        // one. It must be the item's text as currently shown, since choose() searches the
        // displayed texts: "Discount", not "Punguzo", once the language is English.
        if (!status.isEmpty())
            choose(QStringLiteral("statusField"), status);
    }
    void submit() { press(ledger == Tithes ? QStringLiteral("submitButton") : QStringLiteral("saveButton")); }
    void filter(const QString& branch, const QString& name)
    {
        // setText() replaces the former filter, unlike type(), so an empty string clears it. A
        // screen without a name filter ignores the name, which lets savingAnEntry() pass one for
        // each ledger.
        find<QLineEdit>(QStringLiteral("branchFilter"))->setText(branch);
        if (auto* byName = find<QLineEdit>(QStringLiteral("nameFilter")))
            byName->setText(name);
    }
    // "field=error" for every field whose error line shows.
    QStringList errors() const
    {
        // The order of this field list fixes the order of the result, and the expected lists in
        // the tests follow it. Fields that a page lacks count as having no error, so one list
        // serves the four forms. An annual form saved empty gives believerNameField,
        // secretNameField and amountField, in that order.
        QStringList out;
        for (const char* field : {"memberField", "branchField", "dateField", "believerNameField", "secretNameField",
                                  "amountField", "monthField"}) {
            const QString e = error(QString::fromLatin1(field));
            if (!e.isEmpty())
                out << QString::fromLatin1(field) + QLatin1Char('=') + e;
        }
        return out;
    }
};

// These names come in the order in which both the sample entries and the member picker show them,
// and the lists are compared whole, so the order matters.
const QStringList kSamplePeople{"Daudi Mwakyusa", "Neema Mwasenga", "Yohana Kibona", "Rehema Mwaipopo", "Baraka Mwakalinga"};

} // namespace

// QTest stores column values in QVariant, so Ledger has to be a known metatype for addColumn and
// QFETCH. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Ledger)

class ContributionLedgersTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row of each test. The fixed day, 15 December 2026, is what makes "Desemba"
    // the current month and the calendar's first selection predictable.
    void init()
    {
        testing_support::resetApplicationState();
        ContributionLedger::setTodayForTesting(QDate(2026, 12, 15));
    }
    // Runs after a failed row too, so the fixed day never outlasts the test that used it.
    void cleanup() { ContributionLedger::setTodayForTesting(std::nullopt); }

    // ---- shared behaviour, one table over the four ledgers ----

    void opening_data()
    {
        // The entries are compared as a whole list, so a change in the samples' order, text or
        // number fails the row. An empty month means that no item is chosen in the box; for the
        // tithe and annual rows the column is not compared.
        QTest::addColumn<Ledger>("ledger");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("month");
        QTest::newRow("tithes: no entries") << Tithes << "Fungu la Kumi" << QStringList{} << "";
        QTest::newRow("annual: samples without a month")
            << Annual << "Fungu la Mwaka"
            << QStringList{"Daudi Mwakyusa / Tawi: Nyibuko | Kiasi: 12000 | Status: Chote",
                           "Neema Mwasenga / Tawi: Nyibuko | Kiasi: 8000 | Status: Punguzo",
                           "Yohana Kibona / Tawi: Mwanjelwa | Kiasi: 25000 | Status: Chote",
                           "Rehema Mwaipopo / Tawi: Nyibuko | Kiasi: 17000 | Status: Chote",
                           "Baraka Mwakalinga / Tawi: Mwanjelwa | Kiasi: 9000 | Status: Punguzo"}
            << "";
        QTest::newRow("other: samples in April, no month chosen")
            << Other << "Michango Mingine"
            << QStringList{"Daudi Mwakyusa / Tawi: Nyibuko | Kiasi: 8000 | Mwezi: Aprili | Status: Chote",
                           "Neema Mwasenga / Tawi: Nyibuko | Kiasi: 4000 | Mwezi: Aprili | Status: Punguzo",
                           "Yohana Kibona / Tawi: Mwanjelwa | Kiasi: 10000 | Mwezi: Aprili | Status: Chote",
                           "Rehema Mwaipopo / Tawi: Nyibuko | Kiasi: 9000 | Mwezi: Aprili | Status: Chote",
                           "Baraka Mwakalinga / Tawi: Mwanjelwa | Kiasi: 6000 | Mwezi: Aprili | Status: Punguzo"}
            << "";
        // The samples stay in April while the form stands on December: the month in the form is
        // the one for the next entry and does not filter the cards.
        QTest::newRow("secretary: samples in April, the current month chosen")
            << Secretary << "Mchango wa Katibu Mkuu"
            << QStringList{"Daudi Mwakyusa / Tawi: Nyibuko | Kiasi: 5000 | Mwezi: Aprili | Status: Chote",
                           "Neema Mwasenga / Tawi: Nyibuko | Kiasi: 3000 | Mwezi: Aprili | Status: Punguzo",
                           "Yohana Kibona / Tawi: Mwanjelwa | Kiasi: 7000 | Mwezi: Aprili | Status: Chote",
                           "Rehema Mwaipopo / Tawi: Nyibuko | Kiasi: 6000 | Mwezi: Aprili | Status: Chote",
                           "Baraka Mwakalinga / Tawi: Mwanjelwa | Kiasi: 4000 | Mwezi: Aprili | Status: Punguzo"}
            << "Desemba";
    }
    void opening()
    {
        QFETCH(Ledger, ledger);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        QFETCH(QString, month);
        LedgerScreen s(ledger);
        QCOMPARE(s.title(), title);
        QCOMPARE(shownEntries(s.page), entries);
        // chosen() uses the box without a null check, so it may be called only for the two ledgers
        // whose form has a month. The status check below is guarded for the same reason.
        if (ledger == Other || ledger == Secretary)
            QCOMPARE(s.chosen(QStringLiteral("monthField")), month);
        if (ledger != Tithes)
            QCOMPARE(s.chosen(QStringLiteral("statusField")), QStringLiteral("Chote"));
        // The form's first field has the focus.
        QWidget* first = s.find(ledger == Tithes ? QStringLiteral("memberField") : QStringLiteral("believerNameField"));
        // Focus may arrive only after pending events have run, hence the wait instead of a plain
        // check.
        QVERIFY(waitUntil([&] { return first->hasFocus(); }));
    }

    void pressingSaveWithAnEmptyForm_data()
    {
        QTest::addColumn<Ledger>("ledger");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("errors");
        // The tithe screen's member and date lines show from the start; its pre-check stops first.
        QTest::newRow("tithes: the member message only")
            << Tithes << kChooseMember << QStringList{"memberField=" + kRequired, "dateField=" + kRequired};
        QTest::newRow("annual: three field errors")
            << Annual << ""
            << QStringList{"believerNameField=Jaza jina", "secretNameField=Jaza jina la faragha", "amountField=Jaza kiasi"};
        // This ledger opens without a month, so an untouched form fails on it as well. The
        // secretary form starts on the current month and cannot show this error here.
        QTest::newRow("other: three field errors and the month")
            << Other << ""
            << QStringList{"believerNameField=Jaza jina", "secretNameField=Jaza jina la faragha", "amountField=Jaza kiasi",
                           "monthField=Tafadhali chagua mwezi wa malipo"};
        QTest::newRow("secretary: three field errors, the month is set")
            << Secretary << ""
            << QStringList{"believerNameField=Jaza jina", "secretNameField=Jaza jina la faragha", "amountField=Jaza kiasi"};
    }
    void pressingSaveWithAnEmptyForm()
    {
        QFETCH(Ledger, ledger);
        QFETCH(QString, message);
        QFETCH(QStringList, errors);
        LedgerScreen s(ledger);
        // Taken before the press, so the last comparison proves that a refused save adds no card
        // and leaves the samples as they were.
        const QStringList before = shownEntries(s.page);
        s.submit();
        QCOMPARE(s.lastMessage(), message);
        // An empty lastMessage() could also come from a message without text; the count shows that
        // none was shown at all.
        QCOMPARE(s.messages.size(), message.isEmpty() ? 0 : 1);
        QCOMPARE(s.errors(), errors);
        QCOMPARE(shownEntries(s.page), before);
    }

    void savingAnEntry_data()
    {
        // count is the total after the save: 0 + 1 for tithes, 5 + 1 for the ledgers that open
        // with samples, and still 5 for the annual one, which only repeats the input in its
        // message.
        QTest::addColumn<Ledger>("ledger");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("added");  // the new entry's card, empty when none is added
        QTest::addColumn<QString>("message");
        QTest::addColumn<SnackBar::Kind>("kind");
        // The card has three parts because shownEntries() appends the amount label where a card
        // has one. The date is the one fill() always picks.
        QTest::newRow("tithes") << Tithes << "" << "" << 1
                                << "Yohana Kibona / Tawi (Faragha): Iyunga Kati\nTarehe: 2026-12-06 / TSH elfu kumi"
                                << "Fungu la kumi limewasilishwa kikamilifu!" << SnackBar::Kind::Success;
        QTest::newRow("annual: shown back, not added")
            << Annual << "" << "Punguzo" << 5 << ""
            << "Imehifadhiwa: Yohana Kibona, Faragha: Iyunga Kati, Kiasi: elfu kumi, Status: Punguzo" << SnackBar::Kind::Default;
        QTest::newRow("other: month and status chosen")
            << Other << "Machi" << "Punguzo" << 6
            << "Yohana Kibona / Tawi: Iyunga Kati | Kiasi: elfu kumi | Mwezi: Machi | Status: Punguzo"
            << "Mchango umehifadhiwa!" << SnackBar::Kind::Default;
        // With both columns empty fill() leaves the boxes alone, so "Desemba" and "Chote" on the
        // card are the form's own starting values.
        QTest::newRow("secretary: month and status untouched")
            << Secretary << "" << "" << 6
            << "Yohana Kibona / Tawi: Iyunga Kati | Kiasi: elfu kumi | Mwezi: Desemba | Status: Chote"
            << "Mchango umehifadhiwa!" << SnackBar::Kind::Default;
    }
    void savingAnEntry()
    {
        QFETCH(Ledger, ledger);
        QFETCH(QString, month);
        QFETCH(QString, status);
        QFETCH(int, count);
        QFETCH(QString, added);
        QFETCH(QString, message);
        QFETCH(SnackBar::Kind, kind);
        LedgerScreen s(ledger);
        const QStringList before = shownEntries(s.page);
        // The amount is any non-empty text, letters included.
        s.fill(QStringLiteral("Yohana Kibona"), QStringLiteral("Iyunga Kati"), QStringLiteral("elfu kumi"), month, status);
        s.submit();
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE(s.lastKind(), kind);
        // After a save the tithe form shows its member and date lines again, so the pattern drops
        // lines beginning with those two names. Any other error, such as one for the branch or the
        // amount, still fails.
        QCOMPARE(s.errors().filter(QRegularExpression("^(?!memberField|dateField)")), QStringList{});
        const QStringList after = shownEntries(s.page);
        QCOMPARE(after.size(), count);
        // The earlier cards must come first and unchanged, which means that a new entry goes to
        // the end. For tithes this compares two empty lists.
        QCOMPARE(after.mid(0, before.size()), before);
        if (!added.isEmpty())
            QCOMPARE(after.last(), added);

        // The form is empty again: status back to "Chote", month back to the current one.
        if (ledger == Tithes) {
            QCOMPARE(s.text(QStringLiteral("memberFieldText")), kMemberHint);
            QCOMPARE(s.text(QStringLiteral("dateFieldText")), QStringLiteral("Chagua Tarehe"));
            // These two lines show whenever member and date are unset, not only after a refused
            // save, so a cleared form has them again, and nothing for branch or amount.
            QCOMPARE(s.errors(), (QStringList{"memberField=" + kRequired, "dateField=" + kRequired}));
            QCOMPARE(s.text(QStringLiteral("branchField")), QString());
        } else {
            QCOMPARE(s.text(QStringLiteral("believerNameField")), QString());
            QCOMPARE(s.text(QStringLiteral("secretNameField")), QString());
            QCOMPARE(s.chosen(QStringLiteral("statusField")), QStringLiteral("Chote"));
            QCOMPARE(s.errors(), QStringList{});
        }
        QCOMPARE(s.text(QStringLiteral("amountField")), QString());
        // The contribution ledger that opens without a month also ends up on December here:
        // clearing after a save sets the current month, while opening leaves the box empty.
        if (ledger == Other || ledger == Secretary)
            QCOMPARE(s.chosen(QStringLiteral("monthField")), QStringLiteral("Desemba"));

        // The new entry is found through the Faragha name and the believer's name as typed.
        s.filter(QStringLiteral("iyUNGA"), QStringLiteral("kibONA"));
        // Both filters have to match, each as a part of the text in any case. The sample "Yohana
        // Kibona" fits the name but belongs to Mwanjelwa, so only the new entry from "Iyunga Kati"
        // is left, and nothing in the annual ledger.
        QCOMPARE(shownEntries(s.page), added.isEmpty() ? QStringList{} : QStringList{added});
    }

    void filters_data()
    {
        QTest::addColumn<Ledger>("ledger");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("names");
        // The three sample people whose branch is Nyibuko, in card order.
        const QStringList nyibuko{"Daudi Mwakyusa", "Neema Mwasenga", "Rehema Mwaipopo"};
        QTest::newRow("other: part of a branch in another case") << Other << "nyIB" << "" << nyibuko;
        QTest::newRow("secretary: the other branch") << Secretary << "MWANJ" << "" << QStringList{"Yohana Kibona", "Baraka Mwakalinga"};
        QTest::newRow("annual: filters of blanks match all") << Annual << "   " << "  " << kSamplePeople;
        // The branch alone leaves Daudi, Neema and Rehema; "re" then keeps only Rehema, so this
        // row fails if either filter is ignored.
        QTest::newRow("secretary: both filters") << Secretary << "nyibuko" << "re" << QStringList{"Rehema Mwaipopo"};
        QTest::newRow("annual: by name alone") << Annual << "" << "KIBONA" << QStringList{"Yohana Kibona"};
        QTest::newRow("other: no match") << Other << "sae" << "" << QStringList{};
        // "KATI" is found at the end of "Nyibuko Kati", so a match need not start the branch name.
        // The entry from Mwanjelwa drops out.
        QTest::newRow("tithes: by branch") << Tithes << "KATI" << "" << QStringList{"Daudi Mwakyusa"};
        QTest::newRow("tithes: blanks match all") << Tithes << "  " << "" << QStringList{"Daudi Mwakyusa", "Neema Mwasenga"};
    }
    void filters()
    {
        QFETCH(Ledger, ledger);
        QFETCH(QString, branch);
        QFETCH(QString, name);
        QFETCH(QStringList, names);
        LedgerScreen s(ledger);
        // The tithe ledger opens empty, so it needs two entries of its own before there is
        // anything to filter. The second fill() depends on the first save having cleared the form.
        if (ledger == Tithes) {
            s.fill(QStringLiteral("Daudi Mwakyusa"), QStringLiteral("Nyibuko Kati"), QStringLiteral("5000"));
            s.submit();
            s.fill(QStringLiteral("Neema Mwasenga"), QStringLiteral("Mwanjelwa"), QStringLiteral("3000"));
            s.submit();
        }
        s.filter(branch, name);
        QCOMPARE(shownNames(s.page), names);
        // Clearing the filters shows every entry again.
        s.filter(QString(), QString());
        // 2 is the number of tithes saved above, 5 the number of samples in the other ledgers.
        QCOMPARE(shownNames(s.page).size(), ledger == Tithes ? 2 : 5);
    }

    void anEntryAddedUnderAFilterShowsOnlyWhenItMatches_data()
    {
        QTest::addColumn<Ledger>("ledger");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("shown");
        // None of the samples matches "KATI", so the secretary row goes from 0 to 1 card. Under
        // "nyibuko" the other ledger stays at its 3 samples, as "Iyunga Kati" does not match.
        QTest::newRow("tithes, matching") << Tithes << "iyunga" << true;
        QTest::newRow("tithes, not matching") << Tithes << "sae" << false;
        QTest::newRow("secretary, matching") << Secretary << "KATI" << true;
        QTest::newRow("other, not matching") << Other << "nyibuko" << false;
    }
    void anEntryAddedUnderAFilterShowsOnlyWhenItMatches()
    {
        QFETCH(Ledger, ledger);
        QFETCH(QString, branch);
        QFETCH(bool, shown);
        LedgerScreen s(ledger);
        // The filter is set before the save and not touched again, so the count also shows that
        // clearing the form leaves the filter in force.
        s.filter(branch, QString());
        const int before = shownNames(s.page).size();
        // The month is needed for the ledger that opens without one: its save would otherwise be
        // refused, and the row that expects no new card would pass for the wrong reason.
        s.fill(QStringLiteral("Yohana Kibona"), QStringLiteral("Iyunga Kati"), QStringLiteral("100"), QStringLiteral("Mei"));
        s.submit();
        QCOMPARE(shownNames(s.page).size(), before + (shown ? 1 : 0));
    }

    void reopeningStartsAfresh_data()
    {
        // The annual ledger has no row because it adds no card on saving, so the check for one
        // more entry could not hold.
        QTest::addColumn<Ledger>("ledger");
        QTest::newRow("tithes") << Tithes;
        QTest::newRow("other") << Other;
        QTest::newRow("secretary") << Secretary;
    }
    void reopeningStartsAfresh()
    {
        QFETCH(Ledger, ledger);
        LedgerScreen s(ledger);
        const QStringList fresh = shownEntries(s.page);
        s.fill(QStringLiteral("Yohana Kibona"), QStringLiteral("Iyunga"), QStringLiteral("100"), QStringLiteral("Mei"));
        s.submit();
        // Proves that the entry was really added; without this the comparison after reopening
        // would also pass if the save had done nothing.
        QCOMPARE(shownEntries(s.page).size(), fresh.size() + 1);
        s.reopen();
        QCOMPARE(shownEntries(s.page), fresh);
    }

    void statusItemsFollowTheLanguage_data()
    {
        QTest::addColumn<Ledger>("ledger");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("saved");  // the new entry's card
        // The card keeps "Punguzo" although the item picked reads "Discount": only the label in
        // the box is translated, not the stored value.
        QTest::newRow("secretary: translated items")
            << Secretary << QStringList{"Full", "Discount"}
            << "Asha / Tawi: Sae | Kiasi: 1 | Mwezi: Desemba | Status:Punguzo";
        QTest::newRow("other: translated items")
            << Other << QStringList{"Full", "Discount"} << "Asha / Tawi: Sae | Kiasi: 1 | Mwezi: Mei | Status:Punguzo";
        QTest::newRow("annual: fixed texts") << Annual << QStringList{"Chote", "Punguzo"} << "";
    }
    void statusItemsFollowTheLanguage()
    {
        QFETCH(Ledger, ledger);
        QFETCH(QStringList, items);
        QFETCH(QString, saved);
        LedgerScreen s(ledger);
        // The language changes while the page is already open, so the items have to be renewed in
        // place. Setting it before the screen is built would not test that.
        LocaleProvider::instance().setLocale(QLocale(QStringLiteral("en")));
        auto* box = s.find<QComboBox>(QStringLiteral("statusField"));
        QCOMPARE((QStringList{box->itemText(0), box->itemText(1)}), items);
        // The value stored is "Chote" or "Punguzo" whatever the item shows.
        s.fill(QStringLiteral("Asha"), QStringLiteral("Sae"), QStringLiteral("1"), ledger == Other ? QStringLiteral("Mei") : QString(),
               items.at(1));
        s.submit();
        // The annual ledger can be checked only through its message. For the others value(5) is
        // the card after the five samples, and it gives an empty string instead of failing an
        // assertion if no card was added.
        if (ledger == Annual)
            QCOMPARE(s.lastMessage(), QStringLiteral("Imehifadhiwa: Asha, Faragha: Sae, Kiasi: 1, Status: Punguzo"));
        else
            QCOMPARE(shownEntries(s.page).value(5), saved);
    }

    // ---- one ledger only ----

    void theSecretaryLedgerOpensOnTheCurrentMonth_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("month");
        // The rows take the last and the first month of the year as well as the last and the first
        // day of a month, where a month index off by one would show.
        QTest::newRow("December") << QDate(2026, 12, 3) << "Desemba";
        QTest::newRow("January") << QDate(2027, 1, 31) << "Januari";
        QTest::newRow("March") << QDate(2027, 3, 1) << "Machi";
    }
    void theSecretaryLedgerOpensOnTheCurrentMonth()
    {
        QFETCH(QDate, today);
        QFETCH(QString, month);
        // Replaces the day set by init() and has to come before the screen is built, since the
        // page chooses its month on opening.
        ContributionLedger::setTodayForTesting(today);
        LedgerScreen s(Secretary);
        QCOMPARE(s.chosen(QStringLiteral("monthField")), month);
    }

    // Saved by keys in a window of 1366 x 768, entry after entry: each new entry shows above the
    // form and pushes "Hifadhi" down, and the button, which keeps the focus, stays in sight.
    void theSaveButtonStaysInSightAfterSavingByKeys()
    {
        LedgerScreen s(Secretary);
        s.window.resize(1366, 768);
        // The positions below mean something only once the window is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        auto* save = s.find<QPushButton>(QStringLiteral("saveButton"));
        QScrollArea* scroll = nullptr;
        // Climbs from the button to the nearest scroll area around it, whatever lies between. If
        // there is none the loop ends at the top with scroll still null, and the QVERIFY stops the
        // test.
        for (QWidget* p = save->parentWidget(); p && !scroll; p = p->parentWidget())
            scroll = qobject_cast<QScrollArea*>(p);
        QVERIFY(scroll);
        // Both rectangles are mapped to window coordinates, so they can be compared however far
        // the form is scrolled. The whole button must lie within the viewport; a partly cut one
        // does not count.
        const auto inSight = [&] {
            const QRect seen(scroll->viewport()->mapTo(&s.window, QPoint(0, 0)), scroll->viewport()->size());
            return save->isVisible() && seen.contains(QRect(save->mapTo(&s.window, QPoint(0, 0)), save->size()));
        };
        // Four rounds take the ledger from 5 to 9 cards, so the form is pushed further down each
        // time.
        for (int round = 0; round < 4; ++round) {
            // From the first field, by keys.
            auto* first = s.find<QLineEdit>(QStringLiteral("believerNameField"));
            // After a save the focus is on the button, so each round has to return to the first
            // field itself.
            first->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(first, QStringLiteral("Asha Mushi %1").arg(round));
            QTest::keyClick(first, Qt::Key_Tab);
            // The keys go to whichever widget has the focus, so the Tab order from name to Faragha
            // name to amount is tested too.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("NYIBUKO"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2500"));
            // Steps over the remaining fields without naming them. The limit of ten makes a broken
            // Tab order fail at the comparison below instead of looping for ever.
            for (int i = 0; i < 10 && QApplication::focusWidget() != save; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), save);
            QVERIFY(waitUntil(inSight));
            const int entries = int(shownEntries(s.page).size());
            QTest::keyClick(save, Qt::Key_Return);
            QVERIFY(waitUntil([&] { return int(shownEntries(s.page).size()) == entries + 1; }));
            QCOMPARE(QApplication::focusWidget(), save);
            // Waits again because the new card moves the layout and the scroll position has to
            // catch up. The text names the card count at which the button was lost.
            QVERIFY2(waitUntil(inSight), qPrintable(QStringLiteral("after entry %1").arg(entries + 1)));
        }
    }

    void theOtherLedgerKeepsItsTitleArgumentUnshown()
    {
        // Uses BranchWindow directly because LedgerScreen passes the very title that the bar
        // shows, which would hide whether the argument is used.
        BranchWindow w;
        auto* page = w.open<OtherContributionPage>(QStringLiteral("Kichwa Kingine"));
        QCOMPARE(page->title, QStringLiteral("Kichwa Kingine"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Michango Mingine"));
        LocaleProvider::instance().setLocale(QLocale(QStringLiteral("en")));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Michango Mingine"));
        // The translated button proves that the language change reached the page, so the unchanged
        // bar title above is not just a switch that failed.
        QCOMPARE(w.find<QPushButton>(QStringLiteral("saveButton"))->text(), QStringLiteral("Save"));
    }

    void tithesAskForMemberThenDateThenFields()
    {
        LedgerScreen s(Tithes);
        QCOMPARE(s.text(QStringLiteral("memberFieldText")), kMemberHint);
        // Each save stops at the first thing missing: the member, then the date, then the fields.
        // The first two give a message, the last only error lines.
        s.submit();
        QCOMPARE(s.lastMessage(), kChooseMember);
        QVERIFY(s.pickMember(QStringLiteral("Neema Mwasenga")));
        QCOMPARE(s.text(QStringLiteral("memberFieldText")), QStringLiteral("Neema Mwasenga"));
        QCOMPARE(s.error(QStringLiteral("memberField")), QString());
        s.submit();
        QCOMPARE(s.lastMessage(), kChooseDate);
        QCOMPARE(s.messages.size(), 2);
        QVERIFY(s.pickDate(QStringLiteral("dateField"), QDate(2026, 12, 1)));
        QCOMPARE(s.text(QStringLiteral("dateFieldText")), QStringLiteral("2026-12-01"));
        s.submit();
        // Still two messages, so the third save got past the member and date checks and was
        // stopped by the fields. The errors below no longer include those two.
        QCOMPARE(s.messages.size(), 2);
        QCOMPARE(s.errors(), (QStringList{"branchField=" + kRequired, "amountField=Jaza kiasi"}));
        QCOMPARE(shownEntries(s.page), QStringList{});
    }

    void theMemberPickerSearchesAndCloses()
    {
        LedgerScreen s(Tithes);
        QVERIFY(s.openPicker());
        QCOMPARE(s.listed(), kSamplePeople);
        QCOMPARE(s.text(QStringLiteral("memberPickerTitle")), QStringLiteral("Jina la MWANAJUMUIYA"));
        s.type(QStringLiteral("memberPickerSearch"), QStringLiteral("MWA"));
        // Case is ignored, and "Yohana Kibona" is the one sample without "mwa" in it.
        QCOMPARE(s.listed(), (QStringList{"Daudi Mwakyusa", "Neema Mwasenga", "Rehema Mwaipopo", "Baraka Mwakalinga"}));
        // The query is not trimmed: a trailing blank matches only names with a blank after it.
        s.type(QStringLiteral("memberPickerSearch"), QStringLiteral("kyusa "));
        // type() adds to the text already there, so the query is now "MWAkyusa ". Without its last
        // blank it would still find "Daudi Mwakyusa".
        QCOMPARE(s.listed(), QStringList{});
        // find() may return a hidden label, so isVisible() is what proves that the notice is
        // shown.
        QVERIFY(s.find<QLabel>(QStringLiteral("memberPickerEmpty"))->isVisible());
        QCOMPARE(s.text(QStringLiteral("memberPickerEmpty")), QStringLiteral("Hakuna data iliyopatikana"));
        // Closing the sheet otherwise changes nothing.
        QTest::mouseClick(s.nav->findChild<QWidget*>(QStringLiteral("overlayBarrier")), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(waitUntil([&] { return !s.find<QWidget>(QStringLiteral("memberPickerSheet")); }));
        QCOMPARE(s.text(QStringLiteral("memberFieldText")), kMemberHint);
        // Each opening starts with an empty query.
        QVERIFY(s.openPicker());
        QCOMPARE(s.text(QStringLiteral("memberPickerSearch")), QString());
        QCOMPARE(s.listed(), kSamplePeople);
    }

    void theMemberPickerWorksByKeyboard()
    {
        LedgerScreen s(Tithes);
        // Key focus needs an active window, so the wait for the member field below could fail
        // without this.
        s.window.activateWindow();
        QWidget* member = s.find(QStringLiteral("memberField"));
        QVERIFY(waitUntil([&] { return member->hasFocus(); }));
        QTest::keyClick(member, Qt::Key_Space);
        QVERIFY(waitUntil([&] { return s.find<QLineEdit>(QStringLiteral("memberPickerSearch")) != nullptr; }));
        // Typing goes to the sheet's search field; Enter takes the first match.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("rehema"));
        // The key presses went to the focused widget, not to a named field, so a filtered list
        // proves that the sheet gave its search field the focus.
        QCOMPARE(s.listed(), QStringList{"Rehema Mwaipopo"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !s.find<QWidget>(QStringLiteral("memberPickerSheet")); }));
        QCOMPARE(s.text(QStringLiteral("memberFieldText")), QStringLiteral("Rehema Mwaipopo"));
        // Closing the sheet must hand the focus back, or a keyboard user would lose the place in
        // the form.
        QVERIFY(member->hasFocus());
        // The quick add dialog takes the typed name at once, Enter registers it.
        QTest::keyClick(member, Qt::Key_Space);
        QVERIFY(waitUntil([&] { return s.find<QPushButton>(QStringLiteral("memberPickerRegister")) != nullptr; }));
        s.press(QStringLiteral("memberPickerRegister"));
        QVERIFY(waitUntil([&] { return s.find<QWidget>(QStringLiteral("quickAddMemberDialog")) != nullptr; }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Asha"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !s.find<QWidget>(QStringLiteral("quickAddMemberDialog")); }));
        QCOMPARE(s.text(QStringLiteral("memberFieldText")), QStringLiteral("Asha"));
    }

    // The tithe form's member and date targets are framed like its text fields, in both themes:
    // their border stands out 3:1 from the form, and their text 4.5:1.
    void theTapTargetsAreFramedInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theTapTargetsAreFramedInBothThemes()
    {
        QFETCH(bool, dark);
        // The theme is set before the screen is built. The guard drops it even when a QVERIFY2
        // leaves the test early, and because it is declared before the screen, the window is
        // destroyed first.
        branch_tests::useTheme(dark);
        auto restore = qScopeGuard([] { branch_tests::dropTheme(); });
        LedgerScreen s(Tithes);
        s.window.resize(1366, 768);
        QWidget* form = s.find(QStringLiteral("ledgerForm"));
        // branchField is an ordinary text field, measured with the two tap targets so that all
        // three frames meet the same limit.
        for (const char* name : {"memberField", "dateField", "branchField"}) {
            QWidget* target = s.find(QString::fromLatin1(name));
            const double border = branch_tests::frameContrast(target, form);
            QVERIFY2(border >= 3.0, qPrintable(QStringLiteral("%1 border: %2:1").arg(QString::fromLatin1(name), QString::number(border, 'f', 2))));
        }
        // The two error labels can be measured without a save because the tithe form shows them
        // from the start.
        for (const char* name : {"memberFieldText", "dateFieldText", "memberFieldError", "dateFieldError"}) {
            auto* label = s.find<QLabel>(QString::fromLatin1(name));
            const double c = branch_tests::textContrast(label, form);
            QVERIFY2(c >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(QString::fromLatin1(name), QString::number(c, 'f', 2))));
        }
    }

    // Up and Down in the picker's search field move the highlighted member over the matches,
    // and Enter picks the highlighted one (not the first match).
    void theMemberPickerHighlightMovesFromTheSearchField_data()
    {
        // The test types "mwa", which leaves Daudi, Neema, Rehema and Baraka. The highlight starts
        // on the first, so Down, Down reaches Rehema, skipping the filtered-out Yohana, and a
        // further Up goes back to Neema.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("picked");
        QTest::newRow("none") << QList<int>{} << QStringLiteral("Daudi Mwakyusa");
        QTest::newRow("down") << QList<int>{Qt::Key_Down} << QStringLiteral("Neema Mwasenga");
        QTest::newRow("down down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << QStringLiteral("Rehema Mwaipopo");
        QTest::newRow("down down up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << QStringLiteral("Neema Mwasenga");
    }
    void theMemberPickerHighlightMovesFromTheSearchField()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, picked);
        LedgerScreen s(Tithes);
        s.window.activateWindow();
        QWidget* member = s.find(QStringLiteral("memberField"));
        QVERIFY(waitUntil([&] { return member->hasFocus(); }));
        QTest::keyClick(member, Qt::Key_Space);
        QVERIFY(waitUntil([&] { return s.find<QLineEdit>(QStringLiteral("memberPickerSearch")) != nullptr; }));
        auto* search = s.find<QLineEdit>(QStringLiteral("memberPickerSearch"));
        // The arrow keys below go to the focused widget, so the search field must hold the focus
        // before they are sent.
        QVERIFY(waitUntil([&] { return search->hasFocus(); }));
        QTest::keyClicks(search, QStringLiteral("mwa"));
        QCOMPARE(s.listed(), (QStringList{"Daudi Mwakyusa", "Neema Mwasenga", "Rehema Mwaipopo", "Baraka Mwakalinga"}));
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // The keys stay in the search field.
        QCOMPARE(QApplication::focusWidget(), search);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !s.find<QWidget>(QStringLiteral("memberPickerSheet")); }));
        QCOMPARE(s.text(QStringLiteral("memberFieldText")), picked);
    }

    void aQuickAddedMemberIsChosenAndListed()
    {
        LedgerScreen s(Tithes);
        QVERIFY(s.quickAdd(QStringLiteral("  Asha Mwakipesile ")));
        // The blanks around the name are cut off before it is stored, while the message checked
        // below keeps them; its two blanks before "amesajiliwa" are the typed one and the one of
        // the message itself.
        QCOMPARE(s.text(QStringLiteral("memberFieldText")), QStringLiteral("Asha Mwakipesile"));
        // The message names the member as typed.
        QCOMPARE(s.lastMessage(), QStringLiteral("  Asha Mwakipesile  amesajiliwa kikamilifu!"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Default);
        // A name equal to one listed is added again.
        QVERIFY(s.quickAdd(QStringLiteral("Daudi Mwakyusa")));
        QVERIFY(s.openPicker());
        // New members go to the end in the order they were added, and the second "Daudi Mwakyusa"
        // stands beside the first: 5 + 2 = 7 rows.
        QCOMPARE(s.listed(), (kSamplePeople + QStringList{"Asha Mwakipesile", "Daudi Mwakyusa"}));
    }

    void aQuickAddOfBlanksKeepsTheDialogOpen()
    {
        LedgerScreen s(Tithes);
        QVERIFY(s.openPicker());
        s.press(QStringLiteral("memberPickerRegister"));
        QVERIFY(waitUntil([&] { return s.find<QWidget>(QStringLiteral("quickAddMemberDialog")) != nullptr; }));
        // The picker has closed by the time the dialog is open, so the two never lie on top of
        // each other.
        QVERIFY(!s.find<QWidget>(QStringLiteral("memberPickerSheet")));
        // Three attempts are refused in turn: an empty name by button, a name of blanks by button,
        // and the same blanks by Enter.
        s.press(QStringLiteral("quickMemberRegister"));
        s.type(QStringLiteral("quickMemberName"), QStringLiteral("   "));
        s.press(QStringLiteral("quickMemberRegister"));
        QTest::keyClick(s.find<QLineEdit>(QStringLiteral("quickMemberName")), Qt::Key_Return);
        QVERIFY(s.find<QWidget>(QStringLiteral("quickAddMemberDialog")));
        QVERIFY(s.messages.isEmpty());
        s.press(QStringLiteral("quickMemberCancel"));
        QVERIFY(waitUntil([&] { return !s.find<QWidget>(QStringLiteral("quickAddMemberDialog")); }));
        QCOMPARE(s.text(QStringLiteral("memberFieldText")), kMemberHint);
        // The picker is opened once more to show that none of the refused attempts added a member.
        QVERIFY(s.openPicker());
        QCOMPARE(s.listed(), kSamplePeople);
    }

    void theTitheDatePickerOpensOnTodayOrTheChosenDay()
    {
        LedgerScreen s(Tithes);
        QCalendarWidget* calendar = s.openCalendar(QStringLiteral("dateField"));
        QVERIFY(calendar);
        // With no date chosen yet the calendar starts on the day fixed in init().
        QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 15));
        QCOMPARE(calendar->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2101, 1, 1));
        s.press(QStringLiteral("datePickerCancel"));
        QVERIFY(waitUntil([&] { return !s.find<QCalendarWidget>(QStringLiteral("datePickerCalendar")); }));
        QCOMPARE(s.text(QStringLiteral("dateFieldText")), QStringLiteral("Chagua Tarehe"));
        QVERIFY(s.pickDate(QStringLiteral("dateField"), QDate(2025, 2, 28)));
        // Fetched again because pickDate() returned only after the former calendar had gone, so
        // the old pointer must not be used.
        calendar = s.openCalendar(QStringLiteral("dateField"));
        QCOMPARE(calendar->selectedDate(), QDate(2025, 2, 28));
        s.press(QStringLiteral("datePickerCancel"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp; without it
// the class's meta-object code would be missing at link time.
KELMO_TEST(ContributionLedgersTest)
#include "tst_contribution_ledgers.moc"

// The branch information form used as a user would: the fields it asks for and how it checks
// them, the supervision rules, the certificate's size limit, what reaches "hifadhi_tawi.php"
// and how each reply ends on screen, and the offline entry it puts into the queue.
#include "branches/branch_record.h"
#include "branches/taarifa_za_tawi.h"
#include "core/submissions_in_flight.h"
#include "core/choice_lists.h"
#include "core/offline_sync_service.h"
#include "platform/key_value_store.h"
#include "branches_report/look_probe.h"
#include "core_shell/close_cases.h"
#include "support/fake_file_dialogs.h"
#include "support/screen_window.h"
#include "support/test_registry.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using testing_support::waitUntil;

// Lets addColumn<FakeReply>() and QFETCH carry whole fake replies through the data tables. The
// macro specialises a template in Qt's own namespace, so it has to stay at global scope, outside
// the anonymous namespace below.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// The texts here are compared for exact equality with what the form shows, so a change of wording
// in the form, even of a full stop, has to be made here too.
const QString kSaved = QStringLiteral("Taarifa za Tawi zimewasilishwa kikamilifu!");
const QString kOffline = QStringLiteral("Hakuna internet. Taarifa za tawi zimehifadhiwa na zitatumwa auto mtandao ukirudi.");
// Both the entry picked in "msimamiziField" and the value the record must then carry under
// "aina_msimamizi_faragha"; supervisionRules() checks that the choice is sent unchanged.
const QString kWawili = QStringLiteral("INAONGOZWA NA MAKUHANI WAWILI");
// Written and unanswered: the record may be kept.
const QString kMayBeSaved = QStringLiteral("Hatukupata jibu kamili la server: huenda taarifa za tawi hili tayari zimehifadhiwa. "
                                           "Angalia ripoti ya matawi kabla ya kuwasilisha tena.");
// Answered 2xx, the answer cannot be read: the script ran.
const QString kRanUnread = QStringLiteral("Taarifa za tawi zimefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                          "Angalia ripoti ya matawi kabla ya kuwasilisha tena.");

// Reads the stored queue text directly instead of asking OfflineSyncService, so it also sees a
// record that is held back while its post runs and that pendingCount() leaves out. A missing or
// empty entry gives an empty array, so size() is 0 before anything has been queued.
Json queue()
{
    const auto text = KeyValueStore::instance().getString(QString::fromLatin1(OfflineSyncService::kStoreKey));
    return text && !text->isEmpty() ? json::parse(*text) : Json::array();
}

// One opened form with its fake servers, scripted file dialogs and a temporary folder for
// certificates. A test fills the form through the helpers, submits, then reads the outcome from
// the messages, from sent() or from queue().
struct FormScreen : ScreenWindow {
    FakeFileDialogs dialogs;
    QTemporaryDir dir;
    // Kept to check that the form is still the current page after a reply. A test that deletes the
    // page sets this to null, so that no dangling pointer stays behind.
    TaarifaZaTawiPage* page = nullptr;

    explicit FormScreen(const FakeReply& reply = FakeReply::json({{"status", "success"}}), Host where = Host::Plain)
        : ScreenWindow(where)
    {
        // The reply is in place before the page exists. A test that needs answers depending on the
        // request calls route() again for the same script, which replaces this one.
        servers.primary.route(QStringLiteral("hifadhi_tawi.php"), reply);
        page = open<TaarifaZaTawiPage>();
    }
    // A file of `size` bytes in the test's folder.
    QString file(const QString& name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(64 * 1024, 'x');
        // Writes in pieces of 65536 bytes, the last one cut to what is left. For 2097153 bytes
        // that is 32 full pieces and then 1 byte; left then goes below zero and ends the loop. A
        // size of 0 writes nothing and leaves an empty file.
        for (qint64 left = size; left > 0; left -= chunk.size())
            f.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
        return path;
    }
    // Picks path as the certificate through the button, as a user would. It returns void because
    // QVERIFY leaves with a bare return; a failure here marks the test as failed but ends only
    // this helper, and the calling test goes on to its next line.
    void attach(const QString& path)
    {
        // The answer is scripted before the press, so that it is ready when the page asks for a
        // file.
        dialogs.answerPath(path);
        press(QStringLiteral("chetiButton"));
        QVERIFY(waitUntil([&] { return dialogs.openCalls.size() >= 1 && !dialogs.openCalls.isEmpty(); }));
        QCoreApplication::processEvents();
    }
    // Every field filled with a valid value (typed in lower case), supervision "KUHANI".
    void fillValid()
    {
        type(QStringLiteral("jinaTawiField"), QStringLiteral("nyibuko"));
        choose(QStringLiteral("mkoaField"), QStringLiteral("MBEYA"));
        // The district comes after the region because its list is empty until a region is chosen.
        // Taking the first entry keeps district names out of this helper; the test of the sent
        // record gets the same name from choice_lists.
        choose(QStringLiteral("wilayaField"), items(QStringLiteral("wilayaField")).first());
        type(QStringLiteral("kataField"), QStringLiteral("iyunga"));
        type(QStringLiteral("mtaaField"), QStringLiteral("soweto"));
        type(QStringLiteral("alamaKaribuField"), QStringLiteral("sokoni"));
        type(QStringLiteral("nambaKitaluField"), QStringLiteral("b"));
        type(QStringLiteral("nambaKiwanjaField"), QStringLiteral("12"));
        type(QStringLiteral("nambaNyumbaField"), QStringLiteral("7"));
        type(QStringLiteral("mwakaKuanzaField"), QStringLiteral("2001"));
        choose(QStringLiteral("umilikiField"), QStringLiteral("Tumepanga"));
        type(QStringLiteral("waliotubuField"), QStringLiteral("25"));
        // The supervision type has to come before the priest's name and phone: choosing it shows
        // these two fields and also empties them, so values typed earlier would be lost.
        choose(QStringLiteral("msimamiziField"), QStringLiteral("KUHANI"));
        type(QStringLiteral("jinaKuhaniField"), QStringLiteral("yohana"));
        type(QStringLiteral("nambaKuhaniField"), QStringLiteral("0754123456"));
        choose(QStringLiteral("kandaField"), QStringLiteral("MBEYA"));
        type(QStringLiteral("kandaNdogoField"), QStringLiteral("iyunga"));
    }
    // Presses submit and waits for one message more than there were before, so an older message
    // cannot pass for the answer, and then for the progress cover to go. It suits submissions that
    // end in a message. An incomplete form shows only errors at its fields, so tests of those
    // press the button themselves.
    bool submitAndWait()
    {
        const int before = int(messages.size());
        press(QStringLiteral("submitButton"));
        return waitForMessages(before + 1) && waitUntil([&] { return !nav->isProgressCoverShown(); });
    }
    // The body of the latest post to the script, or a null value when none has arrived. It does
    // not wait, so the post must already have been received.
    Json sent() const
    {
        const auto posts = servers.primary.requestsTo(QStringLiteral("hifadhi_tawi.php"));
        return posts.isEmpty() ? Json() : posts.last().json();
    }
};

} // namespace

class TaarifaZaTawiTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and before each row of a data table, so a queue
    // entry or other state left by one row does not reach the next.
    void init() { testing_support::resetApplicationState(); }
    // Runs after failed tests as well, so the short time limit set in replyOutcomes() does not
    // carry over into later tests.
    void cleanup() { branch_record::resetRequestTimeout(); }

    void aValidFormIsSentAsTheRecordInItsOrder()
    {
        FormScreen s;
        s.fillValid();
        QVERIFY(s.submitAndWait());
        QCOMPARE(s.lastMessage(), kSaved);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Success);
        const auto posts = s.servers.primary.requestsTo(QStringLiteral("hifadhi_tawi.php"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].method, QByteArray("POST"));
        QCOMPARE(posts[0].path, QStringLiteral("/hifadhi_tawi.php"));
        QVERIFY(posts[0].header("Content-Type").startsWith("application/json"));
        QCOMPARE(s.servers.secondary.requests().size(), 0);
        const Json body = posts[0].json();
        // fillValid() took the first entry offered on screen; the expected name is read from the
        // choice list itself, so the comparison also shows that the form offers that list in its
        // order.
        const QString district = choice_lists::districtChoices(QStringLiteral("MBEYA")).first();
        const Json expected{{"jina_tawi", "NYIBUKO"}, {"nchi", "TANZANIA"}, {"mkoa", "MBEYA"},
                            {"wilaya", district.toStdString()}, {"kata", "IYUNGA"}, {"mtaa", "SOWETO"},
                            {"alama_karibu", "SOKONI"}, {"namba_kitalu", "B"}, {"namba_kiwanja", "12"},
                            {"namba_nyumba", "7"}, {"mwaka_kuanza_faragha", "2001"}, {"umiliki_nyumba", "Tumepanga"},
                            {"wanajumuia_waliotubu", "25"}, {"aina_msimamizi_faragha", "KUHANI"},
                            {"jina_kuhani", "YOHANA"}, {"namba_kuhani", "0754123456"}, {"jina_kuhani_wa_pili", ""},
                            {"namba_kuhani_wa_pili", ""}, {"kanda", "MBEYA"}, {"kanda_ndogo", "IYUNGA"}};
        // Compared as text, so the order of the keys and the type of the values count as well: the
        // number of members has to be "25" and not 25, and the unused second priest has to be
        // present as empty strings.
        QCOMPARE(json::dump(body), json::dump(expected));
        // The form is blank again, the country back to TANZANIA.
        QCOMPARE(s.text(QStringLiteral("jinaTawiField")), QString());
        QCOMPARE(s.chosen(QStringLiteral("nchiField")), QStringLiteral("TANZANIA"));
        // Index -1 means that nothing is chosen. It differs from a reset to the first entry, which
        // would put a region into the next record without the user having picked it.
        QCOMPARE(s.find<QComboBox>(QStringLiteral("mkoaField"))->currentIndex(), -1);
        QCOMPARE(s.find<QComboBox>(QStringLiteral("msimamiziField"))->currentIndex(), -1);
        // With the supervision type cleared, the priest's fields go back to hidden, as on a newly
        // opened form.
        QVERIFY(!s.shown(QStringLiteral("jinaKuhaniField")));
        QCOMPARE(s.error(QStringLiteral("jinaTawiField")), QString());
    }

    void anEmptyFormShowsEveryMessageAndSendsNothing()
    {
        FormScreen s;
        // The country starts as TANZANIA and needs no choice.
        QCOMPARE(s.chosen(QStringLiteral("nchiField")), QStringLiteral("TANZANIA"));
        s.press(QStringLiteral("submitButton"));
        // Nothing is expected to happen here, so there is no event to wait for. The pause gives a
        // post or message started by mistake time to show up before the checks below.
        QTest::qWait(50);
        // The country expects no error because it is preselected. The priest fields are not
        // listed: they are hidden while no supervision type is chosen, and the form asks only for
        // fields it shows.
        const QList<std::pair<QString, QString>> expected{
            {"jinaTawiField", "Tafadhali jaza Jina la Tawi"},
            {"nchiField", ""},
            {"mkoaField", "Tafadhali chagua Mkoa"},
            {"wilayaField", "Tafadhali chagua Wilaya"},
            {"kataField", "Tafadhali jaza Kata"},
            {"mtaaField", "Tafadhali jaza Mtaa"},
            {"alamaKaribuField", "Tafadhali jaza Alama ya Karibu"},
            {"nambaKitaluField", "Tafadhali jaza Namba ya Kitalu"},
            {"nambaKiwanjaField", "Tafadhali jaza Namba ya Kiwanja"},
            {"nambaNyumbaField", "Tafadhali jaza Namba ya Nyumba"},
            {"mwakaKuanzaField", "Tafadhali jaza Mwaka wa Kuanza Faragha"},
            {"umilikiField", "Tafadhali chagua aina ya umiliki"},
            {"waliotubuField", "Tafadhali jaza idadi ya wanajumuiya"},
            {"msimamiziField", "Tafadhali chagua aina ya usimamizi"},
            {"kandaField", "Tafadhali chagua Kanda"},
            {"kandaNdogoField", "Tafadhali jaza Kanda Ndogo"},
        };
        for (const auto& [field, message] : expected)
            QCOMPARE(s.error(field), message);
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 0);
        QVERIFY(s.messages.isEmpty());
        QVERIFY(!s.nav->isProgressCoverShown());
        // Blanks alone count as empty.
        s.type(QStringLiteral("jinaTawiField"), QStringLiteral("   "));
        s.press(QStringLiteral("submitButton"));
        QCOMPARE(s.error(QStringLiteral("jinaTawiField")), QStringLiteral("Tafadhali jaza Jina la Tawi"));
    }

    // Each row gives the keys typed, the text that must then stand in the field, and the error on
    // submit. An empty error means that the form must be sent.
    void theCountOfRepentantMembers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error");
        // A zero may be typed and stays visible; it is refused only on submit, with a text of its
        // own that differs from the one for an empty field.
        QTest::newRow("zero") << "0" << "0" << "Weka idadi sahihi zaidi ya 0";
        QTest::newRow("zeros") << "000" << "000" << "Weka idadi sahihi zaidi ya 0";
        QTest::newRow("leading zeros kept") << "007" << "007" << "";
        // Only digits get through, so "1a-2 b3" leaves 1, 2 and 3. The minus sign is dropped too,
        // so a negative count cannot be entered.
        QTest::newRow("letters and signs are dropped as typed") << "1a-2 b3" << "123" << "";
        QTest::newRow("nothing but letters") << "abc" << "" << "Tafadhali jaza idadi ya wanajumuiya";
    }
    void theCountOfRepentantMembers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        FormScreen s;
        s.fillValid();
        // fillValid() has put 25 here; the field is emptied so that the row tests its own text
        // alone.
        s.find<QLineEdit>(QStringLiteral("waliotubuField"))->clear();
        s.type(QStringLiteral("waliotubuField"), typed);
        QCOMPARE(s.text(QStringLiteral("waliotubuField")), shown);
        if (error.isEmpty()) {
            QVERIFY(s.submitAndWait());
            QCOMPARE(json::text(json::field(s.sent(), "wanajumuia_waliotubu")), shown);
            // The type is checked apart from the text because the count travels as a string, which
            // is what lets "007" arrive with its zeros.
            QVERIFY(json::field(s.sent(), "wanajumuia_waliotubu").is_string());
        } else {
            s.press(QStringLiteral("submitButton"));
            QCOMPARE(s.error(QStringLiteral("waliotubuField")), error);
            QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 0);
        }
    }

    void aPastedCountKeepsItsDigits()
    {
        FormScreen s;
        auto* count = s.find<QLineEdit>(QStringLiteral("waliotubuField"));
        count->setFocus();
        // insert() puts the whole text in at once, as pasting does, unlike type(), which stands
        // for typing. The field has to filter the text and not refuse it as a whole: "4 2x0" must
        // leave "420", not an empty field.
        count->insert(QStringLiteral("4 2x0"));
        QCOMPARE(count->text(), QStringLiteral("420"));
    }

    void textIsUpperCasedAsTypedAndPasted()
    {
        FormScreen s;
        auto* name = s.find<QLineEdit>(QStringLiteral("jinaTawiField"));
        s.type(QStringLiteral("jinaTawiField"), QStringLiteral("ab"));
        QCOMPARE(name->text(), QStringLiteral("AB"));
        // The cursor goes between A and B so that the text lands in the middle: A, then MBEYA
        // KATI, then B. The result has 12 characters and the cursor is expected at 12, the end of
        // the text, not at 11 where the inserted part ends.
        name->setCursorPosition(1);
        name->insert(QStringLiteral("mbeya kati"));
        QCOMPARE(name->text(), QStringLiteral("AMBEYA KATIB"));
        QCOMPARE(name->cursorPosition(), int(name->text().size()));
    }

    void supervisionRules_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("pressNext");
        // "1" stands for a visible field and "0" for a hidden one, in the order of the names list
        // in the test below.
        QTest::addColumn<QStringList>("shownFields");  // first name, first phone, NEXT, second name, second phone
        QTest::addColumn<QStringList>("sent");         // the four priest keys
        QTest::newRow("one priest") << "KUHANI" << false << QStringList{"1", "1", "0", "0", "0"}
                                    << QStringList{"YOHANA", "0754", "", ""};
        // Until NEXT is pressed the second priest is optional even under this type: the fields
        // stay hidden, are not required, and go out as empty strings.
        QTest::newRow("two priests, NEXT not pressed")
            << kWawili << false << QStringList{"1", "1", "1", "0", "0"} << QStringList{"YOHANA", "0754", "", ""};
        QTest::newRow("two priests after NEXT")
            << kWawili << true << QStringList{"1", "1", "1", "1", "1"} << QStringList{"YOHANA", "0754", "PETRO", "0765"};
        QTest::newRow("a committee") << "INAONGOZWA NA KAMATI" << false << QStringList{"0", "0", "0", "0", "0"}
                                     << QStringList{"", "", "", ""};
        QTest::newRow("no priest") << "HAINA KUHANI" << false << QStringList{"0", "0", "0", "0", "0"}
                                   << QStringList{"", "", "", ""};
    }
    void supervisionRules()
    {
        QFETCH(QString, type);
        QFETCH(bool, pressNext);
        QFETCH(QStringList, shownFields);
        QFETCH(QStringList, sent);
        FormScreen s;
        s.fillValid();
        // This choice comes after fillValid(), which had already entered a priest. For a committee
        // or no priest the record must still carry empty strings, so the row also shows that the
        // earlier entry does not slip into the record from a hidden field.
        s.choose(QStringLiteral("msimamiziField"), type);
        const QStringList names{"jinaKuhaniField", "nambaKuhaniField", "nextPriestButton", "jinaKuhaniWaPiliField",
                                "nambaKuhaniWaPiliField"};
        if (type != QLatin1String("KUHANI") && type != kWawili) {
            QVERIFY(!s.shown(names[0]));
        } else {
            s.type(names[0], QStringLiteral("yohana"));
            // A four-digit phone number is enough here, since the rows expect it to be accepted
            // and sent as typed.
            s.type(names[1], QStringLiteral("0754"));
        }
        if (pressNext) {
            s.press(QStringLiteral("nextPriestButton"));
            s.type(names[3], QStringLiteral("petro"));
            s.type(names[4], QStringLiteral("0765"));
        }
        // Visibility is read before submitting, because success resets the form and hides the
        // priest fields again.
        QStringList visible;
        for (const QString& name : names)
            visible << (s.shown(name) ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(visible, shownFields);
        QVERIFY(s.submitAndWait());
        QCOMPARE(s.lastMessage(), kSaved);
        const Json body = s.sent();
        // The extra parentheses around the list are needed: the preprocessor does not treat braces
        // as grouping, so the commas inside would split the list into several macro arguments.
        QCOMPARE((QStringList{json::text(body["jina_kuhani"]), json::text(body["namba_kuhani"]),
                              json::text(body["jina_kuhani_wa_pili"]), json::text(body["namba_kuhani_wa_pili"])}),
                 sent);
        QCOMPARE(json::text(body["aina_msimamizi_faragha"]), type);
    }

    void shownPriestFieldsAreRequiredAndChangingTheTypeEmptiesThem()
    {
        FormScreen s;
        s.fillValid();
        s.choose(QStringLiteral("msimamiziField"), kWawili);
        // Choosing a type empties the first priest's fields too.
        QCOMPARE(s.text(QStringLiteral("jinaKuhaniField")), QString());
        QCOMPARE(s.text(QStringLiteral("nambaKuhaniField")), QString());
        s.press(QStringLiteral("nextPriestButton"));
        QVERIFY(s.shown(QStringLiteral("nextPriestButton")));  // the button stays
        s.press(QStringLiteral("submitButton"));
        // Pressing NEXT makes the second priest required along with the first, and each field has
        // its own text. One press of submit has to show them together and not stop at the first
        // error.
        QCOMPARE(s.error(QStringLiteral("jinaKuhaniField")), QStringLiteral("Tafadhali jaza Jina la Kuhani wa Kwanza (Msimamizi)"));
        QCOMPARE(s.error(QStringLiteral("nambaKuhaniField")), QStringLiteral("Tafadhali jaza Namba ya Simu ya Kuhani wa Kwanza"));
        QCOMPARE(s.error(QStringLiteral("jinaKuhaniWaPiliField")), QStringLiteral("Tafadhali jaza Jina la Kuhani wa Pili"));
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 0);
        // A new type hides the second priest again.
        s.type(QStringLiteral("jinaKuhaniWaPiliField"), QStringLiteral("petro"));
        // The same type is chosen again on purpose. It counts as a new choice: the second priest
        // is hidden, and when NEXT brings the fields back the name typed before is gone.
        s.choose(QStringLiteral("msimamiziField"), kWawili);
        QVERIFY(!s.shown(QStringLiteral("jinaKuhaniWaPiliField")));
        s.press(QStringLiteral("nextPriestButton"));
        QCOMPARE(s.text(QStringLiteral("jinaKuhaniWaPiliField")), QString());
    }

    void regionAndCountryChoices()
    {
        FormScreen s;
        QCOMPARE(s.items(QStringLiteral("nchiField")).first(), QStringLiteral("TANZANIA"));
        // The sizes and the end entries pin the lists down, so adding or removing a country or a
        // zone means changing these numbers too.
        QCOMPARE(s.items(QStringLiteral("nchiField")).size(), 13);
        QCOMPARE(s.items(QStringLiteral("nchiField")).last(), QStringLiteral("RWANDA"));
        QVERIFY(s.items(QStringLiteral("wilayaField")).isEmpty());
        QCOMPARE(s.items(QStringLiteral("kandaField")).size(), 8);
        QVERIFY(!s.items(QStringLiteral("kandaField")).contains(QStringLiteral("BILA KANDA")));
        s.choose(QStringLiteral("mkoaField"), QStringLiteral("MBEYA"));
        const QStringList mbeya = s.items(QStringLiteral("wilayaField"));
        QVERIFY(!mbeya.isEmpty());
        // The last district is taken, not the first, so that a list which fell back to its first
        // entry after the change of country would be noticed.
        s.choose(QStringLiteral("wilayaField"), mbeya.last());
        // The country leaves region and district as they are.
        s.choose(QStringLiteral("nchiField"), QStringLiteral("KENYA"));
        QCOMPARE(s.chosen(QStringLiteral("mkoaField")), QStringLiteral("MBEYA"));
        QCOMPARE(s.chosen(QStringLiteral("wilayaField")), mbeya.last());
        // A new region empties the district and offers its own.
        s.choose(QStringLiteral("mkoaField"), QStringLiteral("ARUSHA"));
        QCOMPARE(s.find<QComboBox>(QStringLiteral("wilayaField"))->currentIndex(), -1);
        QVERIFY(s.items(QStringLiteral("wilayaField")) != mbeya);
        // The form was submitted with a region but no district. The error shows that the district
        // chosen under the earlier region no longer counts.
        s.press(QStringLiteral("submitButton"));
        QCOMPARE(s.error(QStringLiteral("wilayaField")), QStringLiteral("Tafadhali chagua Wilaya"));
    }

    void certificateSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message");
        // The limit is 2 x 1024 x 1024 = 2097152 bytes and belongs to the accepted sizes. An empty
        // message in a row means that the file is taken.
        QTest::newRow("exactly 2 MiB is accepted") << qint64(2097152) << QString();
        // The message gives the size in units of 1048576 bytes with one decimal. One byte over the
        // limit therefore still reads 2.0, while 3500000 / 1048576 = 3.34 reads 3.3.
        QTest::newRow("one byte more is refused")
            << qint64(2097153) << "Kosa: Faili lina ukubwa wa MB 2.0. Tafadhali chagua faili lisilozidi MB 2.";
        QTest::newRow("3,500,000 bytes") << qint64(3500000)
                                         << "Kosa: Faili lina ukubwa wa MB 3.3. Tafadhali chagua faili lisilozidi MB 2.";
    }
    void certificateSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(QString, message);
        FormScreen s;
        QCOMPARE(s.text(QStringLiteral("chetiStatus")), QStringLiteral("Bado hujapakia cheti chochote (PDF, JPG, PNG)"));
        QCOMPARE(s.text(QStringLiteral("chetiButton")), QStringLiteral("Chagua"));
        // An earlier attachment stays when a larger file is refused.
        s.attach(s.file(QStringLiteral("mwanzo.png"), 1000));
        QCOMPARE(s.text(QStringLiteral("chetiStatus")), QStringLiteral("Cheti kimewekwa"));
        QCOMPARE(s.text(QStringLiteral("chetiButton")), QStringLiteral("Badilisha"));
        s.attach(s.file(QStringLiteral("cheti.pdf"), size));
        // The dialog list keeps the calls of both picks, so a size of 2 shows that the second one
        // was really asked for before its options are read.
        QVERIFY(waitUntil([&] { return s.dialogs.openCalls.size() == 2; }));
        const FileDialogs::OpenOptions options = s.dialogs.openCalls.last();
        QCOMPARE(options.extensions, (QStringList{"pdf", "jpg", "jpeg", "png"}));
        if (message.isEmpty()) {
            QVERIFY(s.messages.isEmpty());
            QVERIFY(s.text(QStringLiteral("chetiFileName")).startsWith(QStringLiteral("cheti")));
        } else {
            QVERIFY(s.waitForMessages(1));
            QCOMPARE(s.lastMessage(), message);
            QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
            // The refused file must leave no trace: the name on screen and, further down, the name
            // and bytes that are sent still belong to mwanzo.png.
            QCOMPARE(s.text(QStringLiteral("chetiFileName")), QStringLiteral("mwanzo.png"));
        }
        s.fillValid();
        QVERIFY(s.submitAndWait());
        const Json body = s.sent();
        QCOMPARE(json::text(body["cheti_name"]), message.isEmpty() ? QStringLiteral("cheti.pdf") : QStringLiteral("mwanzo.png"));
        // The certificate is decoded before it is measured, because base64 makes the text about a
        // third longer. The decoded length must be the full file size, 2097152 for the largest
        // accepted one, or the 1000 bytes of the earlier file after a refusal.
        QCOMPARE(QByteArray::fromBase64(json::text(body["cheti_base64"]).toLatin1()).size(),
                 message.isEmpty() ? size : 1000);
        // The last two keys follow the record's twenty.
        QCOMPARE(std::prev(body.end(), 2).key(), std::string("cheti_base64"));
        QCOMPARE(std::prev(body.end(), 1).key(), std::string("cheti_name"));
        // After success the certificate box shows its first text again.
        QCOMPARE(s.text(QStringLiteral("chetiStatus")), QStringLiteral("Bado hujapakia cheti chochote (PDF, JPG, PNG)"));
    }

    void aCancelledPickChangesNothing()
    {
        FormScreen s;
        s.dialogs.answerCancel();
        s.press(QStringLiteral("chetiButton"));
        // Waits until the dialog has been asked for, as otherwise the checks below would hold
        // simply because nothing had happened yet.
        QVERIFY(waitUntil([&] { return s.dialogs.openCalls.size() == 1; }));
        QCOMPARE(s.text(QStringLiteral("chetiButton")), QStringLiteral("Chagua"));
        QVERIFY(s.messages.isEmpty());
    }

    void aCertificateGoneBeforeSendingStopsTheSubmission()
    {
        FormScreen s;
        const QString path = s.file(QStringLiteral("cheti.pdf"), 5000);
        s.attach(path);
        s.fillValid();
        // The file goes after it was attached and before the press. That the submission then fails
        // shows that the certificate is read when the form is sent, not when it is picked.
        QVERIFY(QFile::remove(path));
        QVERIFY(s.submitAndWait());
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        QCOMPARE(s.lastMessage(), QStringLiteral("Kosa: Cheti hakiwezi kusomwa. Tafadhali chagua cheti tena."));
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 0);
        // The record is not queued without its certificate either; the user has to choose the file
        // again.
        QCOMPARE(queue().size(), size_t(0));
        // The form keeps what was entered.
        QCOMPARE(s.text(QStringLiteral("jinaTawiField")), QStringLiteral("NYIBUKO"));
    }

    // Each row pairs a server reply with the one message it must produce and that message's kind.
    // The kind decides more than the colour: the test derives from it whether the form must be
    // empty or kept.
    void replyOutcomes_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        const int red = int(SnackBar::Kind::Error);
        // The status text "success" decides on its own; a contradicting success flag beside it
        // does not turn the record into a refusal.
        QTest::newRow("status success whatever success holds")
            << FakeReply::json({{"status", "success"}, {"success", false}}) << kSaved << int(SnackBar::Kind::Success);
        QTest::newRow("success true") << FakeReply::json({{"success", true}}) << kSaved << int(SnackBar::Kind::Success);
        // Only a real JSON true counts for this key. The text "true" is taken as a refusal, and
        // with no message in the reply the form falls back to its own wording.
        QTest::newRow("success as the text true, no message")
            << FakeReply::json({{"success", "true"}}) << "Kosa: Imeshindwa kuhifadhi" << red;
        QTest::newRow("refused with a message")
            << FakeReply::json({{"success", false}, {"message", "Tawi lipo tayari"}}) << "Kosa: Tawi lipo tayari" << red;
        QTest::newRow("a null message") << FakeReply::json({{"success", false}, {"message", nullptr}})
                                        << "Kosa: Imeshindwa kuhifadhi" << red;
        QTest::newRow("a number as message") << FakeReply::json({{"success", false}, {"message", 42}}) << "Kosa: 42" << red;
        // An error status outweighs a body that claims success. As the server sent no message of
        // its own, nothing follows the prefix.
        QTest::newRow("status 500 with success") << FakeReply::json({{"success", true}}, 500) << "Kosa:" << red;
        QTest::newRow("refused under status 500 with the server's text")
            << FakeReply::json({{"success", false}, {"message", "Tawi lipo tayari"}}, 500) << "Kosa: Tawi lipo tayari" << red;
        QTest::newRow("an HTML page under status 500") << FakeReply::text("<html>Fatal error</html>", 500) << "Kosa:" << red;
        // The same page under status 500 is an error that keeps the form. Under a 2xx status the
        // script has run and may have stored the record, so this is a warning and the form is
        // emptied.
        QTest::newRow("an HTML page") << FakeReply::text("<html>Fatal error</html>") << kRanUnread << int(SnackBar::Kind::Warning);
        // Valid JSON that is not an object has no keys to read, so it is treated like an
        // unreadable page.
        QTest::newRow("a JSON array") << FakeReply::json(Json::array({1})) << kRanUnread << int(SnackBar::Kind::Warning);
        QTest::newRow("a dropped connection") << FakeReply::drop() << kMayBeSaved << red;
        QTest::newRow("no answer within the bound") << FakeReply::noAnswer() << kMayBeSaved << red;
    }
    void replyOutcomes()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, message);
        QFETCH(int, kind);
        // Shortens the wait for the row whose server never answers, which would otherwise last for
        // the normal limit. cleanup() puts the normal limit back.
        branch_record::setRequestTimeoutForTesting(800ms);
        FormScreen s(reply);
        s.fillValid();
        QVERIFY(s.submitAndWait());
        QCOMPARE(s.messages.size(), 1);
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE(int(s.lastKind()), kind);
        QVERIFY(!s.nav->isProgressCoverShown());
        // Sent once, whatever the outcome (a dropped post is never sent again).
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 1);
        // A record taken, or answered 2xx, empties the form; any other keeps it for another try.
        const bool saved = kind != int(SnackBar::Kind::Error);
        QCOMPARE(s.text(QStringLiteral("jinaTawiField")), saved ? QString() : QStringLiteral("NYIBUKO"));
        QCOMPARE(s.chosen(QStringLiteral("kandaField")), saved ? QString() : QStringLiteral("MBEYA"));
        QCOMPARE(s.nav->currentPage(), s.page);
        // Online, whatever the outcome, nothing stays queued (the form keeps a failed record).
        QCOMPARE(queue().size(), size_t(0));
    }

    // While its post runs the record is already in the queue (a program killed or ended then
    // leaves it queued for the next start), held from the replay and the pending count, and
    // counted as under way.
    void theRecordIsQueuedWhileItsPostRuns()
    {
        // The 400 ms delay is the window for the checks on the waiting record: they have to finish
        // before the reply, which takes the record out of the queue again.
        FormScreen s(FakeReply::json({{"success", true}}).after(400));
        s.fillValid();
        const int before = int(s.messages.size());
        s.press(QStringLiteral("submitButton"));
        // Checked before waiting for the server, so the submission has to be counted from the
        // press on and not only from the arrival of its request.
        QCOMPARE(SubmissionsInFlight::instance().count(), 1);
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("hifadhi_tawi.php"), 1));
        QCOMPARE(queue().size(), size_t(1));
        QCOMPARE(json::text(queue()[0]["body"]["jina_tawi"]), QStringLiteral("NYIBUKO"));
        QCOMPARE(json::text(queue()[0]["type"]), QStringLiteral("taarifa_tawi"));
        QCOMPARE(testing_support::runTask(OfflineSyncService::instance().pendingCount()), 0);
        // A replay started now must pass over the held record. If it did not, the server would get
        // the same branch twice and the count below would be 2.
        testing_support::runTask(OfflineSyncService::instance().syncPending());
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 1);
        QVERIFY(s.waitForMessages(before + 1));
        QCOMPARE(s.lastMessage(), kSaved);
        QCOMPARE(queue().size(), size_t(0));
        QCOMPARE(SubmissionsInFlight::instance().count(), 0);
    }

    // The main window closed while the record is sent: a send that fails (an error status, a
    // broken connection) leaves the record queued for the next start and the close goes on; a
    // refusal calls the close off, and the window is back with the message and the form as
    // it was typed.
    void closingTheWindowDuringTheSend_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("message");
        // The reply is delayed so that the window is closed while the record is still under way.
        const int later = close_cases::kReplyDelayMs;
        // With the window open, such a reply is shown as an error and nothing stays queued,
        // because the form keeps the record. Here the form is about to go, so the queue has to
        // keep it.
        QTest::newRow("status 500") << FakeReply::json({{"success", false}, {"message", "Hitilafu"}}, 500).after(later) << true
                                    << QString();
        QTest::newRow("refused") << FakeReply::json({{"status", "error"}, {"message", "Tawi lipo tayari"}}).after(later) << false
                                 << QStringLiteral("Kosa: Tawi lipo tayari");
        // The server may hold it: not queued to be sent again; the form keeps it and says so.
        QTest::newRow("connection broken") << FakeReply::drop().after(later) << false << kMayBeSaved;
    }
    void closingTheWindowDuringTheSend()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, queued);
        QFETCH(QString, message);
        // The close is handled by the main window, so the form is opened inside a real one and not
        // in the plain host.
        FormScreen s(reply, FormScreen::Host::MainWindow);
        s.fillValid();
        s.press(QStringLiteral("submitButton"));
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        QVERIFY(keptOpen);
        // A record has exactly one keeper afterwards: either it is queued and the window goes, or
        // the window stays and the form holds it.
        QCOMPARE(*keptOpen, !queued);
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 1);
        if (!queued) {
            QCOMPARE(s.lastMessage(), message);
            QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
            QCOMPARE(s.nav->currentPage(), s.page);
            QVERIFY(!s.nav->isProgressCoverShown());
            QCOMPARE(s.text(QStringLiteral("jinaTawiField")), QStringLiteral("NYIBUKO"));
            QCOMPARE(s.chosen(QStringLiteral("kandaField")), QStringLiteral("MBEYA"));
            // Nothing is under way any more: the next close ends at once.
            QVERIFY(s.window.close());
            QVERIFY(!s.mainWindow()->closingWindow());
        }
        const Json next = close_cases::queueAtTheNextStart();
        QCOMPARE(next.size(), size_t(queued ? 1 : 0));
        if (queued) {
            QCOMPARE(json::text(next[0]["body"]["jina_tawi"]), QStringLiteral("NYIBUKO"));
            // Being in the queue is not enough: the entry must also be complete enough for the
            // next start to send it to the same script.
            QVERIFY(close_cases::replayAtTheNextStart(s.servers.primary, QStringLiteral("hifadhi_tawi.php"),
                                                      FakeReply::json({{"status", "success"}})));
        }
    }

    // The record's send fails while the window closes, so it stays queued; another screen's
    // send then ends unkept and calls the close off. The window comes back on the form, which
    // says that its record is queued and holds it no more: a press sends no second copy, and
    // the server accepts the record once in all, from the replay.
    void aCloseCalledOffLeavesNoSecondCopyToSend()
    {
        // Declared before the screen, so it outlives the fake server whose handler below holds a
        // reference to it.
        int accepted = 0;
        FormScreen s(FakeReply::json({{"status", "success"}}), FormScreen::Host::MainWindow);
        s.servers.primary.route(QStringLiteral("hifadhi_tawi.php"), [&](const RecordedRequest&) {
            // The request being answered is already in the count, so 1 means the first post, which
            // fails with a delayed 500. The later ones are accepted and counted.
            if (s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")) == 1)
                return FakeReply::json({{"success", false}}, 500).after(close_cases::kReplyDelayMs);
            ++accepted;
            return FakeReply::json({{"status", "success"}});
        });
        s.fillValid();
        s.press(QStringLiteral("submitButton"));
        // Another screen's submission, still under way.
        std::optional<SubmissionsInFlight::Token> other(std::in_place, QStringLiteral("Sadaka"));
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        // Two submissions were under way. A count of 1 means that the form's own send has ended,
        // while the other token still holds up the close, with the window hidden.
        QVERIFY(waitUntil([&] { return SubmissionsInFlight::instance().count() == 1; }, 15000));
        QVERIFY(!s.mainWindow()->isVisible());
        // Has to come before the token is released. The request to stay open must be known when
        // the last submission ends, since that is the moment at which the close is either finished
        // or called off.
        SubmissionsInFlight::instance().keepWindowOpen();
        other.reset();
        QVERIFY(s.mainWindow()->isVisible());
        QCOMPARE(s.nav->currentPage(), s.page);
        QVERIFY(!s.nav->isProgressCoverShown());
        // Searches the whole list because this test does not fix how many messages appear or in
        // which order.
        QVERIFY(std::any_of(s.messages.begin(), s.messages.end(),
                            [](const ShownMessage& m) {
                                return m.text == QLatin1String("Server ilijibu kwa hitilafu (500). Taarifa za tawi zimehifadhiwa na zitatumwa auto baadaye.")
                                       && m.kind == SnackBar::Kind::Warning;
                            }));
        QCOMPARE(s.text(QStringLiteral("jinaTawiField")), QString());
        QCOMPARE(s.chosen(QStringLiteral("kandaField")), QString());

        // The form was emptied when its record went to the queue, so this press meets missing
        // fields: errors appear, no submission starts, and the queue still holds one entry.
        s.press(QStringLiteral("submitButton"));
        QVERIFY(!s.error(QStringLiteral("jinaTawiField")).isEmpty());
        QCOMPARE(SubmissionsInFlight::instance().count(), 0);
        QCOMPARE(queue().size(), size_t(1));
        testing_support::runTask(OfflineSyncService::instance().syncPending());
        // Two requests in all: the first post, answered with 500, and the replay. Only the second
        // was accepted, and its success emptied the queue.
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 2);
        QCOMPARE(accepted, 1);
        QCOMPARE(queue().size(), size_t(0));
    }

    void theCoverIsShownWhileTheRequestRuns()
    {
        FormScreen s(FakeReply::json({{"success", true}}).after(300));
        s.fillValid();
        s.press(QStringLiteral("submitButton"));
        QVERIFY(waitUntil([&] { return s.nav->isProgressCoverShown(); }));
        QVERIFY(s.waitForMessages(1));
        // Checked without waiting: by the time the message is there the cover must already be
        // gone, so that it does not hide the message.
        QVERIFY(!s.nav->isProgressCoverShown());
    }

    // In both themes the section headers, the certificate's status (without and with a
    // certificate) and the error lines stand out from the form: 4.5:1 at least.
    void textsStandOutInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void textsStandOutInBothThemes()
    {
        QFETCH(bool, dark);
        branch_tests::useTheme(dark);
        // The guard drops the theme even when a failed check returns early. It is declared before
        // the screen, so the form is destroyed first, while its theme is still in place.
        auto restore = qScopeGuard([] { branch_tests::dropTheme(); });
        FormScreen s;
        s.window.resize(1366, 768);
        // Submitting the empty form brings up the error lines, which have no text to measure
        // before that.
        s.press(QStringLiteral("submitButton"));
        QVERIFY(!s.error(QStringLiteral("jinaTawiField")).isEmpty());
        QWidget* card = s.find(QStringLiteral("taarifaZaTawiForm"));
        QList<QLabel*> labels = card->findChildren<QLabel*>(QStringLiteral("sectionHeader"));
        QCOMPARE(labels.size(), 5);
        labels << s.find<QLabel>(QStringLiteral("chetiStatus")) << s.find<QLabel>(QStringLiteral("jinaTawiFieldError"))
               << s.find<QLabel>(QStringLiteral("waliotubuFieldError"));
        // Runs twice on the same labels. The status label changes its text once a certificate is
        // attached, so the second run measures that state too. A failing QVERIFY2 leaves only the
        // lambda, but the test is still marked as failed.
        auto check = [&] {
            for (QLabel* label : std::as_const(labels)) {
                const double c = branch_tests::textContrast(label, card);
                QVERIFY2(c >= 4.5, qPrintable(QStringLiteral("\"%1\": %2:1").arg(label->text(), QString::number(c, 'f', 2))));
            }
        };
        check();
        s.attach(s.file(QStringLiteral("cheti.pdf"), 1000));
        QCOMPARE(s.text(QStringLiteral("chetiStatus")), QStringLiteral("Cheti kimewekwa"));
        check();
    }

    // Pressed by keys, the submit button is busy while the post runs, and has the focus again,
    // pressable, once it has ended (refused: the form keeps its contents).
    void theSubmitButtonIsBusyWhileThePostRuns()
    {
        FormScreen s(FakeReply::json({{"success", false}}).after(800));
        s.window.activateWindow();
        // A widget gets the keyboard focus only in an active window, so without this wait the
        // focus checks below would depend on the desktop.
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.fillValid();
        auto* button = s.find<QAbstractButton>(QStringLiteral("submitButton"));
        button->setFocus();
        QVERIFY(waitUntil([&] { return button->hasFocus(); }));
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("hifadhi_tawi.php"), 1));
        // The 800 ms reply delay leaves time for this check. Qt takes the focus away from a widget
        // that is disabled, so the form has to give it back itself once the post has ended.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->accessibleDescription(), QStringLiteral("busy"));
        QVERIFY(s.waitForMessages(1));
        // Waited for, not checked at once, because the message may appear a moment before the
        // button is enabled and focused again.
        QVERIFY(waitUntil([&] { return button->isEnabled() && button->hasFocus(); }));
        QCOMPARE(button->accessibleDescription(), QString());
        QCOMPARE(button->text(), QStringLiteral("Wasilisha Taarifa"));
    }

    // Enter in a field sends; a second Enter while the post waits for its slow reply sends
    // nothing more.
    void aSecondEnterWhileSendingIsIgnored()
    {
        FormScreen s(FakeReply::json({{"success", true}}).after(500));
        s.fillValid();
        auto* field = s.find<QLineEdit>(QStringLiteral("kandaNdogoField"));
        QTest::keyClick(field, Qt::Key_Return);
        // The first post must have reached the server before the second Enter; only then does the
        // key meet a submission that is under way.
        QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("hifadhi_tawi.php"), 1));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), kSaved);
        QCOMPARE(s.servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 1);
    }

    // Closed right after the press, the screen's record is still sent (online) or queued
    // (offline), and nothing is shown.
    void aClosedScreenStillSendsItsRecord_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("online") << true;
        QTest::newRow("offline") << false;
    }
    void aClosedScreenStillSendsItsRecord()
    {
        QFETCH(bool, online);
        FormScreen s(FakeReply::json({{"success", true}}).after(200));
        s.servers.connectivity.setOnline(online);
        // A certificate is attached so that the test also covers reading the file and sending it
        // along when the page is already gone.
        s.attach(s.file(QStringLiteral("cheti.pdf"), 10));
        s.fillValid();
        s.press(QStringLiteral("submitButton"));
        // Deleted directly after the press, before any reply. The submission therefore has to own
        // what it needs and must not reach back into the page or its fields.
        delete s.page;
        s.page = nullptr;
        if (online) {
            QVERIFY(s.servers.primary.waitForRequestsTo(QStringLiteral("hifadhi_tawi.php"), 1));
            QCOMPARE(json::text(s.sent()["jina_tawi"]), QStringLiteral("NYIBUKO"));
            QCOMPARE(json::text(s.sent()["cheti_name"]), QStringLiteral("cheti.pdf"));
        } else {
            QVERIFY(waitUntil([&] { return queue().size() == 1; }));
            QCOMPARE(json::text(queue()[0]["body"]["jina_tawi"]), QStringLiteral("NYIBUKO"));
            QCOMPARE(json::text(queue()[0]["body"]["cheti_name"]), QStringLiteral("cheti.pdf"));
        }
        // Nothing is shown when the reply has come and the submission has ended.
        QVERIFY(waitUntil([&] { return SubmissionsInFlight::instance().count() == 0; }));
        QVERIFY(s.messages.isEmpty());
    }

    void offlineTheRecordIsQueuedInItsLayout()
    {
        FormScreen s;
        s.servers.connectivity.setOnline(false);
        const QString path = s.file(QStringLiteral("cheti.png"), 10);
        s.attach(path);
        s.fillValid();
        QVERIFY(s.submitAndWait());
        QCOMPARE(s.lastMessage(), kOffline);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Warning);
        // Looks at all requests to this server, not only those to the script: offline, the form
        // must not even try to send.
        QCOMPARE(s.servers.primary.requests().size(), 0);
        const Json q = queue();
        QCOMPARE(q.size(), size_t(1));
        // entry and body are references into q, a copy of the queue taken here. They keep showing
        // the first record after the second press, so q must live to the end of the test.
        const Json& entry = q[0];
        QStringList keys;
        for (auto it = entry.begin(); it != entry.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"kind", "endpoint", "method", "headers", "body", "type", "created_at"}));
        QCOMPARE(json::text(entry["kind"]), QStringLiteral("json"));
        // The entry holds the full address and not just the script name, so the replay can send it
        // without knowing the form.
        QCOMPARE(json::text(entry["endpoint"]), s.servers.primary.url(QStringLiteral("hifadhi_tawi.php")));
        QCOMPARE(json::text(entry["method"]), QStringLiteral("POST"));
        QCOMPARE(json::dump(entry["headers"]), QStringLiteral("{\"Content-Type\":\"application/json\"}"));
        QCOMPARE(json::text(entry["type"]), QStringLiteral("taarifa_tawi"));
        const Json& body = entry["body"];
        QStringList bodyKeys;
        for (auto it = body.begin(); it != body.end(); ++it)
            bodyKeys << QString::fromStdString(it.key());
        // The twenty keys of the record in their order, then the two of the certificate. The
        // layout matches a direct post, so the server reads a replayed record in the same way.
        QCOMPARE(bodyKeys, (QStringList{"jina_tawi", "nchi", "mkoa", "wilaya", "kata", "mtaa", "alama_karibu", "namba_kitalu",
                                        "namba_kiwanja", "namba_nyumba", "mwaka_kuanza_faragha", "umiliki_nyumba",
                                        "wanajumuia_waliotubu", "aina_msimamizi_faragha", "jina_kuhani", "namba_kuhani",
                                        "jina_kuhani_wa_pili", "namba_kuhani_wa_pili", "kanda", "kanda_ndogo",
                                        "cheti_base64", "cheti_name"}));
        // Numbers such as the year and the count of members are strings too; a value queued with
        // another type would differ from what a direct post sends.
        for (auto it = body.begin(); it != body.end(); ++it)
            QVERIFY2(it->is_string(), it.key().c_str());
        // The queue holds the file's bytes and not its path, so the record can be sent later even
        // if the file has gone. Ten bytes give 16 base64 characters.
        QCOMPARE(json::text(body["cheti_base64"]), QString::fromLatin1(QByteArray(10, 'x').toBase64()));
        QCOMPARE(json::text(body["cheti_name"]), QStringLiteral("cheti.png"));
        // The form keeps its contents: a second press queues a second, identical record.
        QCOMPARE(s.text(QStringLiteral("jinaTawiField")), QStringLiteral("NYIBUKO"));
        QCOMPARE(s.text(QStringLiteral("chetiStatus")), QStringLiteral("Cheti kimewekwa"));
        QVERIFY(s.submitAndWait());
        const Json again = queue();
        QCOMPARE(again.size(), size_t(2));
        QCOMPARE(json::dump(again[1]["body"]), json::dump(body));
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the moc file included below has to stay
// at the end, after the full class definition.
KELMO_TEST(TaarifaZaTawiTest)
#include "tst_taarifa_za_tawi.moc"

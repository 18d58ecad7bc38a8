// The member record as registration builds it, the same-member test, the choice lists and the
// service-title picker.
#include "core/choice_lists.h"
#include "core/offline_sync_service.h"
#include "members/member_record.h"
#include "members/service_title_picker.h"
#include "support/app_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

// QTest::addColumn<Json> and QFETCH(Json) carry table values through Qt's metatype system, and
// this declaration makes Json known to it.
Q_DECLARE_METATYPE(Json)

namespace {
// Starts from Json::object(), so an empty field list gives {} and not null. A key given twice
// keeps its last value, because the fields are assigned in turn.
Json row(std::initializer_list<std::pair<const char*, Json>> fields)
{
    Json o = Json::object();
    for (const auto& [k, v] : fields)
        o[k] = v;
    return o;
}

// Shared between a test and the coroutine that waits for the picker. A result without a value
// means "cancelled" once the picker has ended, but it also looks like that while the picker is
// open, so done must be read first.
struct PickerRun {
    bool done = false;
    std::optional<QStringList> result;
};

// Starts the picker and returns while it is still open. QCoro runs a task at once up to its first
// real wait, so the callers look for the dialog right after this call; they then press a button
// and wait for done. The shared pointer keeps the run alive for whichever of the two sides ends
// last.
std::shared_ptr<PickerRun> startPicker(Navigator* nav, QStringList chosen)
{
    auto run = std::make_shared<PickerRun>();
    // The lambda captures nothing on purpose. Parameters are copied into the coroutine's frame,
    // while captures would live in the closure, a temporary that is gone at the end of this
    // statement, long before the picker is answered.
    [](Navigator* n, QStringList c, std::shared_ptr<PickerRun> r) -> QCoro::Task<void> {
        // The result is stored before done is set, so a test that sees done can read a finished
        // result.
        r->result = co_await service_title_picker::show(n, c);
        r->done = true;
    }(nav, std::move(chosen), run);
    return run;
}
} // namespace

class MemberRecordTest : public QObject {
    Q_OBJECT
private slots:
    // The rows pin three ways to match: equal nida, equal first and last name with equal dob, or
    // equal phone with equal dob. An empty value never counts as equal, so two empty nida fields
    // or two empty dates match nobody.
    void sameMember_data()
    {
        QTest::addColumn<Json>("newRecord");
        QTest::addColumn<Json>("other");
        QTest::addColumn<bool>("same");

        QTest::newRow("nida equal after trim and case")
            << row({{"nida", "1990abc "}, {"phone", "N/A"}}) << row({{"nida", "1990ABC"}}) << true;
        QTest::newRow("both nida empty") << row({{"nida", ""}, {"phone", "N/A"}}) << row({{"nida", ""}}) << false;
        QTest::newRow("new nida empty, other has one")
            << row({{"nida", ""}, {"phone", "N/A"}}) << row({{"nida", "X1"}}) << false;
        QTest::newRow("names and dob")
            << row({{"firstname", "Anna"}, {"lastname", "Moshi"}, {"dob", "2000-01-05"}, {"phone", "N/A"}})
            << row({{"firstname", " ANNA"}, {"lastname", "moshi"}, {"dob", "2000-01-05"}}) << true;
        QTest::newRow("names without dob never match")
            << row({{"firstname", "ANNA"}, {"lastname", "MOSHI"}, {"dob", ""}, {"phone", "N/A"}})
            << row({{"firstname", "ANNA"}, {"lastname", "MOSHI"}, {"dob", ""}}) << false;
        QTest::newRow("names with other dob")
            << row({{"firstname", "ANNA"}, {"lastname", "MOSHI"}, {"dob", "2000-01-05"}})
            << row({{"firstname", "ANNA"}, {"lastname", "MOSHI"}, {"dob", "2000-01-06"}}) << false;
        // Trimming touches the ends only: "ANNA  MARIA" with two blanks inside stays different
        // from "ANNA MARIA", even with the same last name and dob.
        QTest::newRow("inner blanks are not cleaned")
            << row({{"firstname", "ANNA  MARIA"}, {"lastname", "MOSHI"}, {"dob", "2000-01-05"}})
            << row({{"firstname", "ANNA MARIA"}, {"lastname", "MOSHI"}, {"dob", "2000-01-05"}}) << false;
        QTest::newRow("phone and dob")
            << row({{"phone", "0712000111"}, {"dob", "1999-09-09"}})
            << row({{"phone", "0712000111"}, {"dob", "1999-09-09"}}) << true;
        // A server may send the phone as a number. 255712000111 is beyond 32 bits (at most
        // 4294967295), so it has to reach the text comparison through a wider integer or the
        // digits would change.
        QTest::newRow("phone stored as a JSON number")
            << row({{"phone", "255712000111"}, {"dob", "1999-09-09"}})
            << row({{"phone", 255712000111LL}, {"dob", "1999-09-09"}}) << true;
        QTest::newRow("phone N/A in any case never matches")
            << row({{"phone", "n/a"}, {"dob", "1999-09-09"}}) << row({{"phone", "N/A"}, {"dob", "1999-09-09"}}) << false;
        QTest::newRow("phone without dob")
            << row({{"phone", "0712"}, {"dob", ""}}) << row({{"phone", "0712"}, {"dob", ""}}) << false;
        QTest::newRow("number nida against text nida")
            << row({{"nida", "19900101"}}) << row({{"nida", 19900101}}) << true;
        // Keys that are absent count as empty values, so comparing with {} gives false and does
        // not fail.
        QTest::newRow("other row lacks every key") << row({{"nida", "A"}, {"phone", "1"}, {"dob", "2000-01-01"}})
                                                   << Json::object() << false;
    }
    // Asks the question twice for each row: directly, and through the offline queue with the other
    // record stored as a queued registration. Both answers must equal the table's.
    void sameMember()
    {
        QFETCH(Json, newRecord);
        QFETCH(Json, other);
        QFETCH(bool, same);
        QCOMPARE(member_record::isSameMember(newRecord, other), same);

        // The offline queue's test of queued registrations gives the same answer: one routine.
        testing_support::resetApplicationState();
        // The queue was emptied just before, so the record added here is the only one that can
        // match. An entry left by an earlier row could turn an expected false into true.
        OfflineSyncService& queue = OfflineSyncService::instance();
        testing_support::runTask(queue.enqueueJsonPost(other, QStringLiteral("http://127.0.0.1:9/register_member.php"),
                                                       QStringLiteral("registration")));
        QCOMPARE(testing_support::runTask(queue.hasPendingRegistrationDuplicate(newRecord)), same);
        testing_support::resetApplicationState();
    }

    // Pins the shape of the record: which keys, in which order, with which JSON type, and what
    // stands in for answers that were not given.
    void recordKeysInOrderWithTheirTypes()
    {
        member_record::RegistrationValues v;
        v.firstname = "  JOHN ";
        v.lastname = "DOE";
        v.ageText = " 25 ";
        v.kelmoRoles = {"Kuhani", "Mlezi"};
        // The length is passed explicitly, so exactly these four bytes are encoded. In base64 the
        // first three, 89 50 4E, give "iVBO" and the last, 47, gives "Rw==", which is the text
        // expected below.
        v.profilePicture = QByteArray("\x89PNG", 4);
        // The id is text and the name has blanks around it, so the checks below show that "12"
        // becomes the number 12 and that the name is trimmed.
        const Json user = {{"id", "12"}, {"name", " Admin One "}, {"email", "a@b.c"}};
        const Json r = member_record::forRegistration(v, user);

        // The keys are collected in the record's own order and lists compare by position, so a key
        // that is moved, added or dropped fails here even when the values are right.
        QStringList keys;
        for (auto it = r.begin(); it != r.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, member_record::registrationKeys());
        QCOMPARE(keys.size(), 41);
        // Of the 41 keys two must be integers and one null, which leaves 38 that must be text,
        // empty text included. The key is the failure message, so a wrong type names its field.
        for (const QString& k : keys) {
            const Json& value = r[k.toStdString()];
            if (k == "age" || k == "registered_by_user_id")
                QVERIFY2(value.is_number_integer(), qPrintable(k));
            else if (k == "face_embedding")
                QVERIFY(value.is_null());
            else
                QVERIFY2(value.is_string(), qPrintable(k));
        }
        QCOMPARE(r["firstname"], Json("JOHN"));
        QCOMPARE(r["age"], Json(25));
        // The test gives no phone, nationality, disability or orphan answer, so this and the next
        // three lines pin the values a registration gets for them.
        QCOMPARE(r["phone"], Json("N/A"));
        QCOMPARE(r["nationality"], Json("Tanzania"));
        QCOMPARE(r["has_disability"], Json("Hapana"));
        QCOMPARE(r["is_orphan"], Json("Hapana"));
        QCOMPARE(r["kelmo_role"], Json("Kuhani, Mlezi"));
        QCOMPARE(r["profile_pic_base64"], Json("iVBORw=="));
        QCOMPARE(r["registered_by_user_id"], Json(12));
        QCOMPARE(r["registered_by_name"], Json("Admin One"));
    }

    // Pins how one answer decides over another: a "Hapana" empties the detail that belongs to it,
    // and the nationality selects which pair of region and district is used.
    void recordRules()
    {
        member_record::RegistrationValues v;
        v.ageText = "abc";
        v.hasDisability = "Hapana";
        v.disabilityType = "Macho";
        v.isOrphan = "Hapana";
        v.orphanType = "Mzazi mmoja";
        v.repentance = "Hapana";
        v.repentanceYear = "2001";
        v.nationality = "Kenya";
        v.region = "ARUSHA";
        v.foreignRegion = " NAIROBI ";
        v.foreignDistrict = "WESTLANDS";
        // An id that is not a number becomes 0, and a user without an email gives empty text.
        Json r = member_record::forRegistration(v, Json{{"id", "x"}});
        QCOMPARE(r["age"], Json(0));
        QCOMPARE(r["disability_type"], Json(""));
        QCOMPARE(r["orphan_type"], Json(""));
        QCOMPARE(r["repentance_year"], Json(""));
        // With "Kenya" the foreign pair wins over the region "ARUSHA" that is also set, and "
        // NAIROBI " loses its blanks.
        QCOMPARE(r["region"], Json("NAIROBI"));
        QCOMPARE(r["district"], Json("WESTLANDS"));
        QCOMPARE(r["registered_by_user_id"], Json(0));
        QCOMPARE(r["registered_by_email"], Json(""));

        // The same values are used again with two answers changed. The orphan type was left out of
        // the first record but not erased from v, so "Ndiyo" brings it back, and "Tanzania"
        // selects ARUSHA although the foreign fields are still filled.
        v.isOrphan = "Ndiyo";
        v.nationality = "Tanzania";
        v.district = "ARUMERU";
        r = member_record::forRegistration(v, Json::object());
        QCOMPARE(r["orphan_type"], Json("Mzazi mmoja"));
        QCOMPARE(r["region"], Json("ARUSHA"));
        QCOMPARE(r["district"], Json("ARUMERU"));
    }

    void choiceLists()
    {
        QCOMPARE(choice_lists::nationalities().size(), 13);
        QCOMPARE(choice_lists::educationLevels().size(), 9);
        QCOMPARE(choice_lists::disabilityTypes().size(), 5);
        QCOMPARE(choice_lists::denominations().size(), 14);
        QCOMPARE(choice_lists::serviceTitles().size(), 23);
        const auto& table = choice_lists::regionDistrictTable();
        QCOMPARE(table.size(), 26);
        int districts = 0;
        // The size limits per region and the total of 172 work together: a district lost from one
        // region and added to another keeps the total, and a region left nearly empty fails the
        // lower limit of 4.
        for (const auto& [region, list] : table) {
            QVERIFY2(list.size() >= 4 && list.size() <= 10, qPrintable(region));
            districts += list.size();
        }
        QCOMPARE(districts, 172);
        const QStringList regions = choice_lists::regionChoices();
        QCOMPARE(regions.first(), QString("ARUSHA"));
        QCOMPARE(regions.last(), QString("TANGA"));
        QStringList stored;
        for (const auto& entry : table)
            stored << entry.first;
        // The choices must follow the table's own order; they are compared by position.
        QCOMPARE(regions, stored);
        QCOMPARE(choice_lists::districtChoices("DAR ES SALAAM").last(), QString("KIGAMBONI"));
        QCOMPARE(choice_lists::districtChoices("SONGWE").first(), QString("SONGWE"));
        // The lookup is case-sensitive: "Arusha" finds nothing where the table has "ARUSHA", and
        // the answer is an empty list.
        QVERIFY(choice_lists::districtChoices("Arusha").isEmpty());
        QCOMPARE(choice_lists::zoneScopeChoices().first(), QString("ZOTE"));
        QCOMPARE(choice_lists::zoneScopeChoices().last(), QString("BILA KANDA"));
        QCOMPARE(choice_lists::noZoneThenZones().value(1), QString("MBEYA"));
        QCOMPARE(choice_lists::zonesThenNoZone().size(), 9);
    }

    // A search hides titles without unticking them, so OK returns what was chosen before the
    // search together with what was ticked during it.
    void pickerSearchKeepsHiddenTicksAndOrder()
    {
        QWidget window;
        auto* nav = new Navigator(&window);
        nav->resize(1200, 900);
        window.resize(1200, 900);
        window.show();
        auto run = startPicker(nav, {"Nabii"});
        auto* dialog = nav->findChild<QWidget*>("serviceTitlePicker");
        QVERIFY(dialog);
        auto* search = dialog->findChild<QLineEdit*>("serviceTitleSearch");
        QTest::keyClicks(search, "katibu");
        int shown = 0;
        // isVisible() is true only when the parents are visible too, so this count depends on the
        // window having been shown above.
        for (auto* box : dialog->findChildren<QCheckBox*>())
            shown += box->isVisible() ? 1 : 0;
        QCOMPARE(shown, 5);
        QVERIFY(!dialog->findChild<QLabel*>("serviceTitleEmpty")->isVisible());
        // "Katibu wa Kanda" is entry 9; "Nabii" is hidden by the search and stays chosen.
        auto* katibu = dialog->findChild<QCheckBox*>("serviceTitleOption9");
        QCOMPARE(katibu->text(), QString("Katibu wa Kanda"));
        katibu->click();
        search->clear();
        QTest::keyClicks(search, "zzz");
        QVERIFY(dialog->findChild<QLabel*>("serviceTitleEmpty")->isVisible());
        // OK is pressed while the search "zzz" hides every title. Both titles must still be
        // returned, so the result cannot be built from the visible boxes.
        dialog->findChild<QPushButton*>("serviceTitleOk")->click();
        QVERIFY(testing_support::waitUntil([&] { return run->done; }));
        QCOMPARE(run->result, std::optional<QStringList>(QStringList{"Nabii", "Katibu wa Kanda"}));
    }

    // Cancel and Clear must stay distinct: Cancel gives no value, so the caller keeps what it had,
    // and Clear gives an empty list.
    void pickerCancelAndClear()
    {
        QWidget window;
        auto* nav = new Navigator(&window);
        nav->resize(1200, 900);
        window.show();

        auto run = startPicker(nav, {"Mlezi"});
        auto* dialog = nav->findChild<QWidget*>("serviceTitlePicker");
        dialog->findChild<QCheckBox*>("serviceTitleOption0")->click();  // clears "Mlezi"
        dialog->findChild<QCheckBox*>("serviceTitleOption2")->click();
        dialog->findChild<QPushButton*>("serviceTitleCancel")->click();
        QVERIFY(testing_support::waitUntil([&] { return run->done; }));
        QVERIFY(!run->result.has_value());

        // Waits until the first dialog is destroyed. Both dialogs have the same object name, so
        // findChild could otherwise return the old one for the second run.
        QTRY_VERIFY(!nav->findChild<QWidget*>("serviceTitlePicker"));
        run = startPicker(nav, {"Mlezi", "Kuhani"});
        dialog = nav->findChild<QWidget*>("serviceTitlePicker");
        QVERIFY(dialog->findChild<QCheckBox*>("serviceTitleOption2")->isChecked());
        // Clear ends the picker by itself; no press on OK follows.
        dialog->findChild<QPushButton*>("serviceTitleClear")->click();
        QVERIFY(testing_support::waitUntil([&] { return run->done; }));
        QCOMPARE(run->result, std::optional<QStringList>(QStringList{}));
    }
};

KELMO_TEST(MemberRecordTest)
#include "tst_member_record.moc"

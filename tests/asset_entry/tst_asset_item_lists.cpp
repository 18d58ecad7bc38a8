// The item lists of "Nyingi" at every level: each save button's tests and messages, the item
// it appends (keys in order, values trimmed), the fields it clears, the counters, the mode
// check before a submission, and the reset after one.
#include "asset_entry_fixture.h"
#include "support/test_registry.h"

using namespace asset_test;
using testing_support::waitUntil;

namespace {

// Drives the item lists through the form's own buttons and checks them where they come out, in the
// request received by the primary server. A save test opens a window at one level, puts one block
// in "Nyingi", presses save with something missing, then with everything there, submits, and
// parses the list from the newest request. That request is taken without testing that there is
// one, so a submission must have ended first. The later tests cover the order of the mode checks
// and how long saved items live.
Json sentList(AssetWindow& s, const char* key)
{
    const RecordedRequest r = s.servers.primary.requestsTo(s.script()).last();
    return json::parse(part(r, QString::fromLatin1(key)));
}

// Walks the object in its own order, and comparing string lists depends on order, so a check
// against the rules' keys fails on two swapped keys as well as on a missing or an extra one.
QStringList keysOf(const Json& object)
{
    QStringList out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

} // namespace

class AssetItemListsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row, not just once per test method, so one level's row
    // does not start from what another left behind.
    void init() { testing_support::resetApplicationState(); }

    void fixedItemSave_data() { levelRows(); }
    void fixedItemSave()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        // The three modes stand for the fixed, the movable and the livestock block, in that order.
        s.setModes("Nyingi", "Hakuna", "Hakuna");
        // Every text is tested, trimmed: blanks count as empty.
        s.fillFixed();
        s.type("kitongoji", "   ");
        s.press("saveFixedItem");
        QCOMPARE(s.lastMessage(), QStringLiteral("Jaza taarifa zote za mali zisizohamishika kwanza."));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Warning);
        QCOMPARE(s.label("saveFixedItemCounter"), QStringLiteral("Zilizohifadhiwa: 0"));
        QCOMPARE(s.value("kata"), QStringLiteral("Iyela")); // a refused save changes nothing
        // The blanks around the text are for the check on the sent item, where "Kitongoji A" has
        // to come out without them.
        s.type("kitongoji", " Kitongoji A ");
        s.choose("inatambulika", "Ndio");
        // Index -1 leaves the combo box with no choice. The texts are complete by now and the
        // other choice is made, so a single missing choice is enough for a refusal, with a message
        // of its own.
        s.combo("hali_usajili")->setCurrentIndex(-1);
        s.press("saveFixedItem");
        QCOMPARE(s.lastMessage(), QStringLiteral("Chagua Inatambulika na Hali ya Usajili kwanza."));
        s.choose("hali_usajili", "Haijasajiliwa");
        const QByteArray photo("first-photo");
        s.pickPhoto(s.makeFile("kiwanja.jpg", photo));
        s.press("saveFixedItem");
        QCOMPARE(s.label("saveFixedItemCounter"), QStringLiteral("Zilizohifadhiwa: 1"));
        // Cleared in the same step: every fixed text, the choices and the photo.
        for (const QString& key : s.rules().fixedItemKeys)
            if (s.rules().controllerKeys.contains(key))
                QVERIFY2(s.value(key).isEmpty(), qPrintable(key));
        // The loop above skips the item keys that are not typed texts; the two choices and the
        // photo are among those, so they are checked one by one here.
        QCOMPARE(s.value("inatambulika"), QString());
        QCOMPARE(s.value("hali_usajili"), QString());
        QCOMPARE(s.label("locationImageName"), QStringLiteral("Hakuna picha ya eneo iliyochaguliwa"));
        // The list of districts to choose from is emptied too, not just the district chosen.
        QCOMPARE(s.options("wilaya"), QStringList());

        // A second item without a photo, and without a GPS capture it cannot be saved.
        s.fillFixed("-2");
        // Read-only for the user: the test clears them as a new item without a capture has them.
        s.line("gps_location")->setText(QString());
        // The coordinate and the place count among the required texts, so clearing them brings the
        // same message as the blank text did earlier.
        s.line("mahali_mali_ilipo")->setText(QString());
        s.press("saveFixedItem");
        QCOMPARE(s.lastMessage(), QStringLiteral("Jaza taarifa zote za mali zisizohamishika kwanza."));
        // Nothing else changes between the refused press and the next one, so the capture alone is
        // what completes the item.
        QVERIFY(s.captureGps());
        s.press("saveFixedItem");
        QCOMPARE(s.label("saveFixedItemCounter"), QStringLiteral("Zilizohifadhiwa: 2"));

        s.setModes("Nyingi", "Hakuna", "Hakuna");
        QVERIFY(s.submit());
        const Json items = sentList(s, "mali_zisizohamishika_json");
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(keysOf(items[0]), s.rules().fixedItemKeys);
        // Counted apart from the rules: a key dropped from both the rules' list and the item would
        // pass the comparison above and fail here.
        QCOMPARE(keysOf(items[0]).size(), level == Level::Kitaifa ? 15 : 14);
        QCOMPARE(json::text(items[0]["kitongoji"]), QStringLiteral("Kitongoji A"));
        QCOMPARE(json::text(items[0]["inatambulika"]), QStringLiteral("Ndio"));
        QCOMPARE(json::text(items[0]["hali_usajili"]), QStringLiteral("Haijasajiliwa"));
        QCOMPARE(json::text(items[0]["gps_location"]), QStringLiteral("-6.800000, 39.283300"));
        QCOMPARE(json::text(items[0]["picha_eneo_mali_base64"]), QString::fromLatin1(photo.toBase64()));
        QCOMPARE(json::text(items[0]["picha_eneo_mali_name"]), QStringLiteral("kiwanja.jpg"));
        // An item without a photo still has both photo keys. The data is empty, while the name is
        // the placeholder text that the label shows.
        QCOMPARE(json::text(items[1]["picha_eneo_mali_base64"]), QString());
        QCOMPARE(json::text(items[1]["picha_eneo_mali_name"]), QStringLiteral("Hakuna picha ya eneo iliyochaguliwa"));
        // The "-2" given to fillFixed ends up in the owner's text and marks this as the second
        // item saved; the national "nchi" reads "Tanzania" without it.
        if (level == Level::Kitaifa)
            QCOMPARE(json::text(items[1]["nchi"]), QStringLiteral("Tanzania"));
        else
            QCOMPARE(json::text(items[1][s.ownerKey().toStdString()]), QStringLiteral("Mwanjelwa-2"));
    }

    // A photo that can no longer be read stops the save without a word.
    void fixedSaveWithVanishedPhoto()
    {
        AssetWindow s(Level::Kanda);
        s.setModes("Nyingi", "Hakuna", "Hakuna");
        s.fillFixed();
        const QString path = s.makeFile("gone.jpg", QByteArray("photo"));
        s.pickPhoto(path);
        // The photo was accepted while its file existed. Removing the file now moves the failure
        // to the save, which has to read the bytes to put them in the item.
        QFile::remove(path);
        // Counted after the photo is picked, so that a message from the save itself is the one
        // thing that could raise it.
        const int before = int(s.messages.size());
        s.press("saveFixedItem");
        QCOMPARE(int(s.messages.size()), before);
        QCOMPARE(s.label("saveFixedItemCounter"), QStringLiteral("Zilizohifadhiwa: 0"));
        // The form keeps its texts, so the user can pick another photo and save again without
        // retyping.
        QCOMPARE(s.value("kata"), QStringLiteral("Iyela"));
    }

    // The messages are part of the data because the branch level's have no full stop. The list
    // `six` holds seven keys, six typed texts and then "ulinzi"; the national item has six, with
    // one name text in place of two.
    void movableItemSave_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<QString>("incomplete");
        QTest::addColumn<QString>("noSecurity");
        QTest::addColumn<QStringList>("keys");
        const QStringList six{"jina_mali_hamishika", "jina_usajili", "namba_usajili", "aina", "muundo", "thamani_gharama", "ulinzi"};
        QTest::newRow("tawi") << Level::Tawi << "Jaza taarifa zote za mali inayohamishika kwanza"
                              << "Chagua angalau hali moja ya usalama" << six;
        QTest::newRow("kanda ndogo") << Level::KandaNdogo << "Jaza taarifa zote za mali inayohamishika kwanza."
                                     << "Chagua angalau hali moja ya usalama." << six;
        QTest::newRow("kanda") << Level::Kanda << "Jaza taarifa zote za mali inayohamishika kwanza."
                               << "Chagua angalau hali moja ya usalama." << six;
        QTest::newRow("kitaifa") << Level::Kitaifa << "Jaza taarifa zote za mali inayohamishika kwanza."
                                 << "Chagua angalau hali moja ya usalama."
                                 << QStringList{"jina_la_usajili_hamishika", "namba_usajili", "aina", "muundo", "thamani_gharama", "ulinzi"};
    }
    void movableItemSave()
    {
        QFETCH(Level, level);
        QFETCH(QString, incomplete);
        QFETCH(QString, noSecurity);
        QFETCH(QStringList, keys);
        AssetWindow s(level);
        s.setModes("Hakuna", "Nyingi", "Hakuna");
        s.fillMovable();
        // A lone blank makes the item incomplete, as these texts are tested trimmed too.
        s.type("muundo", " ");
        s.press("saveMovableItem");
        QCOMPARE(s.lastMessage(), incomplete);
        s.type("muundo", " Hilux ");
        // fillMovable leaves "GPS" ticked. Unticking it while all texts are filled leaves the
        // security options as the one reason to refuse.
        s.tick("GPS", false);
        s.press("saveMovableItem");
        QCOMPARE(s.lastMessage(), noSecurity);
        QCOMPARE(s.label("saveMovableItemCounter"), QStringLiteral("Zilizohifadhiwa: 0"));
        // All options ticked in another order still go out in the options' order.
        for (const QString& option : QStringList(s.rules().ulinziOptions.rbegin(), s.rules().ulinziOptions.rend()))
            s.tick(option);
        s.press("saveMovableItem");
        QCOMPARE(s.label("saveMovableItemCounter"), QStringLiteral("Zilizohifadhiwa: 1"));
        QCOMPARE(s.value("muundo"), QString());
        // The tick boxes are found by the option's key with "Field" added; all were ticked for the
        // saved item, so each of them has to be cleared.
        for (const QString& key : s.rules().ulinziKeys)
            QVERIFY(!s.find<QCheckBox>(key + "Field")->isChecked());
        // The block's fields are empty after the save and the form still goes out: in "Nyingi" the
        // saved item satisfies the check, not the fields.
        QVERIFY(s.submit());
        const Json items = sentList(s, "mali_hamishika_json");
        QCOMPARE(keysOf(items[0]), keys);
        QCOMPARE(json::text(items[0]["muundo"]), QStringLiteral("Hilux"));
        QCOMPARE(json::text(items[0]["ulinzi"]), s.rules().ulinziOptions.join(", "));
        // The security options are sent as a field too, whatever the mode: none ticked now.
        QCOMPARE(part(s.servers.primary.requestsTo(s.script()).last(), "ulinzi"), QString());
    }

    // At the national level the place is required as well, and its one message covers all the
    // livestock fields; the other levels ask for kind and number.
    void livestockItemSave_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<QString>("incomplete");
        QTest::addColumn<bool>("placeRequired");
        QTest::newRow("tawi") << Level::Tawi << "Jaza aina na idadi ya mfugo kwanza" << false;
        QTest::newRow("kanda ndogo") << Level::KandaNdogo << "Jaza aina na idadi ya mfugo kwanza." << false;
        QTest::newRow("kanda") << Level::Kanda << "Jaza aina na idadi ya mfugo kwanza." << false;
        QTest::newRow("kitaifa") << Level::Kitaifa << "Jaza taarifa zote za mfugo kwanza." << true;
    }
    void livestockItemSave()
    {
        QFETCH(Level, level);
        QFETCH(QString, incomplete);
        QFETCH(bool, placeRequired);
        AssetWindow s(level);
        s.setModes("Hakuna", "Hakuna", "Nyingi");
        s.type("aina_mfugo", "Mbuzi");
        s.press("saveLivestockItem");
        QCOMPARE(s.lastMessage(), incomplete);
        s.type("idadi_mfugo", " kumi na mbili "); // not a number: kept as typed, trimmed
        // Three levels save without a message, so the count has to stay as it is after the refusal
        // above.
        const int before = int(s.messages.size());
        s.press("saveLivestockItem");
        // The national form refuses a second time because the place is still empty, and saves on
        // the third press. Elsewhere the item is already in, and another press would meet cleared
        // fields.
        if (placeRequired) {
            QCOMPARE(s.lastMessage(), incomplete);
            s.type("mahali_mfugo", "Zizi");
            s.press("saveLivestockItem");
        } else {
            QCOMPARE(int(s.messages.size()), before);
        }
        QCOMPARE(s.label("saveLivestockItemCounter"), QStringLiteral("Mifugo: 1"));
        QCOMPARE(s.value("aina_mfugo"), QString());
        QVERIFY(s.submit());
        const Json items = sentList(s, "mifugo_json");
        // The place is a key of the item at every level, also where it was left empty.
        QCOMPARE(keysOf(items[0]), (QStringList{"aina_mfugo", "idadi_mfugo", "mahali_mfugo"}));
        QCOMPARE(json::text(items[0]["idadi_mfugo"]), QStringLiteral("kumi na mbili"));
    }

    // An empty mode means that the block's choice is left unmade, and an empty message means that
    // the form goes out. In the row "fixed first" all three blocks lack an item and the fixed one
    // is reported; "movable" takes that block out and the next in order is reported.
    void modeCheck_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QString>("message");
        for (Level level : asset_entry::allLevels()) {
            const QString n = levelName(level) + QStringLiteral(": ");
            QTest::newRow(qPrintable(n + "a mode unset")) << level << QStringList{"Hakuna", "", "Hakuna"}
                                                          << "Chagua hali ya Mali na Mifugo (Hakuna/Moja/Nyingi).";
            QTest::newRow(qPrintable(n + "fixed first")) << level << QStringList{"Nyingi", "Nyingi", "Nyingi"}
                                                         << "Hifadhi angalau mali moja zisizohamishika kwanza.";
            QTest::newRow(qPrintable(n + "movable")) << level << QStringList{"Hakuna", "Nyingi", "Nyingi"}
                                                     << "Hifadhi angalau mali moja inayohamishika kwanza.";
            // "Moja" is chosen for the fixed block with none of its fields filled. The livestock
            // message still comes, which shows that the missing item is found before those fields
            // are validated.
            QTest::newRow(qPrintable(n + "livestock")) << level << QStringList{"Moja", "Hakuna", "Nyingi"}
                                                       << "Hifadhi angalau rekodi moja ya mifugo kwanza.";
            QTest::newRow(qPrintable(n + "all Hakuna passes")) << level << QStringList{"Hakuna", "Hakuna", "Hakuna"} << "";
        }
    }
    void modeCheck()
    {
        QFETCH(Level, level);
        QFETCH(QStringList, modes);
        QFETCH(QString, message);
        AssetWindow s(level);
        const QStringList keys{"maliZisizohamishikaMode", "maliHamishikaMode", "mifugoMode"};
        // An unset mode is skipped and not chosen as an empty text, so the block stays as the form
        // opened.
        for (int i = 0; i < 3; ++i)
            if (!modes[i].isEmpty())
                s.choose(keys[i], modes[i]);
        const int before = int(s.messages.size());
        s.find<QPushButton>("submitButton")->click();
        if (message.isEmpty()) {
            // The request is counted after the closing message; straight after the click it might
            // not have arrived yet.
            QVERIFY(s.waitForMessages(before + 1));
            QCOMPARE(s.servers.primary.countTo(s.script()), 1);
            return;
        }
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Warning);
        // The mode check comes before the form's validation: no field shows an error.
        QCOMPARE(s.error("kata"), QString());
        QCOMPARE(s.servers.primary.countTo(s.script()), 0);
    }

    // Switching a block away from "Nyingi" and back keeps its items; a reset empties all.
    void itemsStayUntilTheReset_data() { levelRows(); }
    void itemsStayUntilTheReset()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        s.setModes("Hakuna", "Hakuna", "Nyingi");
        s.fillLivestock();
        s.press("saveLivestockItem");
        s.choose("mifugoMode", "Hakuna");
        s.choose("mifugoMode", "Nyingi");
        QCOMPARE(s.label("saveLivestockItemCounter"), QStringLiteral("Mifugo: 1"));
        // In "Moja" the block sends its typed fields, so the item saved earlier takes no part in
        // this submission and is still held when it starts.
        s.choose("mifugoMode", "Moja");
        s.fillLivestock();
        QVERIFY(s.submit()); // accepted: the form is reset
        QCOMPARE(s.value("mifugoMode"), QString());
        // The reset has unset the mode, so "Nyingi" is chosen again to bring the counter back; the
        // zero shows that the list was emptied although it had not been sent.
        s.choose("mifugoMode", "Nyingi");
        QCOMPARE(s.label("saveLivestockItemCounter"), QStringLiteral("Mifugo: 0"));
        s.choose("maliHamishikaMode", "Nyingi");
        QCOMPARE(s.label("saveMovableItemCounter"), QStringLiteral("Zilizohifadhiwa: 0"));
        for (const QString& key : s.rules().ulinziKeys)
            QVERIFY(!s.find<QCheckBox>(key + "Field")->isChecked());
    }
};

KELMO_TEST(AssetItemListsTest)
#include "tst_asset_item_lists.moc"

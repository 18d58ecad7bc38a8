// The asset entry form at every level: its field keys in order, what each block shows per
// mode, the required rule that follows the block's mode, the region and district row, and the
// level's own parts (branch registration extras, national country list and "Lazima").
#include "asset_entry_fixture.h"
#include "core/choice_lists.h"
#include "support/test_registry.h"

using namespace asset_test;
using testing_support::waitUntil;

// Each test builds its own AssetWindow, so no form state passes from one data row to the next.
// Expected keys and texts are mostly written out here, while names that vary by level come from
// the window's helpers.
class AssetEntryFormTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again for every data row.
    void init() { testing_support::resetApplicationState(); }

    void controllerKeysPerLevel_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<QStringList>("keys");
        // The 18 keys the three lower levels have in common, in the order of the form. With the
        // owner key in front the sub-zone and zone have 19, and the branch has 20 with its
        // registration number at the end.
        const QStringList shared{"mkoa", "wilaya", "kata", "kijiji", "kitongoji", "jina_mali", "gps_location", "mahali_mali_ilipo",
                                 "ukubwa", "jina_mali_hamishika", "jina_usajili", "namba_usajili", "aina", "muundo",
                                 "thamani_gharama", "aina_mfugo", "idadi_mfugo", "mahali_mfugo"};
        QTest::newRow("tawi") << Level::Tawi << (QStringList{"jina_tawi"} + shared + QStringList{"namba_usajili_mali_tawi"});
        QTest::newRow("kanda ndogo") << Level::KandaNdogo << (QStringList{"jina_kanda_ndogo"} + shared);
        QTest::newRow("kanda") << Level::Kanda << (QStringList{"jina_kanda"} + shared);
        // Written out in full because the differences lie inside the list: "nchi" and "kanda"
        // replace the single owner key, two names are spelled differently and
        // "jina_mali_hamishika" is absent.
        QTest::newRow("kitaifa") << Level::Kitaifa
                                 << QStringList{"nchi", "kanda", "mkoa", "wilaya", "kata", "kijiji", "kitongoji", "jina_la_mali",
                                                "gps_location", "mahali_mali_ilipo", "ukubwa", "jina_la_usajili_hamishika",
                                                "namba_usajili", "aina", "muundo", "thamani_gharama", "aina_mfugo",
                                                "idadi_mfugo", "mahali_mfugo"};
    }
    // The keys also are the text fields sent, in this order (all of them, with all three
    // blocks "Hakuna").
    void controllerKeysPerLevel()
    {
        QFETCH(Level, level);
        QFETCH(QStringList, keys);
        AssetWindow s(level);
        QCOMPARE(s.rules().controllerKeys, keys);
        // With every block at "Hakuna" nothing is required, so an untouched form can be sent.
        s.setModes("Hakuna", "Hakuna", "Hakuna");
        QVERIFY(s.submit());
        const auto sent = textParts(s.servers.primary.requestsTo(s.script()).first());
        QStringList sentKeys;
        for (const auto& [key, value] : sent)
            sentKeys << key;
        // These three are sent after the controller keys but are not among them. The sub-zone
        // therefore sends 19 + 3 = 22 text parts.
        const QStringList expected = keys + QStringList{"inatambulika", "hali_usajili", "ulinzi"};
        QCOMPARE(sentKeys, expected);
        // Unfilled fields are still sent, as empty parts, rather than left out.
        for (const auto& [key, value] : sent)
            QCOMPARE(value, QString());
    }

    void blocksFollowTheirMode_data() { levelRows(); }
    void blocksFollowTheirMode()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        // Order matters: cards[0] is the card of the fixed-asset block, which the steps below open
        // and close.
        const QStringList cards{"maliZisizohamishikaModeCard", "maliHamishikaModeCard", "mifugoModeCard"};
        // Unset at start: titles and mode drop-downs only.
        for (const QString& card : cards)
            QVERIFY(!s.shown(card));
        QVERIFY(s.shown("maliZisizohamishikaModeTitle"));
        QCOMPARE(s.value("maliZisizohamishikaMode"), QString());
        QCOMPARE(s.options("mifugoMode"), (QStringList{"Hakuna", "Moja", "Nyingi"}));
        s.choose("maliZisizohamishikaMode", "Moja");
        QVERIFY(s.shown(cards[0]));
        // The row for saving items belongs to "Nyingi"; with "Moja" there is a single item and
        // nothing to collect.
        QVERIFY(!s.shown("saveFixedItemRow"));
        // Typed while the block is open in "Moja", then carried through "Hakuna" to "Nyingi", to
        // show that closing a block hides its fields without clearing them.
        s.type("kata", "Iyela");
        s.choose("maliZisizohamishikaMode", "Hakuna");
        QVERIFY(!s.shown(cards[0]));
        s.choose("maliZisizohamishikaMode", "Nyingi");
        QVERIFY(s.shown("saveFixedItemRow"));
        QCOMPARE(s.label("saveFixedItemCounter"), QStringLiteral("Zilizohifadhiwa: 0"));
        QCOMPARE(s.value("kata"), QStringLiteral("Iyela")); // the typed value came back
        s.choose("mifugoMode", "Nyingi");
        // The livestock counter has its own wording, unlike the other two, which both say
        // "Zilizohifadhiwa".
        QCOMPARE(s.label("saveLivestockItemCounter"), QStringLiteral("Mifugo: 0"));
        s.choose("maliHamishikaMode", "Nyingi");
        QCOMPARE(s.label("saveMovableItemCounter"), QStringLiteral("Zilizohifadhiwa: 0"));
    }

    // In "Moja" every field of the block is required (a blank passes); in "Nyingi" none is.
    void requiredRuleFollowsTheMode_data() { levelRows(); }
    // The same fields are checked twice on one form, first in "Moja", then in "Nyingi" after
    // saving an item per block, so the second half also shows that the earlier errors no longer
    // hold up the submission.
    void requiredRuleFollowsTheMode()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        // The national level words the message differently; the other three share one text.
        const QString message = s.national() ? QStringLiteral("Lazima") : QStringLiteral("Hii sehemu inahitajika");
        s.setModes("Moja", "Moja", "Moja");
        s.type("kata", " ");
        // Validation runs at the press, before anything is awaited.
        s.find<QPushButton>("submitButton")->click();
        // A failed check must stop the entry before any request goes out.
        QCOMPARE(s.servers.primary.countTo(s.script()), 0);
        QCOMPARE(s.error("kata"), QString()); // one blank is a value
        // "kata" is left out of this list because it holds a blank. ownerKey() is "nchi" at the
        // national level, so there the first entry is a drop-down.
        for (const QString& key : {s.ownerKey(), QStringLiteral("mkoa"), QStringLiteral("wilaya"), QStringLiteral("kijiji"),
                                   QStringLiteral("kitongoji"), s.assetNameKey(), QStringLiteral("gps_location"),
                                   QStringLiteral("mahali_mali_ilipo"), QStringLiteral("ukubwa"), s.registrationNameKey(),
                                   QStringLiteral("namba_usajili"), QStringLiteral("aina"), QStringLiteral("muundo"),
                                   QStringLiteral("thamani_gharama"), QStringLiteral("aina_mfugo"), QStringLiteral("idadi_mfugo"),
                                   QStringLiteral("mahali_mfugo")})
            QVERIFY2(s.error(key) == message, qPrintable(key + ": " + s.error(key)));
        // The one required field that the list above cannot name for every level: the national
        // form has "kanda" and the others have "jina_mali_hamishika".
        if (s.national())
            QCOMPARE(s.error("kanda"), message);
        else
            QCOMPARE(s.error("jina_mali_hamishika"), message);
        // The drop-downs of the block that are not places are never checked.
        QCOMPARE(s.error("inatambulika"), QString());
        QCOMPARE(s.error("hali_usajili"), QString());

        // "Nyingi" with a saved item in each block: nothing of the blocks is required.
        s.setModes("Nyingi", "Nyingi", "Nyingi");
        // The helpers can run over the fields of the first half because type() clears before it
        // writes.
        s.fillFixed();
        s.press("saveFixedItem");
        s.fillMovable();
        s.press("saveMovableItem");
        s.fillLivestock();
        s.press("saveLivestockItem");
        // Empties a field that "Moja" would insist on, so the submission passes only if "Nyingi"
        // has lifted the rule.
        s.type("kata", QString());
        QVERIFY(s.submit());
        // Three items were saved, one per block, yet exactly one request has been made when the
        // message arrives.
        QCOMPARE(s.servers.primary.countTo(s.script()), 1);
    }

    void regionAndDistrictRow_data() { levelRows(); }
    void regionAndDistrictRow()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        // Opens the block so that the region and district drop-downs are on screen.
        s.choose("maliZisizohamishikaMode", "Moja");
        const QStringList regions = s.options("mkoa");
        QCOMPARE(regions.size(), 26);
        QCOMPARE(regions.first(), QStringLiteral("ARUSHA"));
        QCOMPARE(regions.last(), QStringLiteral("TANGA"));
        // A missing entry has index -1. ARUSHA is at 0, so this line fails if DAR ES SALAAM is not
        // in the list, and the next one then fixes its place before DODOMA.
        QVERIFY(regions.indexOf("DAR ES SALAAM") > regions.indexOf("ARUSHA"));
        QVERIFY(regions.indexOf("DAR ES SALAAM") < regions.indexOf("DODOMA"));
        QCOMPARE(s.options("wilaya"), QStringList()); // nothing until a region is picked
        s.choose("mkoa", "MBEYA");
        QCOMPARE(s.options("wilaya"), choice_lists::districtChoices("MBEYA"));
        // A district is chosen so that there is something to lose when the region changes.
        s.choose("wilaya", choice_lists::districtChoices("MBEYA").last());
        s.choose("mkoa", "IRINGA");
        // value() returns an empty string for index -1, so this shows that no district is
        // preselected from the new list.
        QCOMPARE(s.value("wilaya"), QString()); // a new region empties the district
        QCOMPARE(s.options("wilaya"), choice_lists::districtChoices("IRINGA"));
        QCOMPARE(s.value("mkoa"), QStringLiteral("IRINGA"));
    }

    void branchRegistrationExtras()
    {
        AssetWindow s(Level::Tawi);
        // "Nyingi" is used on purpose: it lifts the rule for ordinary fields, which leaves the
        // registration number's own rule visible on its own.
        s.choose("maliZisizohamishikaMode", "Nyingi");
        QVERIFY(!s.shown("namba_usajili_mali_tawiBox"));
        s.choose("hali_usajili", "Imesajiliwa");
        QVERIFY(s.shown("namba_usajili_mali_tawiBox"));
        QCOMPARE(s.find<QLabel>("namba_usajili_mali_tawiLabel")->text(), QStringLiteral("Namba ya Usajili wa Mali *"));
        QVERIFY(s.shown("chooseFileButton"));
        QCOMPARE(s.find<QPushButton>("chooseFileButton")->text(), QStringLiteral("Chagua Faili"));
        QCOMPARE(s.label("selectedFileName"), QStringLiteral("Hakuna faili lililochaguliwa"));
        // Required whenever shown, in "Nyingi" too.
        s.choose("maliHamishikaMode", "Hakuna");
        s.choose("mifugoMode", "Hakuna");
        // Fills a complete item but leaves the status at "Haijasajiliwa", so the status is set
        // again on the next line.
        s.fillFixed();
        s.choose("hali_usajili", "Imesajiliwa");
        s.press("saveFixedItem");
        // Chosen once more so that the number box is showing whatever the save left in the
        // drop-down; if the choice is still there, nothing changes.
        s.choose("hali_usajili", "Imesajiliwa");
        s.find<QPushButton>("submitButton")->click();
        // The button is clicked directly and the error polled for, because submit() would wait for
        // a message instead.
        QVERIFY(waitUntil([&] { return s.error("namba_usajili_mali_tawi") == QStringLiteral("Hii sehemu inahitajika"); }));
        QCOMPARE(s.servers.primary.countTo(s.script()), 0);
        s.type("namba_usajili_mali_tawi", "REG-77");
        // Hides the box with "REG-77" in it; choosing "Imesajiliwa" again must bring the same text
        // back.
        s.choose("hali_usajili", "Haijasajiliwa");
        QVERIFY(!s.shown("namba_usajili_mali_tawiBox"));
        s.choose("hali_usajili", "Imesajiliwa");
        QCOMPARE(s.value("namba_usajili_mali_tawi"), QStringLiteral("REG-77")); // kept while hidden
    }

    void nationalDifferences()
    {
        AssetWindow s(Level::Kitaifa);
        s.setModes("Moja", "Moja", "Moja");
        QCOMPARE(s.options("nchi"), (QStringList{"Tanzania", "Kenya", "Uganda", "Zambia", "Malawi", "Burundi", "DRC", "USA",
                                                 "Canada", "Austria", "UK", "China", "Rwanda"}));
        // The list starts with Tanzania, but no country is preselected.
        QCOMPARE(s.value("nchi"), QString());
        // Uses findChild() rather than shown(): the field must not exist at all, and shown() would
        // also be false for one that is merely hidden.
        QVERIFY(!s.page->findChild<QWidget*>("jina_mali_hamishikaField"));
        QCOMPARE(s.rules().ulinziOptions, (QStringList{"GPS", "Ulinzi Shirikishi", "Hakuna Ulinzi"}));
        QCOMPARE(s.find<QLabel>("mahali_mfugoLabel")->text(), QStringLiteral("Mahali Ilipo *"));
        QVERIFY(s.shown("uploadSection"));
        QCOMPARE(s.label("uploadTitle"), QStringLiteral("Upload PDF (Ardhi)"));
        // The upload section belongs to the fixed-asset block and goes away with it.
        s.choose("maliZisizohamishikaMode", "Hakuna");
        QVERIFY(!s.shown("uploadSection"));
    }

    void headingsTitlesAndLabels_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("movableMode");
        QTest::addColumn<QString>("livestockPlace");
        // The number of security options: four at the three lower levels, three at the national
        // one.
        QTest::addColumn<int>("options");
        // Values must follow the order and types of the columns above. The branch writes
        // "Inayohamishika" with a capital where the other levels use a small letter, and the
        // comparison is exact.
        QTest::newRow("tawi") << Level::Tawi << "Mali za Tawi" << "FOMU YA TAARIFA ZA MALI ZA TAWI" << "Mali Inayohamishika zipo" << "Mahali Ilipo" << 4;
        QTest::newRow("kanda ndogo") << Level::KandaNdogo << "Mali za Kanda Ndogo" << "FOMU YA TAARIFA ZA MALI ZA KANDA NDOGO"
                                     << "Mali inayohamishika zipo" << "Mahali Ilipo" << 4;
        QTest::newRow("kanda") << Level::Kanda << "Mali za Kanda" << "FOMU YA TAARIFA ZA MALI ZA KANDA" << "Mali inayohamishika zipo" << "Mahali Ilipo" << 4;
        QTest::newRow("kitaifa") << Level::Kitaifa << "Mali za Kitaifa" << "FOMU YA TAARIFA ZA MALI ZA KITAIFA"
                                 << "Mali inayohamishika zipo" << "Mahali Ilipo *" << 3;
    }
    void headingsTitlesAndLabels()
    {
        QFETCH(Level, level);
        QFETCH(QString, title);
        QFETCH(QString, heading);
        QFETCH(QString, movableMode);
        QFETCH(QString, livestockPlace);
        QFETCH(int, options);
        // No mode is set, so the livestock label is read from a closed block through the
        // hidden-widget fallback of find().
        AssetWindow s(level);
        QCOMPARE(s.label("appBarTitle"), title);
        QCOMPARE(s.label("formHeading"), heading);
        QCOMPARE(s.label("maliHamishikaModeLabel"), movableMode);
        QCOMPARE(s.label("mifugoModeLabel"), QStringLiteral("Mifugo ipo"));
        QCOMPARE(s.label("mahali_mfugoLabel"), livestockPlace);
        QCOMPARE(s.rules().ulinziOptions.size(), options);
        // Only the zone has a print button. The pointer becomes a bool so that both sides of the
        // comparison have the same type.
        QCOMPARE(bool(s.page->findChild<QWidget*>("printButton")), level == Level::Kanda);
    }

    // Where the document button is reachable, per level.
    void documentButtonPlaces_data() { levelRows(); }
    void documentButtonPlaces()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        // The zone shows the button whatever the modes are, so it is the constant term in the
        // checks below.
        const bool always = level == Level::Kanda;
        QCOMPARE(s.shown("chooseFileButton"), always);
        s.choose("maliZisizohamishikaMode", "Moja");
        QCOMPARE(s.shown("chooseFileButton"), always || level == Level::Kitaifa);
        s.choose("hali_usajili", "Imesajiliwa");
        // By now the block is open and the status is "Imesajiliwa", which adds the branch. The
        // sub-zone still has no button, because its own sits in the movable block.
        QCOMPARE(s.shown("chooseFileButton"), level != Level::KandaNdogo);
        s.choose("maliZisizohamishikaMode", "Hakuna");
        s.choose("maliHamishikaMode", "Nyingi");
        // Closing the fixed block takes the button from the branch and the national level,
        // although the status is still "Imesajiliwa"; opening the movable block gives it to the
        // sub-zone.
        QCOMPARE(s.shown("chooseFileButton"), always || level == Level::KandaNdogo);
        if (level == Level::KandaNdogo)
            QCOMPARE(s.find<QPushButton>("chooseFileButton")->text(),
                     QStringLiteral("Upload PDF: Hakuna faili lililochaguliwa"));
    }

    // Ticking and clearing leaves an option false; the options keep their order.
    void securityOptionsTickAndClear()
    {
        AssetWindow s(Level::KandaNdogo);
        s.setModes("Hakuna", "Moja", "Hakuna");
        // Also ticks "GPS", which is why that option is cleared below.
        s.fillMovable();
        s.tick("Kwa Mtu Binafsi");
        s.tick("Hakuna Ulinzi");
        s.tick("GPS", false);
        s.tick("Ulinzi Shirikishi");
        s.tick("Ulinzi Shirikishi", false);
        QVERIFY(s.submit());
        // "Kwa Mtu Binafsi" was ticked first but comes second, so the text follows the order of
        // the options, not of the clicks. "GPS" and "Ulinzi Shirikishi" were cleared again and
        // leave no trace.
        QCOMPARE(part(s.servers.primary.requestsTo(s.script()).first(), "ulinzi"), QStringLiteral("Hakuna Ulinzi, Kwa Mtu Binafsi"));
    }
};

// The .moc include that follows must stay after the class: it holds the meta-object code for a
// Q_OBJECT class defined in a .cpp file.
KELMO_TEST(AssetEntryFormTest)
#include "tst_asset_entry_form.moc"

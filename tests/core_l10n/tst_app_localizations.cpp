// The translation tables and the label lookup: what a screen shows for a key in each language,
// the stored keys and their order, and the table file in the resources.
#include "core/app_localizations.h"
#include "core/locale_provider.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTest>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

// Built from the language alone, so Qt picks the territory itself. The rows that check a
// particular country build their own QLocale instead of using these two.
const QLocale kEnglish(QLocale::English);
const QLocale kSwahili(QLocale::Swahili);

// Every key, in the order the tables store them.
const QStringList kStoredKeys{
    "appTitle", "language", "switchToEnglish", "switchToSwahili", "loginSubtitle", "emailLabel",
    "passwordLabel", "forgotPassword", "loginButton", "copyright", "dashboardWelcome",
    "dashboardSubtitle", "quickActionsTitle", "seeAll", "fullContributions", "reportsAndAssets",
    "recentActivitiesTitle", "todayLabel", "offeringsTitle", "offeringsNewCollection",
    "branchNameLabel", "serviceNameLabel", "collectionDateLabel", "collectionDateHint",
    "amountLabel", "chooseDateError", "submit", "savedSuccess", "errorGeneric", "tithesTitle",
    "searchByBranch", "enterTitheInfo", "memberNameLabel", "memberNameHint", "branchInfoLabel",
    "titheDateLabel", "chooseDateShort", "titheAmountLabel", "chooseMemberError",
    "chooseTitheDateError", "titheSavedSuccess", "reportMembersTitle", "reportSearchHint", "noData",
    "userMgmtTitle", "userMgmtTabRegister", "userMgmtTabList", "userMgmtTabRoles",
    "userMgmtFullName", "userMgmtEmail", "userMgmtPassword", "userMgmtRegisterButton",
    "userMgmtSearchHint", "noUsers", "userMgmtChangeLabel", "userMgmtMakeAdmin",
    "userMgmtMakeEditor", "userMgmtMakeUser", "userMgmtDeleteTitle", "userMgmtDeleteQuestion", "no",
    "yes", "okButton", "delete", "save", "searchByName", "statusLabel", "statusFull",
    "statusDiscount", "secretaryContributionTitle", "believerNameLabel", "secretNameLabel",
    "amountGivenLabel", "paymentMonthLabel", "choosePaymentMonthError", "contributionSavedSuccess",
    "branchInfoSavedSuccess", "branchInfoTitle", "houseOwnershipLabel",
    "changeSpiritualStatusTitle", "spiritualStatusLabel", "outsideLabel", "fallenLabel",
    "notRegistered", "noAttachmentForAsset", "nationalAssetsReportTitle", "assetSearchHint",
    "assetsTotalLabel", "viewAttachment", "dataSavedSuccess", "fileTooLarge", "filePickError",
    "chooseFile", "submitAddAnother", "submitExit", "uploadPdfLabel", "positionLabel", "notFilled",
    "phoneLabel", "nidaLabel", "searchMemberHint", "registerNewMemberTitle", "fullNameExampleLabel",
    "cancel", "memberRegisteredSuccessTemplate", "registerAndSelectButton",
    "memberNotFoundRegister", "updateSuccess", "editMemberTitle", "firstNameLabel", "lastNameLabel",
    "saveChangesButton", "biometricNotSupported", "fingerprintSuccess", "fingerprintFailed",
    "errorOccurred", "deviceVerificationTitle", "securityVerificationTitle",
    "securityVerificationDescription", "startVerificationButton", "regionSearchLabel",
    "districtSearchLabel", "wardSelectLabel", "emailExampleHint", "english", "swahili", "roleLabel",
    "fillEmailAndPassword", "welcomeBack", "loginFailed", "networkError", "registrationTitle",
    "confirmInfoFirst", "fingerprintPrompt", "comprehensiveReportTitle",
    "comprehensiveMembersReportTitle", "comprehensiveMembersReportSubtitle",
    "comprehensiveUsersReportTitle", "comprehensiveUsersReportSubtitle",
    "comprehensiveAssetsReportTitle", "comprehensiveAssetsReportSubtitle",
    "registrationPhotoSection", "registrationPersonalSection", "registrationDisabilitySection",
    "registrationSpiritualSection", "middleNameLabel", "otherNameLabel", "dateOfBirthLabel",
    "ageLabel", "genderLabel", "maritalStatusLabel", "nationalityLabel", "phoneNumberLabel",
    "educationLevelLabel", "occupationLabel", "skillsLabel", "hasDisabilityQuestion",
    "disabilityTypeLabel", "spiritualReasonLabel", "spiritualSinceLabel", "repentanceYearLabel",
    "repentancePlaceLabel", "currentRetreatLabel", "zoneLabel", "subZoneLabel", "kelmoServiceLabel",
    "denominationLabel", "nonTzRegionLabel", "nonTzDistrictLabel", "nonTzWardLabel",
    "streetVillageLabel", "citizenshipLabel", "fingerprintPhotoLabel", "fingerprintCodeLabel",
    "fieldRequired", "consentText", "submitRegistrationButtonLabel", "dashboardMenu",
    "annualOfferingTitle", "otherContributionsTitle", "nationalAssetsTitle", "zoneAssetsTitle",
    "subZoneAssetsTitle", "branchAssetsTitle", "deviceVerificationsMenu", "userManagementMenu",
    "humanResourceQuickAction", "activityNewRegistrationTitle", "activityNewRegistrationSubtitle",
    "activityOfferingsTitle", "activityOfferingsSubtitle", "activityReportTitle",
    "activityReportSubtitle", "branchReportTitle", "disabilityLabel", "editSpiritualStatusTooltip",
    "viewBiometricsButton",
};

// Keys that screens look up but that neither table holds: they always show the built-in text.
const QStringList kKeysInNeitherTable{
    "specialSpiritualStatusLabel", "deleteMemberButton", "confirmDeleteTitle", "confirmDeleteMessage",
    "deleteSuccess", "editMemberButton", "orphanTypeLabel", "userMgmtPermissionsTitle",
    "TAARIFA YA UYATIMA (CHINI YA MIAKA 18)", "Je, ni yatima?", "Je, ametubu?",
};

} // namespace

// Checks the lookup at three levels: `text` as a screen calls it, which follows the language held
// by LocaleProvider; objects built directly for one locale, which need no provider; and the raw
// table file. The list of stored keys above is the fixed reference: `keys()` is compared with it,
// and the file is then compared with `keys()`, so adding, removing or moving a key must be done in
// the file and in the list together, along with the count of 197.
class AppLocalizationsTest : public QObject {
    Q_OBJECT

private slots:
    // The provider is one object shared by the whole process, and it keeps the last language set.
    // Without this reset after each row, a row that chose English would leak into later tests,
    // such as ofFollowsTheCurrentLanguage, which expects Swahili before it has set anything.
    void cleanup() { LocaleProvider::instance().reset(); }

    // A screen's lookup through the current language: the table's text where the table holds
    // the key (even when the screen's built-in text differs), the built-in text otherwise.
    void screenLookup_data()
    {
        // Each row streams its values in the order of these columns. `builtIn` is the fallback
        // text that a screen passes along with the key; `expected` is what the user then sees.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("builtIn");
        QTest::addColumn<QString>("expected");

        QTest::newRow("branch report, English") << "en" << "branchReportTitle" << "Ripoti ya Tawi" << "Branch Report";
        QTest::newRow("branch report, Swahili") << "sw" << "branchReportTitle" << "Ripoti ya Tawi" << "Ripoti ya Tawi";
        // The table's Swahili text ends in a blank and the built-in text does not, so this row
        // fails both when the lookup trims its result and when it prefers the built-in text. The
        // next row turns this round: there the blank is in the built-in text and must not show.
        QTest::newRow("status label, Swahili keeps its blank") << "sw" << "statusLabel" << "Status:" << "Status: ";
        QTest::newRow("status label, English") << "en" << "statusLabel" << "Status: " << "Status:";
        QTest::newRow("table wins over the drawer's text") << "sw" << "tithesTitle" << "Fungu la 10" << "Fungu la Kumi";
        QTest::newRow("table wins over the form's text") << "sw" << "nidaLabel" << "Namba ya NIDA" << "NIDA";
        QTest::newRow("equal texts, nida, English") << "en" << "nidaLabel" << "NIDA" << "NIDA";
        // No table text is "x", so a lookup that fell back by mistake would be seen at once. With
        // the real text as the fallback, as in the row above, a wrong fallback would give the same
        // result and pass unnoticed.
        QTest::newRow("equal texts, subtitle, English") << "en" << "dashboardSubtitle" << "x" << "KELMO Management system";
        QTest::newRow("equal texts, subtitle, Swahili") << "sw" << "dashboardSubtitle" << "x" << "KELMO Management system";
        // The sign-in form and the user form have separate password keys whose Swahili texts
        // differ: "Nywila (Password)" here and "Nywila" in the next row. Folding the two keys into
        // one would change one of the forms.
        QTest::newRow("sign-in password, Swahili") << "sw" << "passwordLabel" << "Neno la siri (Password)" << "Nywila (Password)";
        QTest::newRow("user password, Swahili") << "sw" << "userMgmtPassword" << "Password" << "Nywila";
        QTest::newRow("error prefix, Swahili") << "sw" << "errorGeneric" << "Kosa la Mtandao au Server:" << "Kosa:";
        QTest::newRow("plain key, English") << "en" << "loginButton" << "INGIA" << "SIGN IN";
        QTest::newRow("plain key, Swahili") << "sw" << "loginButton" << "INGIA" << "INGIA";
        // The lookup receives no name, so {name} has to come back untouched for the caller to fill
        // in. A translation that loses or alters the braces fails here.
        QTest::newRow("placeholder kept, Swahili") << "sw" << "userMgmtDeleteQuestion" << "-"
                                                   << "Je, una uhakika unataka kumfuta {name}?";
        QTest::newRow("placeholder kept, English") << "en" << "memberRegisteredSuccessTemplate" << "-"
                                                   << "{name} registered successfully!";
        // When neither table has the key, the language plays no part: this row and the next expect
        // the same built-in text in English and in Swahili.
        QTest::newRow("in neither table, English") << "en" << "deleteMemberButton" << "FUTA MEMBER" << "FUTA MEMBER";
        QTest::newRow("in neither table, Swahili") << "sw" << "deleteMemberButton" << "FUTA MEMBER" << "FUTA MEMBER";
        QTest::newRow("sentence as key, English") << "en" << "Je, ni yatima?" << "Je, ni yatima?" << "Je, ni yatima?";
        // Keys match exactly. The capital B here and the trailing blank in the next row each make
        // a different key, so the built-in text shows although "branchReportTitle" itself is
        // stored.
        QTest::newRow("letter case matters") << "en" << "BranchReportTitle" << "built-in" << "built-in";
        QTest::newRow("no trimming of the key") << "en" << "branchReportTitle " << "built-in" << "built-in";
        // An empty key is treated like any other key that is not held: the built-in text comes
        // back.
        QTest::newRow("empty key") << "sw" << "" << "built-in" << "built-in";
    }
    void screenLookup()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, builtIn);
        QFETCH(QString, expected);
        // The language has to be set before the lookup, because `text` takes no locale and reads
        // the provider's current one. The provider ignores languages other than English and
        // Swahili, so a mistyped code in a row would quietly run that row in Swahili.
        LocaleProvider::instance().setLocale(QLocale(language));
        QCOMPARE(AppLocalizations::text(key, builtIn), expected);
    }

    // `translate` gives the key itself for a key the table lacks and for a language
    // without a table; it never gives an empty text.
    void translateFallsBackToTheKey_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // `held` is the expected answer of `hasKey`. The text alone cannot always tell a
        // translation from a fallback, since a missing key also gives a text that is not empty:
        // the key itself.
        QTest::addColumn<bool>("held");

        QTest::newRow("English") << kEnglish << "branchReportTitle" << "Branch Report" << true;
        QTest::newRow("Swahili") << kSwahili << "branchReportTitle" << "Ripoti ya Tawi" << true;
        QTest::newRow("missing key, English") << kEnglish << "deleteMemberButton" << "deleteMemberButton" << false;
        QTest::newRow("missing key, Swahili") << kSwahili << "deleteMemberButton" << "deleteMemberButton" << false;
        // The key is stored for English and Swahili, yet French gets the key back and not the
        // English text: a language without a table borrows from no other.
        QTest::newRow("French has no table") << QLocale(QLocale::French) << "branchReportTitle" << "branchReportTitle" << false;
        QTest::newRow("C locale has no table") << QLocale::c() << "branchReportTitle" << "branchReportTitle" << false;
        // The table is chosen by language only, so a British or a Kenyan locale reads the same
        // texts as the plain language. The blank after the Swahili "Status: " is kept here too.
        QTest::newRow("English of a country") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "statusLabel" << "Status:" << true;
        QTest::newRow("Swahili of a country") << QLocale(QLocale::Swahili, QLocale::Kenya) << "statusLabel" << "Status: " << true;
        QTest::newRow("welcome placeholder") << kSwahili << "welcomeBack" << "Karibu tena, {name}!" << true;
    }
    void translateFallsBackToTheKey()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(bool, held);
        // Built straight from the row's locale, without the provider. That is how French and the C
        // locale can be tried at all, since the provider would refuse them.
        const AppLocalizations l(locale);
        QCOMPARE(l.translate(key), expected);
        QCOMPARE(l.hasKey(key), held);
    }

    void storedKeysInOrder()
    {
        // The reference list is counted first, so an entry lost from the list is reported apart
        // from a change in the tables. Comparing both sizes with the same number also keeps the
        // index into the list within range in the loop below, as a failed QCOMPARE leaves the
        // function.
        QCOMPARE(kStoredKeys.size(), 197);
        const QStringList keys = AppLocalizations::keys();
        QCOMPARE(keys.size(), 197);
        // Walks by position instead of comparing the lists whole, so that the failure message
        // names the first position that differs and both keys there.
        for (int i = 0; i < keys.size(); ++i)
            QVERIFY2(keys[i] == kStoredKeys[i],
                     qPrintable(QStringLiteral("position %1: %2, expected %3").arg(i).arg(keys[i], kStoredKeys[i])));
        QCOMPARE(AppLocalizations::languageCodes(), (QStringList{"en", "sw"}));
    }

    // Both tables hold every stored key with a real text, and nothing else.
    void bothTablesHoldTheSameKeys()
    {
        const AppLocalizations en(kEnglish);
        const AppLocalizations sw(kSwahili);
        for (const QString& key : kStoredKeys) {
            // `hasKey` must be asked before the texts are looked at: `translate` answers a missing
            // key with the key itself, which is not blank, so the two checks for an empty text
            // would pass for a key that is absent.
            QVERIFY2(en.hasKey(key), qPrintable(key));
            QVERIFY2(sw.hasKey(key), qPrintable(key));
            QVERIFY2(!en.translate(key).trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(!sw.translate(key).trimmed().isEmpty(), qPrintable(key));
        }
        // Storing one of these keys would change what its screens show, because a table text wins
        // over the built-in one. Such a change has to be made here as well.
        for (const QString& key : kKeysInNeitherTable) {
            QVERIFY2(!en.hasKey(key), qPrintable(key));
            QVERIFY2(!sw.hasKey(key), qPrintable(key));
        }
    }

    // Texts that hold an example or a placeholder, and texts equal in both languages.
    void tellingTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("sw");
        QTest::newRow("nida") << "nidaLabel" << "NIDA" << "NIDA";
        QTest::newRow("full-name example") << "fullNameExampleLabel" << "Full Name (e.g. Baraka Salim)"
                                           << "Jina Kamili (K.m. Daudi Tumaini)";
        QTest::newRow("delete question") << "userMgmtDeleteQuestion" << "Are you sure you want to delete {name}?"
                                         << "Je, una uhakika unataka kumfuta {name}?";
        QTest::newRow("registered template") << "memberRegisteredSuccessTemplate" << "{name} registered successfully!"
                                             << "{name} amesajiliwa kikamilifu!";
        QTest::newRow("human resources") << "humanResourceQuickAction" << "Human Resource Management" << "Rasilimali Watu";
        QTest::newRow("ward") << "wardSelectLabel" << "Ward (Select)" << "Kata (Chagua)";
        // The two languages differ in letter case as well as in words: the Swahili title is stored
        // in capitals. The comparison is exact, so the table's own case is what counts.
        QTest::newRow("registration title") << "registrationTitle" << "Member Registration" << "USAJILI WANAJUMUIYA";
    }
    void tellingTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, en);
        QFETCH(QString, sw);
        QCOMPARE(AppLocalizations(kEnglish).translate(key), en);
        QCOMPARE(AppLocalizations(kSwahili).translate(key), sw);
    }

    // The example address is the same in both languages and under the reserved domain.
    void emailExampleHintIsAReservedAddress()
    {
        const QString en = AppLocalizations(kEnglish).translate("emailExampleHint");
        // With both languages known to be equal, the check of the ending below covers both. That
        // check also catches a missing key: both lookups would then give "emailExampleHint", which
        // is equal but does not end in the reserved domain.
        QCOMPARE(AppLocalizations(kSwahili).translate("emailExampleHint"), en);
        QVERIFY2(en.endsWith(QLatin1String("@example.com")), qPrintable(en));
    }

    // The object of `of` follows the current language of the provider.
    void ofFollowsTheCurrentLanguage()
    {
        // No language has been set yet, so this reads the provider's starting language, Swahili.
        // `of` is called afresh after each change below, which is how the new language is picked
        // up.
        QCOMPARE(AppLocalizations::of()->translate("copyright"), QStringLiteral("Haki zote zimehifadhiwa"));
        LocaleProvider::instance().setLocale(kEnglish);
        QCOMPARE(AppLocalizations::of()->translate("copyright"), QStringLiteral("All rights reserved"));
        LocaleProvider::instance().setLocale(kSwahili);
        QCOMPARE(AppLocalizations::text("copyright", "x"), QStringLiteral("Haki zote zimehifadhiwa"));
    }

    void delegateSupportsEnglishAndSwahiliOfAnyCountry_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("en") << kEnglish << true;
        QTest::newRow("sw") << kSwahili << true;
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << true;
        QTest::newRow("sw_KE") << QLocale(QLocale::Swahili, QLocale::Kenya) << true;
        QTest::newRow("fr") << QLocale(QLocale::French) << false;
        QTest::newRow("C") << QLocale::c() << false;
    }
    // A locale counts as supported by its language alone, so any territory passes; the C locale is
    // refused even though Qt writes its texts in English.
    void delegateSupportsEnglishAndSwahiliOfAnyCountry()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, supported);
        QCOMPARE(_AppLocalizationsDelegate::isSupported(locale), supported);
    }

    void delegateLoadsAtOnceAndNeverReloads()
    {
        const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
        const AppLocalizations loaded = _AppLocalizationsDelegate::load(gb);
        // The object keeps the locale it was given, territory included, although the texts come
        // from the table shared by all English locales. Replacing it with a plain English locale
        // would fail this comparison.
        QCOMPARE(loaded.locale(), gb);
        QCOMPARE(loaded.translate("branchReportTitle"), QStringLiteral("Branch Report"));
        QVERIFY(!_AppLocalizationsDelegate::shouldReload());
        // The answer is the same when an earlier delegate is handed over for comparison: a new
        // delegate never calls for the texts to be loaded again.
        QVERIFY(!_AppLocalizationsDelegate::shouldReload(_AppLocalizationsDelegate{}));
        const auto locales = _AppLocalizationsDelegate::supportedLocales();
        // The size is checked before the two elements are read. Their order, English and then
        // Swahili, is the same as that of `languageCodes()`.
        QCOMPARE(locales.size(), 2);
        QCOMPARE(AppLocalizations::languageCodeOf(locales[0]), QStringLiteral("en"));
        QCOMPARE(AppLocalizations::languageCodeOf(locales[1]), QStringLiteral("sw"));
    }

    // The data file itself: a JSON array of {key, en, sw} text entries, no key twice, and
    // exactly what the lookup reads.
    void tableFileParsesWithoutDuplicates()
    {
        QFile file(AppLocalizations::tableResourcePath());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        // With exceptions turned off, a syntax error gives a discarded value instead of throwing,
        // so a broken file ends in an ordinary failed check on the next line. The null argument is
        // the parser callback, which is not used.
        const auto document = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(),
                                                            nullptr, /*allow_exceptions=*/false);
        QVERIFY(!document.is_discarded());
        QVERIFY(document.is_array());
        QCOMPARE(int(document.size()), 197);

        std::set<std::string> seen;
        QStringList fileKeys;
        for (const auto& entry : document) {
            QVERIFY(entry.is_object());
            // Exactly three members, together with the check that "key", "en" and "sw" are present
            // as strings, means that no further field can slip into an entry.
            QCOMPARE(int(entry.size()), 3);
            for (const char* field : {"key", "en", "sw"})
                QVERIFY2(entry.contains(field) && entry[field].is_string(), field);
            const std::string key = entry["key"].get<std::string>();
            // `insert` reports false in `second` when the key is already in the set, so the
            // failure message is the repeated key itself.
            QVERIFY2(seen.insert(key).second, key.c_str());
            fileKeys << QString::fromStdString(key);
        }
        // The order counts as well as the content: `keys()` has to give the keys just as the array
        // lists them.
        QCOMPARE(fileKeys, AppLocalizations::keys());
    }
};

KELMO_TEST(AppLocalizationsTest)
#include "tst_app_localizations.moc"

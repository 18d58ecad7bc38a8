// The holder of the interface language: English or Swahili only, a notice on every accepted
// change, and nothing kept between runs.
#include "core/app_localizations.h"
#include "core/locale_provider.h"
#include "platform/key_value_store.h"
#include "support/test_registry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Covers the shared provider alone: which locales it accepts, when it emits `localeChanged`, and
// that its state ends with the process. The label lookups serve as a second witness that the
// language in force is the one reported.
class LocaleProviderTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every data row too, so each row of `setLocale` starts in Swahili; the rows for
    // ignored locales expect "sw" for that reason.
    void cleanup() { LocaleProvider::instance().reset(); }

    void startsInSwahili()
    {
        auto& provider = LocaleProvider::instance();
        QCOMPARE(provider.languageCode(), QStringLiteral("sw"));
        QCOMPARE(provider.locale().language(), QLocale::Swahili);
    }

    void setLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("notices");
        QTest::addColumn<QString>("languageAfter");
        QTest::newRow("English") << QLocale(QLocale::English) << 1 << "en";
        // Choosing the language already in force still counts as an accepted change and gives one
        // notice.
        QTest::newRow("Swahili again, unchanged") << QLocale(QLocale::Swahili) << 1 << "sw";
        QTest::newRow("English of a country") << QLocale(QLocale::English, QLocale::UnitedKingdom) << 1 << "en";
        QTest::newRow("French is ignored") << QLocale(QLocale::French) << 0 << "sw";
        QTest::newRow("German is ignored") << QLocale(QLocale::German, QLocale::Germany) << 0 << "sw";
        QTest::newRow("C is ignored") << QLocale::c() << 0 << "sw";
    }
    void setLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(int, notices);
        QFETCH(QString, languageAfter);
        auto& provider = LocaleProvider::instance();
        QSignalSpy spy(&provider, &LocaleProvider::localeChanged);
        provider.setLocale(locale);
        QCOMPARE(spy.count(), notices);
        QCOMPARE(provider.languageCode(), languageAfter);
        // An accepted locale is kept whole, so British English comes back with its territory. For
        // an ignored one the provider still holds Swahili, and the comparison would fail.
        if (notices > 0)
            QCOMPARE(provider.locale(), locale);
    }

    void englishTwiceNotifiesTwice()
    {
        auto& provider = LocaleProvider::instance();
        QSignalSpy spy(&provider, &LocaleProvider::localeChanged);
        provider.setLocale(QLocale(QLocale::English));
        provider.setLocale(QLocale(QLocale::English));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(provider.languageCode(), QStringLiteral("en"));
    }

    // A French choice after English leaves English in force, and the labels with it.
    void ignoredLocaleKeepsTheLanguageInForce()
    {
        auto& provider = LocaleProvider::instance();
        provider.setLocale(QLocale(QLocale::English));
        // The spy is created after the switch to English, so it counts only what the French choice
        // causes.
        QSignalSpy spy(&provider, &LocaleProvider::localeChanged);
        provider.setLocale(QLocale(QLocale::French));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(provider.languageCode(), QStringLiteral("en"));
        QCOMPARE(AppLocalizations::text("branchReportTitle", "Ripoti ya Tawi"), QStringLiteral("Branch Report"));
    }

    // The choice lives in memory only: nothing reaches the per-user store, and a new run
    // begins in Swahili.
    void choiceIsNeverStored()
    {
        const QString storePath = KeyValueStore::instance().path();
        const bool existedBefore = QFile::exists(storePath);
        // The byte counter shows a write even if the file already existed, and the check for the
        // file shows one created in between. Both are compared with their earlier values, not with
        // zero, because other tests in the same process may have used the store.
        const qint64 writtenBefore = KeyValueStore::instance().bytesWritten();
        LocaleProvider::instance().setLocale(QLocale(QLocale::English));
        QCOMPARE(KeyValueStore::instance().bytesWritten(), writtenBefore);
        QCOMPARE(QFile::exists(storePath), existedBefore);

        LocaleProvider::instance().reset(); // what a restart gives
        QCOMPARE(LocaleProvider::instance().languageCode(), QStringLiteral("sw"));
        QCOMPARE(AppLocalizations::text("branchReportTitle", "x"), QStringLiteral("Ripoti ya Tawi"));
    }
};

KELMO_TEST(LocaleProviderTest)
#include "tst_locale_provider.moc"

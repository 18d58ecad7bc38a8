// The three asset reports with replies of the size stored assets give them: each record
// carries its site photo in Base64, so a list of a few records is many MiB. Such a list loads
// and is shown whole; a list larger than the client reads is an error the screen shows, never
// a shorter or empty list.
#include "asset_registers/mali_kitaifa_reports_page.h"
#include "asset_registers/mali_tawi_reports_page.h"
#include "asset_registers/mali_zote_reports_page.h"
#include "asset_reports_fixture.h"
#include "core/reply_caps.h"
#include "support/test_registry.h"

using namespace asset_reports_testing;

namespace {

// Three stored assets with ordinary photos: 9.2 MB in all.
constexpr int kRecords = 3;
constexpr int kPhotoBase64Bytes = 3'066'000;

Json assetWithPhoto(int n)
{
    const std::string name = "Mali " + std::to_string(n);
    return Json{{"id", n},
                {"source_level", "KITAIFA"},
                {"nchi", "TANZANIA"},
                {"jina_tawi", name},
                {"jina_la_mali", name},
                {"jina_mali", name},
                {"mkoa", "DODOMA"},
                {"mahali_mali_ilipo", "Karibu na kanisa"},
                {"picha_eneo_mali_name", "eneo.jpg"},
                {"picha_eneo_mali_base64", std::string(kPhotoBase64Bytes, 'A')}};
}

QWidget* openReport(Fixture& f, const QString& report)
{
    if (report == QLatin1String("kitaifa"))
        return f.open<MaliKitaifaReportsPage>();
    if (report == QLatin1String("tawi"))
        return f.open<MaliTawiReportsPage>();
    return f.open<MaliZoteReportsPage>();
}

// The reports, the script each loads first, and its cards.
void reportColumns()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("card");
    QTest::newRow("national") << QStringLiteral("kitaifa") << QStringLiteral("get_mali_kitaifa.php") << QStringLiteral("kitaifaRecordCard");
    QTest::newRow("branch") << QStringLiteral("tawi") << QStringLiteral("get_mali_tawi.php") << QStringLiteral("tawiRecordCard");
    QTest::newRow("all levels") << QStringLiteral("zote") << QStringLiteral("get_mali_zote_report.php") << QStringLiteral("assetRowCard");
}

} // namespace

class AssetReportSizesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(20), std::chrono::seconds(5), std::chrono::milliseconds(0));
        MaliTawiReportsPage::setRequestTimeoutForTesting(std::chrono::seconds(20));
        MaliZoteReportsPage::setTimeoutsForTesting(std::chrono::seconds(20), std::chrono::milliseconds(300));
    }
    void cleanup()
    {
        MaliKitaifaReportsPage::setTimingForTesting(std::chrono::seconds(60), std::chrono::seconds(10), std::chrono::seconds(1));
        MaliTawiReportsPage::setRequestTimeoutForTesting(std::chrono::seconds(60));
        MaliZoteReportsPage::setTimeoutsForTesting(std::chrono::seconds(60), std::chrono::seconds(20));
    }

    void aListOfAssetsWithPhotosIsShownWhole_data() { reportColumns(); }
    void aListOfAssetsWithPhotosIsShownWhole()
    {
        QFETCH(QString, report);
        QFETCH(QString, script);
        QFETCH(QString, card);
        Fixture f;
        Json records = Json::array();
        for (int n = 1; n <= kRecords; ++n)
            records.push_back(assetWithPhoto(n));
        const Json reply = report == QLatin1String("zote") ? Json{{"success", true}, {"data", records}} : records;
        const FakeReply answer = FakeReply::json(reply);
        QVERIFY(answer.body.size() > 9'000'000);
        f.servers.primary.route(script, answer);
        openReport(f, report);
        f.waitIdle(20000);
        QCOMPARE(f.titles(card), (QStringList{"Mali 1", "Mali 2", "Mali 3"}));
        if (report == QLatin1String("kitaifa"))
            QCOMPARE(f.text(QStringLiteral("totalValue")), QStringLiteral("3"));
        QCOMPARE(f.servers.primary.countTo(script), 1);
    }

    void aListBeyondItsCapIsAnErrorOnTheScreen_data() { reportColumns(); }
    void aListBeyondItsCapIsAnErrorOnTheScreen()
    {
        QFETCH(QString, report);
        QFETCH(QString, script);
        QFETCH(QString, card);
        Fixture f;
        // Announced beyond the cap of a page of assets; the client stops at the headers.
        FakeReply tooLarge = FakeReply::json(Json::array({assetWithPhoto(1)}));
        tooLarge.announcedLength = reply_caps::kAssetPageBytes + 1;
        // The all-levels report turns to the per-level scripts when its own one fails.
        f.servers.primary.route(QStringLiteral("*"), tooLarge);
        openReport(f, report);
        f.waitIdle(20000);
        QVERIFY(f.cards(card).isEmpty());
        QVERIFY2(f.bodyMessage().startsWith(QLatin1String("Reply too large: more than ")), qPrintable(f.bodyMessage()));
    }
};
KELMO_TEST(AssetReportSizesTest)

#include "tst_asset_report_sizes.moc"

// "TUMA TAARIFA" at every level: the body of the direct post, each reply outcome and what the
// user is told, the queued entry when offline or after a failed post, a refused one included
// (and its replay by the queue), the entry kept in the queue while its post runs, and a
// queueing that fails too.
#include "asset_entry_fixture.h"
#include "core/app_localizations.h"
#include "core/offline_sync_service.h"
#include "core/submissions_in_flight.h"
#include "core_shell/close_cases.h"
#include "platform/key_value_store.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryFile>
#include <QDateTime>
#include <QSemaphore>
#include <QThreadPool>
#include <memory>

using namespace asset_test;
using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

Q_DECLARE_METATYPE(FakeReply)

namespace {

const QString kSaved = QStringLiteral("Data zimehifadhiwa kikamilifu!");
const QString kOffline = QStringLiteral("Hakuna internet. Taarifa zimehifadhiwa na zitatumwa auto mtandao ukirudi.");
const QString kQueuedAfterFailure = QStringLiteral("Mtandao umevurugika. Taarifa zimehifadhiwa na zitatumwa auto.");
// Written and unanswered: the entry may be kept by the server, so it is not queued.
const QString kMayBeSaved = QStringLiteral("Hatukupata jibu kamili la server: huenda taarifa hizi za mali tayari zimehifadhiwa. "
                                           "Angalia ripoti ya mali kabla ya kutuma tena.");
// Answered 2xx with an answer that cannot be read: the script ran, so it is not queued.
const QString kRanUnread = QStringLiteral("Taarifa za mali zimefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                          "Angalia ripoti ya mali kabla ya kutuma tena.");

Json queued()
{
    // The queue as it is read back (documents inline, in Base64).
    return json::parse(KeyValueStore::instance().getString(QString::fromLatin1(OfflineSyncService::kStoreKey)).value_or(QStringLiteral("[]")));
}

// One "Moja" entry with every block filled; with blanks around the ward to show that field
// texts go out untrimmed.
void fillOneOfEach(AssetWindow& s)
{
    s.setModes("Moja", "Moja", "Moja");
    s.fillFixed();
    s.type("kata", "  Iyela ");
    s.fillMovable();
    s.tick("Hakuna Ulinzi");
    s.fillLivestock();
}

// The national screen's prefix of a red message: the translation of errorGeneric and a blank.
QString errorPrefix()
{
    return AppLocalizations::text(QStringLiteral("errorGeneric"), QStringLiteral("Error:")) + QLatin1Char(' ');
}

} // namespace

// A store in a folder that cannot be made (its parent is a plain file): every write to it fails,
// so the queue cannot take an entry. The test's own store comes back at the end.
class UnwritableStore {
public:
    UnwritableStore()
        : m_previous(KeyValueStore::instance().path())
    {
        m_blocker.open();
        KeyValueStore::setStorePathForTesting(m_blocker.fileName() + QStringLiteral("/store.json"));
    }
    ~UnwritableStore() { KeyValueStore::setStorePathForTesting(m_previous); }
    UnwritableStore(const UnwritableStore&) = delete;
    UnwritableStore& operator=(const UnwritableStore&) = delete;

private:
    QTemporaryFile m_blocker;
    QString m_previous;
};

// Every worker of the shared thread pool kept busy for as long as it lives (at most 10 s): work
// started on the pool meanwhile waits for it.
class HeldWorkers {
public:
    HeldWorkers()
        : m_count(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_count; ++i)
            QThreadPool::globalInstance()->start([go = m_go] { go->tryAcquire(1, 10000); });
    }
    ~HeldWorkers() { m_go->release(m_count); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

private:
    int m_count;
    std::shared_ptr<QSemaphore> m_go = std::make_shared<QSemaphore>();
};

class AssetSubmissionTest : public QObject {
    Q_OBJECT
private slots:
    void init() { testing_support::resetApplicationState(); }
    void cleanup() { AssetEntryForm::resetReplyTimeout(); }

    void directPostBody_data() { levelRows(); }
    void directPostBody()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        fillOneOfEach(s);
        const QByteArray photo("\x89PNG\r\n\x1a\n-photo-bytes-", 21);
        QDir().mkpath(s.files.filePath("picha"));
        s.pickPhoto(s.makeFile("picha/site.png", photo));
        QCOMPARE(s.label("locationImageName"), QStringLiteral("site.png"));
        const QByteArray document("%PDF-1.4 hati ya kiwanja");
        s.pickDocument(s.makeFile("hati ya kiwanja.pdf", document));
        if (level == Level::Tawi)
            s.type("namba_usajili_mali_tawi", "REG-1");
        QVERIFY(s.submit());

        QCOMPARE(s.lastMessage(), kSaved);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Success);
        const auto requests = s.servers.primary.requestsTo(s.script());
        QCOMPARE(requests.size(), 1);
        QCOMPARE(s.servers.secondary.requests().size(), 0); // the primary only
        const RecordedRequest& r = requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/") + s.script());
        QVERIFY(r.rawQuery.isEmpty());
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QVERIFY(r.header("Authorization").isEmpty());

        QStringList expected = s.rules().controllerKeys;
        expected << "inatambulika" << "hali_usajili" << "ulinzi" << "picha_eneo_mali_base64" << "picha_eneo_mali_name"
                 << "document";
        QCOMPARE(partNames(r), expected);
        QCOMPARE(part(r, "kata"), QStringLiteral("  Iyela ")); // as typed
        QCOMPARE(part(r, "gps_location"), QStringLiteral("-6.800000, 39.283300"));
        QCOMPARE(part(r, "mahali_mali_ilipo"), QStringLiteral("-6.800000, 39.283300"));
        QCOMPARE(part(r, "inatambulika"), QStringLiteral("Ndio"));
        QCOMPARE(part(r, "hali_usajili"), level == Level::Tawi ? QStringLiteral("Imesajiliwa") : QStringLiteral("Haijasajiliwa"));
        QCOMPARE(part(r, "ulinzi"), QStringLiteral("GPS, Hakuna Ulinzi"));
        QCOMPARE(part(r, "picha_eneo_mali_base64"), QString::fromLatin1(photo.toBase64()));
        QCOMPARE(part(r, "picha_eneo_mali_name"), QStringLiteral("site.png"));
        QCOMPARE(part(r, s.ownerKey()), level == Level::Kitaifa ? QStringLiteral("Tanzania") : QStringLiteral("Mwanjelwa"));
        const auto parts = r.multipart();
        QCOMPARE(parts.last().fileName.value_or(QString()), QStringLiteral("hati ya kiwanja.pdf")); // no folder
        QCOMPARE(parts.last().data, document);
        for (const char* key : {"mali_zisizohamishika_json", "mali_hamishika_json", "mifugo_json"})
            QVERIFY(!partNames(r).contains(QLatin1String(key)));

        // Accepted: the form is reset.
        QCOMPARE(s.value("maliZisizohamishikaMode"), QString());
        QVERIFY(!s.shown("maliZisizohamishikaModeCard"));
        QCOMPARE(s.value("kata"), QString());
        QCOMPARE(s.documentName(), QStringLiteral("Hakuna faili lililochaguliwa"));
        QCOMPARE(s.label("locationImageName"), QStringLiteral("Hakuna picha ya eneo iliyochaguliwa"));
        QCOMPARE(queued().size(), size_t(0));
    }

    // Saved items go out as compact JSON arrays while their block is in "Nyingi" when sending.
    void itemListsGoOutWhileTheirBlockIsNyingi_data() { levelRows(); }
    void itemListsGoOutWhileTheirBlockIsNyingi()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        s.setModes("Nyingi", "Nyingi", "Nyingi");
        s.fillFixed();
        s.press("saveFixedItem");
        s.fillMovable("1");
        s.press("saveMovableItem");
        s.fillMovable("2");
        s.tick("Ulinzi Shirikishi");
        s.press("saveMovableItem");
        s.fillLivestock();
        s.press("saveLivestockItem");
        // Items of the livestock block stay saved, but the block now sends its typed fields.
        s.choose("mifugoMode", "Moja");
        s.fillLivestock("-moja");
        QVERIFY(s.submit());
        const RecordedRequest r = s.servers.primary.requestsTo(s.script()).first();
        const QStringList names = partNames(r);
        QVERIFY(names.contains("mali_zisizohamishika_json"));
        QVERIFY(!names.contains("mifugo_json"));
        QCOMPARE(names.indexOf("mali_hamishika_json"), names.indexOf("mali_zisizohamishika_json") + 1);
        QCOMPARE(names.indexOf("mali_zisizohamishika_json"), names.indexOf("ulinzi") + 1);
        QCOMPARE(part(r, "aina_mfugo"), QStringLiteral("Ng'ombe-moja"));
        const Json fixed = json::parse(part(r, "mali_zisizohamishika_json"));
        QCOMPARE(fixed.size(), size_t(1));
        QCOMPARE(json::text(fixed[0]["kata"]), QStringLiteral("Iyela"));
        const Json movable = json::parse(part(r, "mali_hamishika_json"));
        QCOMPARE(movable.size(), size_t(2));
        QCOMPARE(json::text(movable[1]["ulinzi"]), QStringLiteral("GPS, Ulinzi Shirikishi"));
        const QString text = part(r, "mali_hamishika_json");
        QVERIFY(!text.contains(QLatin1String(", \"")) && !text.contains(QLatin1String("\n"))); // compact
    }

    void replyOutcomes_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("outcome"); // "accepted", "queued", "done" (answered 2xx, unreadable) or "unknown"
        QTest::addColumn<QString>("shown");   // the queued message when not the usual one
        for (Level level : asset_entry::allLevels()) {
            const QString n = levelName(level);
            auto row = [&](const char* what) -> QTestData& { return QTest::newRow(qPrintable(n + QStringLiteral(": ") + QLatin1String(what))); };
            row("accepted") << level << FakeReply::json({{"success", true}}) << "accepted" << "";
            row("status 500 with success true is accepted") << level << FakeReply::json({{"success", true}}, 500) << "accepted" << "";
            // A refusal is a failed post like any other: queued, not lost; the server's text is told.
            row("refused with the server's message") << level
                << FakeReply::json({{"success", false}, {"message", "Tawi halijasajiliwa"}}) << "queued"
                << "Tawi halijasajiliwa. Taarifa zimehifadhiwa na zitatumwa auto.";
            row("refused without a message") << level << FakeReply::json({{"success", false}}) << "queued" << "";
            // Answered 2xx: the script ran, whatever its answer says.
            row("success as the text true") << level << FakeReply::json({{"success", "true"}}) << "done" << "";
            row("success as a number") << level << FakeReply::json({{"success", 1}}) << "done" << "";
            row("no success at all") << level << FakeReply::json({{"message", "sawa"}}) << "done" << "";
            row("not JSON") << level << FakeReply::text("Notice: undefined index\n{\"success\":true}", 200, "application/json")
                            << "done" << "";
            row("an empty answer") << level << FakeReply::text("", 204) << "done" << "";
            row("an HTML page") << level << FakeReply::text("<!DOCTYPE html><html><body>Fatal error</body></html>", 500) << "queued" << "";
            row("an empty body") << level << FakeReply::text("", 502) << "queued" << "";
            row("an HTTP error status") << level << FakeReply::text("Service Unavailable", 503, "text/plain") << "queued" << "";
            // Written and unanswered: the server may hold it.
            row("a dropped connection") << level << FakeReply::drop() << "unknown" << "";
            row("no answer within the time-out") << level << FakeReply::noAnswer() << "unknown" << "";
        }
    }
    void replyOutcomes()
    {
        QFETCH(Level, level);
        QFETCH(FakeReply, reply);
        QFETCH(QString, outcome);
        QFETCH(QString, shown);
        AssetEntryForm::setReplyTimeoutForTesting(300ms);
        AssetWindow s(level);
        s.servers.primary.route(s.rules().script, reply);
        s.setModes("Hakuna", "Hakuna", "Moja");
        s.fillLivestock();
        QVERIFY(s.submit());
        if (outcome == QLatin1String("accepted")) {
            QCOMPARE(s.lastMessage(), kSaved);
            QCOMPARE(s.lastKind(), SnackBar::Kind::Success);
            QCOMPARE(queued().size(), size_t(0));
            QCOMPARE(s.value("aina_mfugo"), QString());
        } else if (outcome == QLatin1String("queued")) {
            QCOMPARE(s.lastMessage(), shown.isEmpty() ? kQueuedAfterFailure : shown);
            QCOMPARE(s.lastKind(), SnackBar::Kind::Warning);
            QCOMPARE(queued().size(), size_t(1));
            QCOMPARE(json::text(queued()[0]["fields"]["aina_mfugo"]), QStringLiteral("Ng'ombe"));
            QCOMPARE(s.value("aina_mfugo"), QString()); // reset
            QCOMPARE(s.value("mifugoMode"), QString());
        } else if (outcome == QLatin1String("done")) {
            QCOMPARE(s.lastMessage(), kRanUnread);
            QCOMPARE(s.lastKind(), SnackBar::Kind::Warning);
            QCOMPARE(queued().size(), size_t(0));
            QCOMPARE(s.value("aina_mfugo"), QString()); // reset: nothing invites a second copy
        } else {
            QCOMPARE(s.lastMessage(), kMayBeSaved);
            QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
            QCOMPARE(queued().size(), size_t(0));
            QCOMPARE(s.value("aina_mfugo"), QStringLiteral("Ng'ombe")); // kept, should it not have arrived
        }
        QCOMPARE(s.servers.primary.countTo(s.rules().script), 1);
        QVERIFY(s.find<QPushButton>("submitButton")->isEnabled());
        QVERIFY(s.shown("assetForm"));
    }

    // Offline: the entry goes straight to the queue with the exact layout, and the queue's
    // replay later posts the same fields and document to the same address.
    void offlineEntryIsQueuedAndReplayed_data() { levelRows(); }
    void offlineEntryIsQueuedAndReplayed()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        s.servers.connectivity.setKindsQuietly({ConnectionKind::None});
        fillOneOfEach(s);
        const QByteArray photo("JFIF-site-photo");
        s.pickPhoto(s.makeFile("site.jpg", photo));
        const QByteArray document("PK\x03\x04 docx bytes", 16);
        s.pickDocument(s.makeFile("ramani.docx", document));
        if (level == Level::Tawi)
            s.type("namba_usajili_mali_tawi", "REG-2");
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(s.submit());
        QCOMPARE(s.lastMessage(), kOffline);
        QCOMPARE(s.lastKind(), SnackBar::Kind::Warning);
        QCOMPARE(s.servers.primary.countTo(s.script()), 0);
        QCOMPARE(s.value("maliZisizohamishikaMode"), QString()); // reset

        const Json entries = queued();
        QCOMPARE(entries.size(), size_t(1));
        const Json& e = entries[0];
        QStringList keys;
        for (auto it = e.begin(); it != e.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"kind", "endpoint", "method", "fields", "file_field_name", "file_name", "file_base64", "type",
                                    "created_at"}));
        QCOMPARE(json::text(e["kind"]), QStringLiteral("multipart"));
        QCOMPARE(json::text(e["endpoint"]), s.servers.primary.url(s.script()));
        QCOMPARE(json::text(e["method"]), QStringLiteral("POST"));
        QCOMPARE(json::text(e["file_field_name"]), QStringLiteral("document"));
        QCOMPARE(json::text(e["file_name"]), QStringLiteral("ramani.docx"));
        QCOMPARE(json::text(e["file_base64"]), QString::fromLatin1(document.toBase64()));
        QCOMPARE(json::text(e["type"]), s.rules().queueType);
        const QDateTime created = QDateTime::fromString(json::text(e["created_at"]), Qt::ISODateWithMs);
        QVERIFY(created.isValid() && created >= before);
        QStringList fieldKeys;
        for (auto it = e["fields"].begin(); it != e["fields"].end(); ++it)
            fieldKeys << QString::fromStdString(it.key());
        const QStringList expectedFields = s.rules().controllerKeys
            + QStringList{"inatambulika", "hali_usajili", "ulinzi", "picha_eneo_mali_base64", "picha_eneo_mali_name"};
        QCOMPARE(fieldKeys, expectedFields);
        QCOMPARE(json::text(e["fields"]["picha_eneo_mali_base64"]), QString::fromLatin1(photo.toBase64()));
        QCOMPARE(json::text(e["fields"]["picha_eneo_mali_name"]), QStringLiteral("site.jpg"));
        QCOMPARE(json::text(e["fields"]["kata"]), QStringLiteral("  Iyela "));

        // The replay, once the machine is online again.
        s.servers.connectivity.setKindsQuietly({ConnectionKind::Wifi});
        runTask(OfflineSyncService::instance().syncPending());
        const auto sent = s.servers.primary.requestsTo(s.script());
        QCOMPARE(sent.size(), 1);
        const QStringList replayed = fieldKeys + QStringList{"document"};
        QCOMPARE(partNames(sent[0]), replayed);
        QCOMPARE(part(sent[0], "kata"), QStringLiteral("  Iyela "));
        QCOMPARE(sent[0].multipart().last().fileName.value_or(QString()), QStringLiteral("ramani.docx"));
        QCOMPARE(sent[0].multipart().last().data, document);
        QCOMPARE(queued().size(), size_t(0));
    }

    // An entry without a document is queued with none, and replayed without a file part.
    void offlineEntryWithoutDocument()
    {
        AssetWindow s(Level::Kanda);
        s.servers.connectivity.setKindsQuietly({ConnectionKind::None});
        s.setModes("Hakuna", "Hakuna", "Hakuna");
        QVERIFY(s.submit());
        const Json e = queued()[0];
        QVERIFY(e["file_name"].is_null());
        QVERIFY(e["file_base64"].is_null());
        QVERIFY(!json::has(e["fields"], "picha_eneo_mali_base64"));
        s.servers.connectivity.setKindsQuietly({ConnectionKind::Wifi});
        runTask(OfflineSyncService::instance().syncPending());
        QVERIFY(!partNames(s.servers.primary.requestsTo(s.script()).first()).contains("document"));
    }

    // When the queue cannot take the entry either, the first failure is shown in red (cut at
    // 150 characters, 8 s; national: "Error: " and the whole text) and the form is kept.
    void queueingFailureKeepsTheForm_data() { levelRows(); }
    void queueingFailureKeepsTheForm()
    {
        QFETCH(Level, level);
        AssetDebugLog log;
        AssetWindow s(level);
        UnwritableStore unwritable;
        const QString failure = QStringLiteral("Hitilafu ya server: ") + QString(200, QLatin1Char('x'));
        // Under an error status: answered 2xx, the entry would be the server's (never queued).
        s.servers.primary.route(s.script(), FakeReply::json({{"success", 0}, {"message", failure.toStdString()}}, 500));
        s.setModes("Hakuna", "Hakuna", "Moja");
        s.fillLivestock();
        QVERIFY(s.submit());
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        if (level == Level::Kitaifa) {
            QCOMPARE(s.lastMessage(), errorPrefix() + failure);
            QCOMPARE(s.nav->snackBar()->durationMs(), 4000);
            QVERIFY(!log.contains(QStringLiteral("Error caught: ")));
        } else {
            // A `success` that is no boolean: shown as an answer that cannot be read, its type logged.
            const QString unreadable = QStringLiteral("Jibu la server halikuweza kusomwa.");
            QCOMPARE(s.lastMessage(), unreadable);
            QCOMPARE(s.nav->snackBar()->durationMs(), 8000);
            QVERIFY(log.contains(QStringLiteral("Error caught: ") + unreadable));
            QVERIFY(log.contains(QStringLiteral("type 'int' is not a subtype of type 'bool'")));
        }
        QCOMPARE(s.value("aina_mfugo"), QStringLiteral("Ng'ombe"));
        QCOMPARE(s.value("mifugoMode"), QStringLiteral("Moja"));
        QCOMPARE(runTask(OfflineSyncService::instance().pendingCount()), 0);
    }

    void longFailureTextIsCut()
    {
        AssetWindow s(Level::Tawi);
        UnwritableStore unwritable;
        const QByteArray page = "<html><body>" + QByteArray(400, 'e') + "</body></html>";
        s.servers.primary.route(s.script(), FakeReply::text(page, 500));
        s.setModes("Hakuna", "Hakuna", "Hakuna");
        QVERIFY(s.submit());
        const QString full = QStringLiteral("Server Error (500): PHP Error\n") + QString::fromLatin1(page.left(300));
        QCOMPARE(s.lastMessage(), full.left(150) + QStringLiteral("..."));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
    }

    void replyIsWrittenToTheDebugConsole_data() { levelRows(); }
    void replyIsWrittenToTheDebugConsole()
    {
        QFETCH(Level, level);
        AssetDebugLog log;
        AssetWindow s(level);
        s.setModes("Hakuna", "Hakuna", "Hakuna");
        QVERIFY(s.submit());
        QCOMPARE(log.contains(QStringLiteral("Response Status: 200")), level != Level::Kitaifa);
        QCOMPARE(log.contains(QStringLiteral("Response Body: {\"success\":true")), level != Level::Kitaifa);
        QCOMPARE(log.contains(QStringLiteral("Response Headers: ")), level == Level::Kanda);
    }

    // The empty-body text of the zone asks to read the server logs.
    void emptyBodyTexts_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("tawi") << Level::Tawi << "Server Error (502): hakuna jibu kutoka server.";
        QTest::newRow("kanda") << Level::Kanda << "Server Error (502): hakuna jibu kutoka server. Angalia server logs.";
        QTest::newRow("kitaifa: an answer that cannot be read") << Level::Kitaifa << errorPrefix() + "Jibu la server halikuweza kusomwa.";
    }
    void emptyBodyTexts()
    {
        QFETCH(Level, level);
        QFETCH(QString, text);
        AssetWindow s(level);
        UnwritableStore unwritable;
        // Under an error status: a 2xx without a body is the script having run.
        s.servers.primary.route(s.script(), FakeReply::text("", 502));
        s.setModes("Hakuna", "Hakuna", "Hakuna");
        QVERIFY(s.submit());
        QVERIFY2(s.lastMessage().startsWith(text), qPrintable(s.lastMessage()));
    }

    // While a submission runs, no second one can start: the form gives way to a progress
    // indicator, except at the sub-zone, where the button is disabled and spins.
    void busyDisplay_data() { levelRows(); }
    void busyDisplay()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        s.servers.primary.route(s.script(), FakeReply::json({{"success", true}}).after(400));
        s.setModes("Hakuna", "Hakuna", "Hakuna");
        auto* button = s.find<QPushButton>("submitButton");
        button->click();
        QVERIFY(waitUntil([&] { return s.servers.primary.countTo(s.script()) == 1; }));
        if (level == Level::KandaNdogo) {
            QVERIFY(s.shown("assetForm"));
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->text(), QString());
            QVERIFY(button->property("busy").toBool()); // it turns
        } else {
            QVERIFY(!s.shown("assetForm"));
            QVERIFY(s.shown("submittingIndicator"));
        }
        button->click(); // nothing happens
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.servers.primary.countTo(s.script()), 1);
        QVERIFY(s.shown("assetForm"));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("TUMA TAARIFA"));
    }

    // From the press to its end the submission counts as under way (closing the main window
    // waits for it), and while its post runs the entry is already in the queue with its
    // document: a program killed or ended then leaves it queued for the next start. A replay
    // meanwhile leaves it alone, the pending count leaves it out, and once the server has
    // taken it the queue is empty again.
    void entryIsQueuedWhileItsPostRuns_data() { levelRows(); }
    void entryIsQueuedWhileItsPostRuns()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        s.servers.primary.route(s.script(), FakeReply::json({{"success", true}}).after(600));
        // Picked first: the document stays chosen when its block is closed again.
        const QByteArray document("%PDF-1.4 hati ya mali");
        s.pickDocument(s.makeFile("hati.pdf", document));
        s.setModes("Hakuna", "Hakuna", "Moja");
        s.fillLivestock();
        QCOMPARE(SubmissionsInFlight::instance().count(), 0);
        const int before = int(s.messages.size());
        s.find<QPushButton>("submitButton")->click();
        QCOMPARE(SubmissionsInFlight::instance().count(), 1);
        QVERIFY(s.servers.primary.waitForRequestsTo(s.script(), 1));

        const Json q = queued();
        QCOMPARE(q.size(), size_t(1));
        QCOMPARE(json::text(q[0]["endpoint"]), s.servers.primary.url(s.script()));
        QCOMPARE(json::text(q[0]["type"]), s.rules().queueType);
        QCOMPARE(json::text(q[0]["fields"]["aina_mfugo"]), QStringLiteral("Ng'ombe"));
        QCOMPARE(json::text(q[0]["file_name"]), QStringLiteral("hati.pdf"));
        QCOMPARE(json::text(q[0]["file_base64"]), QString::fromLatin1(document.toBase64()));
        QCOMPARE(runTask(OfflineSyncService::instance().pendingCount()), 0);
        runTask(OfflineSyncService::instance().syncPending());
        QCOMPARE(s.servers.primary.countTo(s.script()), 1);

        QVERIFY(s.waitForMessages(before + 1));
        QCOMPARE(s.lastMessage(), kSaved);
        QCOMPARE(queued().size(), size_t(0));
        QCOMPARE(SubmissionsInFlight::instance().count(), 0);
        QCOMPARE(s.servers.primary.countTo(s.script()), 1);
    }

    // The main window closed while the entry is posted: every level queues an entry that the
    // server did not take (an error status, a refusal, a broken connection), so it is found
    // queued at the next start and the close goes on.
    void closingTheWindowDuringThePost_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<FakeReply>("reply");
        const int later = close_cases::kReplyDelayMs;
        for (Level level : asset_entry::allLevels()) {
            const QByteArray name = levelName(level).toUtf8();
            QTest::addRow("%s, status 500", name.constData())
                << level << FakeReply::json({{"success", false}, {"message", "Hitilafu"}}, 500).after(later);
            QTest::addRow("%s, refused", name.constData())
                << level << FakeReply::json({{"success", false}, {"message", "Mali ipo tayari"}}).after(later);
            // The server may hold it: not queued; the close is called off, the form keeps it.
            QTest::addRow("%s, connection broken", name.constData()) << level << FakeReply::drop().after(later);
        }
    }
    void closingTheWindowDuringThePost()
    {
        QFETCH(Level, level);
        QFETCH(FakeReply, reply);
        AssetWindow s(level, AssetWindow::Host::MainWindow);
        s.servers.primary.route(s.script(), reply);
        s.setModes("Hakuna", "Hakuna", "Moja");
        s.fillLivestock();
        s.find<QPushButton>("submitButton")->click();
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        QVERIFY(keptOpen);
        QCOMPARE(s.servers.primary.countTo(s.script()), 1);
        if (QByteArray(QTest::currentDataTag()).endsWith("connection broken")) {
            QVERIFY(*keptOpen);
            QCOMPARE(s.lastMessage(), kMayBeSaved);
            QCOMPARE(s.value("aina_mfugo"), QStringLiteral("Ng'ombe"));
            QCOMPARE(close_cases::queueAtTheNextStart().size(), size_t(0));
            return;
        }
        QVERIFY(!*keptOpen);
        const Json next = close_cases::queueAtTheNextStart();
        QCOMPARE(next.size(), size_t(1));
        QCOMPARE(json::text(next[0]["fields"]["aina_mfugo"]), QStringLiteral("Ng'ombe"));
        QVERIFY(close_cases::replayAtTheNextStart(s.servers.primary, s.script(), FakeReply::json({{"success", true}})));
    }

    // The main window closed while an entry whose document can no longer be read is sent:
    // nothing is posted or queued, so the form alone keeps it; the close is called off and the
    // window is back with the message and the form as it was filled.
    void closingTheWindowWhenNothingIsQueued()
    {
        AssetWindow s(Level::Kanda, AssetWindow::Host::MainWindow);
        s.setModes("Hakuna", "Hakuna", "Moja");
        s.fillLivestock();
        const QString path = s.makeFile("hati.pdf", QByteArray("%PDF-1.4 hati"));
        s.pickDocument(path);
        QVERIFY(QFile::remove(path));
        const int before = int(s.messages.size());
        {
            // The files are read on the shared workers: held until the window is closing, the
            // read cannot have failed (and the submission ended) before the close.
            HeldWorkers held;
            s.find<QPushButton>("submitButton")->click();
            QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        }
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        QVERIFY(keptOpen);
        QVERIFY(*keptOpen);
        QVERIFY(s.waitForMessages(before + 1));
        QVERIFY2(s.lastMessage().contains(QStringLiteral("hati.pdf")), qPrintable(s.lastMessage()));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        QCOMPARE(s.value(QStringLiteral("aina_mfugo")), QStringLiteral("Ng'ombe"));
        QCOMPARE(s.servers.primary.countTo(s.script()), 0);
        QCOMPARE(close_cases::queueAtTheNextStart().size(), size_t(0));
    }

    // A refused entry stays queued (the replay sends it again later) and, while the form is
    // hidden during the send, the focus stays on the page: a second Enter does not press the
    // back arrow and leave the screen.
    void enterWhileSendingStaysOnTheScreen_data() { levelRows(); }
    void enterWhileSendingStaysOnTheScreen()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.servers.primary.route(s.script(), FakeReply::json({{"success", false}, {"message", "Tawi halijasajiliwa"}}).after(400));
        s.setModes("Hakuna", "Hakuna", "Moja");
        s.fillLivestock();
        auto* submit = s.find<QPushButton>("submitButton");
        submit->setFocus(Qt::TabFocusReason);
        const int before = int(s.messages.size());
        QTest::keyClick(submit, Qt::Key_Return);
        QVERIFY(s.servers.primary.waitForRequestsTo(s.script(), 1));
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY2(focused == s.page || s.page->isAncestorOf(focused), "the focus left the screen");
        QVERIFY2(!qobject_cast<QAbstractButton*>(focused) || focused == submit, qPrintable(focused->objectName()));
        QTest::keyClick(focused, Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(s.waitForMessages(before + 1));
        QCOMPARE(s.nav->currentPage(), static_cast<QWidget*>(s.page));
        QCOMPARE(s.lastMessage(), QStringLiteral("Tawi halijasajiliwa. Taarifa zimehifadhiwa na zitatumwa auto."));
        QCOMPARE(queued().size(), size_t(1));
        QCOMPARE(json::text(queued()[0]["fields"]["aina_mfugo"]), QStringLiteral("Ng'ombe"));
        QCOMPARE(s.servers.primary.countTo(s.script()), 1);
        QVERIFY(s.page->isAncestorOf(QApplication::focusWidget()));
    }

    // A screen closed while its entry is being sent shows nothing, and the entry still ends
    // in the queue when the post fails.
    void closedScreenStillQueues()
    {
        AssetWindow s(Level::Tawi);
        s.servers.primary.route(s.script(), FakeReply::text("<html>down</html>", 500).after(300));
        s.setModes("Hakuna", "Hakuna", "Hakuna");
        s.find<QPushButton>("submitButton")->click();
        QVERIFY(waitUntil([&] { return s.servers.primary.countTo(s.script()) == 1; }));
        s.nav->pop();
        // The entry is queued while its post runs: the end is the submission no longer under way.
        QVERIFY(waitUntil([&] { return SubmissionsInFlight::instance().count() == 0; }));
        QCOMPARE(queued().size(), size_t(1));
        QVERIFY(s.messages.isEmpty());
    }

    // A screen closed right after the press, while its photo and document are still being
    // read, still posts the entry (online) or queues it (offline), both files included, and
    // shows nothing.
    void closedWhileItsFilesAreReadStillSends_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<bool>("online");
        for (Level level : {Level::Tawi, Level::Kanda}) {
            QTest::addRow("%s, online", qPrintable(levelName(level))) << level << true;
            QTest::addRow("%s, offline", qPrintable(levelName(level))) << level << false;
        }
    }
    void closedWhileItsFilesAreReadStillSends()
    {
        QFETCH(Level, level);
        QFETCH(bool, online);
        AssetDebugLog log;
        AssetWindow s(level);
        // The page is gone once closed: its script is read while it is open.
        const QString script = s.script();
        if (!online)
            s.servers.connectivity.setKindsQuietly({ConnectionKind::None});
        s.setModes("Moja", "Hakuna", "Hakuna");
        s.fillFixed();
        const QByteArray photo("JFIF-picha-ya-eneo");
        s.pickPhoto(s.makeFile("eneo.jpg", photo));
        const QByteArray document("%PDF-1.4 hati");
        s.pickDocument(s.makeFile("hati.pdf", document));
        if (level == Level::Tawi)
            s.type("namba_usajili_mali_tawi", "REG-3");
        const int shownBefore = int(s.messages.size());

        QPointer<AssetEntryForm> page = s.page;
        s.find<QPushButton>("submitButton")->click();
        s.nav->pop();
        delete page.data(); // gone before the files' reading has ended

        if (online) {
            QVERIFY(s.servers.primary.waitForRequestsTo(script, 1));
            const RecordedRequest r = s.servers.primary.requestsTo(script).first();
            QCOMPARE(part(r, "picha_eneo_mali_base64"), QString::fromLatin1(photo.toBase64()));
            QCOMPARE(part(r, "picha_eneo_mali_name"), QStringLiteral("eneo.jpg"));
            QCOMPARE(r.multipart().last().fileName.value_or(QString()), QStringLiteral("hati.pdf"));
            QCOMPARE(r.multipart().last().data, document);
            QCOMPARE(part(r, "kata"), QStringLiteral("Iyela"));
            // The reply is in (and read) before the servers go.
            QVERIFY(waitUntil([&] { return log.contains(QStringLiteral("Response Status: 200")); }));
        } else {
            QVERIFY(waitUntil([&] { return queued().size() == 1; }));
            const Json e = queued()[0];
            QCOMPARE(json::text(e["file_name"]), QStringLiteral("hati.pdf"));
            QCOMPARE(json::text(e["file_base64"]), QString::fromLatin1(document.toBase64()));
            QCOMPARE(json::text(e["fields"]["picha_eneo_mali_base64"]), QString::fromLatin1(photo.toBase64()));
            QCOMPARE(json::text(e["fields"]["kata"]), QStringLiteral("Iyela"));
            QCOMPARE(s.servers.primary.countTo(script), 0);
        }
        QCOMPARE(int(s.messages.size()), shownBefore);
    }
};

KELMO_TEST(AssetSubmissionTest)
#include "tst_asset_submission.moc"

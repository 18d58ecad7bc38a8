// Start-up: the log lines in order, the notification step that never stops start-up, and the
// offline queue replayed in full before the first window appears (an unreadable queue or an
// offline machine does not keep the window away).
#include "shell_fixture.h"

#include "core/app_startup.h"
#include "core/startup_progress_window.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <sys/stat.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {
QStringList& logLines()
{
    static QStringList lines;
    return lines;
}
QtMessageHandler previousHandler = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    logLines() << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

MyApp* findMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* app = qobject_cast<MyApp*>(w))
            return app;
    return nullptr;
}

QString storedQueue()
{
    return KeyValueStore::instance().getString(QString::fromLatin1(OfflineSyncService::kStoreKey)).value_or(QString());
}

// Notes, at the moment the main window is first shown, what the queue held.
class ShowWatcher : public QObject {
public:
    bool shown = false;
    QString queueAtShow;
    bool replayingAtShow = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!shown && event->type() == QEvent::Show && qobject_cast<MyApp*>(watched)) {
            shown = true;
            queueAtShow = storedQueue();
            replayingAtShow = OfflineSyncService::instance().isReplaying();
        }
        return false;
    }
};
// Notes whether a request was under way (a network reply open) when the main window received
// its first paint event.
class FirstFrameWatcher : public QObject {
public:
    bool painted = false;
    bool requestBeforeFrame = false;
    // Listeners of the connectivity changes at the first frame.
    const FakeConnectivityMonitor* connectivity = nullptr;
    int connectivityListenersAtFrame = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The first paint of any widget in the window (the window itself, covered by opaque
        // pages, may get none).
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType()
            && qobject_cast<MyApp*>(static_cast<QWidget*>(watched)->window())) {
            painted = true;
            requestBeforeFrame = HttpClient::requestsUnderWay() > 0;
            if (connectivity)
                connectivityListenersAtFrame = connectivity->listeners();
        }
        return false;
    }
};
// Notes every showing of the start-up's progress window, and what the main window was then.
class ProgressWatcher : public QObject {
public:
    int shown = 0;
    bool mainWindowAtShow = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<StartupProgressWindow*>(watched)) {
            ++shown;
            mainWindowAtShow = findMainWindow() != nullptr;
        }
        return false;
    }
};

StartupProgressWindow* progressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<StartupProgressWindow*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

QString progressCount()
{
    StartupProgressWindow* w = progressWindow();
    auto* label = w ? w->findChild<QLabel*>(QStringLiteral("startupProgressCount")) : nullptr;
    return label ? label->text() : QString();
}
} // namespace

class TestAppStartup : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        resetShellState();
        logLines().clear();
        previousHandler = qInstallMessageHandler(recordMessage);
    }
    void cleanup()
    {
        OfflineSyncService::instance().setReplayTimeout(std::chrono::seconds(30));
        qInstallMessageHandler(previousHandler);
        delete findMainWindow();
        resetShellState();
    }

    void windowAppearsOnlyAfterTheReplay()
    {
        testing_support::TwoServers servers;
        // The queued registration's reply is held back, so the replay takes a while.
        servers.primary.route(QStringLiteral("register_member.php"),
                              FakeReply::json(Json{{"success", true}}).after(400));
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"firstname", "Asha"}},
                                                               servers.primary.url(QStringLiteral("register_member.php")),
                                                               QStringLiteral("registration")));
        ShowWatcher watcher;
        qApp->installEventFilter(&watcher);

        QCoro::Task<MyApp*> startup = AppStartup::run();
        QVERIFY(servers.primary.waitForRequestsTo(QStringLiteral("register_member.php"), 1));
        QVERIFY(!findMainWindow());

        MyApp* window = runTask(std::move(startup));
        qApp->removeEventFilter(&watcher);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(findMainWindow(), window);
        QVERIFY(watcher.shown);
        QVERIFY(!watcher.replayingAtShow);
        QCOMPARE(watcher.queueAtShow, QStringLiteral("[]"));
        QVERIFY(qobject_cast<LoginPage*>(window->navigator()->currentPage()));
        // A successful entry is mirrored to the secondary server.
        QVERIFY(servers.secondary.waitForRequestsTo(QStringLiteral("register_member.php"), 1));

        // The log lines of the steps, in order.
        const int firebase = logLines().indexOf(QStringLiteral("Firebase skipped on platform: Windows"));
        const int notifications = logLines().indexOf(QStringLiteral("Notifications skipped on desktop: Windows"));
        QVERIFY(firebase >= 0);
        QVERIFY(notifications > firebase);
    }

    // The sign-in window's first frame waits for no server: the settings are asked for only
    // after it (the first request to a server loads the TLS libraries).
    void firstFrameSendsNoRequest()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("get_system_settings.php"), FakeReply::json(Json::object()));
        FirstFrameWatcher watcher;
        qApp->installEventFilter(&watcher);
        MyApp* window = runTask(AppStartup::run());
        QVERIFY(window);
        const bool requested = servers.primary.waitForRequestsTo(QStringLiteral("get_system_settings.php"), 1);
        qApp->removeEventFilter(&watcher);
        QVERIFY(requested);
        QVERIFY(watcher.painted);
        QVERIFY(!watcher.requestBeforeFrame);
    }

    // With nothing queued the first frame does not wait for the connectivity watch: the queue
    // is subscribed to just after it, and a submission queued later is replayed when the
    // connection comes back.
    void emptyQueueIsWatchedFromJustAfterTheFirstFrame()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("register_member.php"), FakeReply::json(Json{{"success", true}}));
        FirstFrameWatcher watcher;
        watcher.connectivity = &servers.connectivity;
        ProgressWatcher progress;
        qApp->installEventFilter(&watcher);
        qApp->installEventFilter(&progress);
        MyApp* window = runTask(AppStartup::run());
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.painted, 5000);
        qApp->removeEventFilter(&watcher);
        qApp->removeEventFilter(&progress);
        QCOMPARE(progress.shown, 0); // nothing queued: no window but the main one
        QCOMPARE(watcher.connectivityListenersAtFrame, 0);
        QTRY_VERIFY_WITH_TIMEOUT(servers.connectivity.listeners() > 0, 5000);

        servers.connectivity.setKindsQuietly({ConnectionKind::None});
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"firstname", "Asha"}},
                                                               servers.primary.url(QStringLiteral("register_member.php")),
                                                               QStringLiteral("registration")));
        QCOMPARE(servers.primary.countTo(QStringLiteral("register_member.php")), 0);
        servers.connectivity.setOnline(true);
        QVERIFY(servers.primary.waitForRequestsTo(QStringLiteral("register_member.php"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(storedQueue(), QStringLiteral("[]"), 5000);
    }

    // A server that takes the first queued entry and never answers the others: the start waits
    // for the first of them only (one time-out), the rest stays queued for a later replay.
    // Meanwhile a small window with the emblem counts the entries that can be sent (two that
    // cannot, one with no address and one with no body, are not waited for); it is gone once
    // the main window shows.
    void slowReplayShowsItsProgress()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("register_member.php"), FakeReply::json(Json{{"success", true}}));
        servers.primary.route(QStringLiteral("hifadhi_tawi.php"), FakeReply::noAnswer());
        servers.secondary.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
        OfflineSyncService& queue = OfflineSyncService::instance();
        queue.setReplayTimeout(std::chrono::milliseconds(1500));
        runTask(queue.enqueueJsonPost(Json{{"firstname", "Asha"}}, servers.primary.url(QStringLiteral("register_member.php")),
                                      QStringLiteral("registration")));
        runTask(queue.enqueueJsonPost(Json{{"firstname", "Juma"}}, QString(), QStringLiteral("registration")));
        for (const char* name : {"MBEYA", "IRINGA", "ARUSHA"})
            runTask(queue.enqueueJsonPost(Json{{"jina_tawi", name}}, servers.primary.url(QStringLiteral("hifadhi_tawi.php")),
                                          QStringLiteral("taarifa_tawi")));
        runTask(queue.enqueueJsonPost(Json::array(), servers.primary.url(QStringLiteral("hifadhi_tawi.php")), QStringLiteral("taarifa_tawi")));
        ProgressWatcher progress;
        qApp->installEventFilter(&progress);

        QCoro::Task<MyApp*> startup = AppStartup::run();
        QTRY_VERIFY_WITH_TIMEOUT(progressWindow(), 3000);
        QVERIFY(!findMainWindow());
        QTRY_COMPARE_WITH_TIMEOUT(progressCount(), QStringLiteral("Zimetumwa 1 kati ya 4"), 3000);
        StartupProgressWindow* shownWindow = progressWindow();
        auto* logo = shownWindow->findChild<QLabel*>(QStringLiteral("startupProgressLogo"));
        QVERIFY(logo && !logo->pixmap().isNull());
        QCOMPARE(shownWindow->findChild<QLabel*>(QStringLiteral("startupProgressTitle"))->text(),
                 QStringLiteral("Inatuma taarifa zilizohifadhiwa bila mtandao"));
        QVERIFY(queue.isReplaying());

        MyApp* window = runTask(std::move(startup), 10000);
        qApp->removeEventFilter(&progress);
        QVERIFY(window && window->isVisible());
        QVERIFY(!progressWindow());
        QCOMPARE(progress.shown, 1);
        QVERIFY(!progress.mainWindowAtShow);
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isReplaying(), 3000);
        QCOMPARE(servers.primary.countTo(QStringLiteral("hifadhi_tawi.php")), 1);
        QCOMPARE(runTask(queue.pendingCount()), 5);
    }

    // A server that answers each entry, but only just within the time-out: the first screen
    // waits one time-out in all, and the replay goes on behind it until every entry is sent.
    void slowAnswersHoldTheStartOneTimeOutInAll()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("register_member.php"), FakeReply::json(Json{{"success", true}}).after(1000));
        servers.secondary.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
        OfflineSyncService& queue = OfflineSyncService::instance();
        queue.setReplayTimeout(std::chrono::milliseconds(1500));
        for (const char* name : {"Asha", "Juma", "Neema"})
            runTask(queue.enqueueJsonPost(Json{{"firstname", name}}, servers.primary.url(QStringLiteral("register_member.php")),
                                          QStringLiteral("registration")));
        ShowWatcher watcher;
        qApp->installEventFilter(&watcher);
        MyApp* window = runTask(AppStartup::run(), 10000);
        qApp->removeEventFilter(&watcher);
        QVERIFY(window && window->isVisible());
        QVERIFY(watcher.replayingAtShow);
        QVERIFY(json::parse(watcher.queueAtShow).size() >= 2);
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isReplaying(), 10000);
        QCOMPARE(servers.primary.countTo(QStringLiteral("register_member.php")), 3);
        QCOMPARE(runTask(queue.pendingCount()), 0);
    }

    // Queued registrations the server answers 200 with a warning before the JSON: the script ran,
    // so each is taken as sent and never posted again; the first screen names them to check.
    void entriesAnsweredUnreadablyAreToldAndNotSentAgain()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("register_member.php"),
                              FakeReply::text("<br />\n<b>Warning</b>:  Undefined array key \"x\"<br />\n{\"success\":true}", 200,
                                              "application/json"));
        servers.secondary.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
        OfflineSyncService& queue = OfflineSyncService::instance();
        for (const char* name : {"Asha", "Juma"})
            runTask(queue.enqueueJsonPost(Json{{"firstname", name}}, servers.primary.url(QStringLiteral("register_member.php")),
                                          QStringLiteral("registration")));
        MyApp* window = runTask(AppStartup::run());
        QVERIFY(window && window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isReplaying(), 10000);
        SnackBar* bar = window->navigator()->snackBar();
        QVERIFY(bar->isShowing());
        QVERIFY2(bar->text().startsWith(QLatin1String("Taarifa zilizohifadhiwa zimetumwa lakini jibu la server halikuweza kusomwa: registration ")),
                 qPrintable(bar->text()));
        QCOMPARE(bar->text().count(QLatin1String("registration ")), 2);
        QVERIFY(bar->text().endsWith(QLatin1String("Hazitatumwa tena; hakiki kwenye server kama zimefika.")));
        QCOMPARE(bar->kind(), SnackBar::Kind::Warning);
        QCOMPARE(runTask(queue.pendingCount()), 0);
        // The connection comes back: another replay, nothing posted again.
        QSignalSpy finished(&queue, &OfflineSyncService::replayFinished);
        servers.connectivity.setOnline(true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(servers.primary.countTo(QStringLiteral("register_member.php")), 2);
    }

    // A queued registration the primary reads and drops at the start may have been saved: the
    // first screen names it to check, it stays queued, and the connection coming back posts it
    // no more.
    void entriesWithNoWholeAnswerAreToldAndNotSentAgain()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("register_member.php"), FakeReply::drop());
        servers.secondary.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
        OfflineSyncService& queue = OfflineSyncService::instance();
        runTask(queue.enqueueJsonPost(Json{{"firstname", "Asha"}}, servers.primary.url(QStringLiteral("register_member.php")),
                                      QStringLiteral("registration")));
        MyApp* window = runTask(AppStartup::run());
        QVERIFY(window && window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isReplaying(), 10000);
        SnackBar* bar = window->navigator()->snackBar();
        QVERIFY(bar->isShowing());
        QVERIFY2(bar->text().startsWith(QLatin1String("Taarifa zilizohifadhiwa huenda zimefika kwenye server bila jibu kamili: registration ")),
                 qPrintable(bar->text()));
        QVERIFY(bar->text().endsWith(
            QLatin1String("Zimebaki zimehifadhiwa lakini hazitatumwa tena; hakiki kwenye server kama zimefika.")));
        QCOMPARE(bar->kind(), SnackBar::Kind::Warning);
        QCOMPARE(runTask(queue.pendingCount()), 1);
        QSignalSpy finished(&queue, &OfflineSyncService::replayFinished);
        servers.connectivity.setOnline(true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(servers.primary.countTo(QStringLiteral("register_member.php")), 1);
        QCOMPARE(runTask(queue.pendingCount()), 1);
    }

    // A store that cannot note what the primary accepts: nothing queued is sent, at the start
    // or at a later replay, and the first screen says so once. (A folder standing where the
    // store's sent log goes refuses the write, also for root.)
    void storeThatCannotBeWrittenIsToldOnce()
    {
        testing_support::TwoServers servers;
        servers.primary.route(QStringLiteral("register_member.php"), FakeReply::json(Json{{"success", true}}));
        OfflineSyncService& queue = OfflineSyncService::instance();
        runTask(queue.enqueueJsonPost(Json{{"firstname", "Asha"}}, servers.primary.url(QStringLiteral("register_member.php")),
                                      QStringLiteral("registration")));
        const QString before = storedQueue();
        const QString sentLog = KeyValueStore::instance().sentLogPath();
        QVERIFY(QDir().mkpath(sentLog));
        const auto unblock = qScopeGuard([&] { QDir(sentLog).removeRecursively(); });
        const QString text = QStringLiteral("Taarifa zilizohifadhiwa bila mtandao haziwezi kutumwa sasa: hifadhi ya data ya programu haiandikiki.");

        MyApp* window = runTask(AppStartup::run());
        QVERIFY(window && window->isVisible());
        SnackBar* bar = window->navigator()->snackBar();
        QVERIFY(bar->isShowing());
        QCOMPARE(bar->text(), text);
        QCOMPARE(bar->kind(), SnackBar::Kind::Warning);
        bar->hideMessage();

        // The connection comes back: another replay, nothing sent, nothing said again.
        QSignalSpy finished(&queue, &OfflineSyncService::replayFinished);
        servers.connectivity.setOnline(true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QVERIFY(!bar->isShowing());
        QCOMPARE(servers.primary.countTo(QStringLiteral("register_member.php")), 0);
        QCOMPARE(storedQueue(), before);
    }

    // The data folder is its owner's alone from the start (before the store first writes into
    // it), also when an earlier version made it with the umask's mode.
    void dataFolderIsOwnerOnlyFromTheStart_data()
    {
        QTest::addColumn<bool>("madeBefore");
        QTest::newRow("new") << false;
        QTest::newRow("made earlier") << true;
    }
    void dataFolderIsOwnerOnlyFromTheStart()
    {
        QFETCH(bool, madeBefore);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral(".local/share/kelmo"));
        const mode_t mask = ::umask(022);
        if (madeBefore)
            QVERIFY(QDir().mkpath(folder));
        const QString store = KeyValueStore::instance().path();
        KeyValueStore::setStorePathForTesting(folder + QStringLiteral("/kelmo_store.json"));
        const bool claimed = AppStartup::claimSingleInstance();
        ::umask(mask);
        AppStartup::releaseLockForTesting();
        KeyValueStore::setStorePathForTesting(store);
        QVERIFY(claimed);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }

    // A queue value that is JSON but no list is kept aside with the store (the user told once
    // on the first screen), and a new queue takes submissions at once.
    void queueValueThatIsNotAListIsToldOnce()
    {
        testing_support::TwoServers servers;
        KeyValueStore& store = KeyValueStore::instance();
        const QString queueKey = QString::fromLatin1(OfflineSyncService::kStoreKey);
        store.setString(queueKey, QStringLiteral("{\"kind\":\"json\"}"));
        const QDir folder = QFileInfo(store.path()).absoluteDir();
        const QString asidePattern = QFileInfo(store.path()).fileName() + QStringLiteral(".damaged-*");
        for (const QString& old : folder.entryList({asidePattern}))
            QVERIFY(QFile::remove(folder.filePath(old)));

        MyApp* window = runTask(AppStartup::run());
        QVERIFY(window && window->isVisible());
        const QStringList aside = folder.entryList({asidePattern});
        QCOMPARE(aside.size(), 1);
        SnackBar* bar = window->navigator()->snackBar();
        QVERIFY(bar->isShowing());
        QCOMPARE(bar->text(), QStringLiteral("Foleni ya taarifa zinazosubiri kutumwa haikusomeka. Imewekwa kando kama \"%1\" na foleni mpya imeanzishwa.")
                                  .arg(aside[0]));
        bar->hideMessage();
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"jina_tawi", "MBEYA"}}, servers.primary.url(QStringLiteral("hifadhi_tawi.php")),
                                                               QStringLiteral("taarifa_tawi")));
        QCOMPARE(runTask(OfflineSyncService::instance().pendingCount()), 1);
        QVERIFY(!bar->isShowing());

        // Found while the program runs (the value changed under it): told then, once.
        store.setString(queueKey, QStringLiteral("12"));
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"jina_tawi", "IRINGA"}}, servers.primary.url(QStringLiteral("hifadhi_tawi.php")),
                                                               QStringLiteral("taarifa_tawi")));
        QCOMPARE(runTask(OfflineSyncService::instance().pendingCount()), 1);
        QCOMPARE(folder.entryList({asidePattern}).size(), 2);
        QVERIFY(bar->isShowing());
        QVERIFY(bar->text().startsWith(QStringLiteral("Foleni ya taarifa zinazosubiri kutumwa haikusomeka.")));
        bar->hideMessage();
        QCOMPARE(runTask(OfflineSyncService::instance().pendingCount()), 1);
        QVERIFY(!bar->isShowing());
        for (const QString& old : folder.entryList({asidePattern}))
            QFile::remove(folder.filePath(old));
    }

    void startupGoesOnWhatever_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("failingNotifications");
        QTest::addColumn<int>("requestsSent");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("unreadable queue") << "{" << true << false << 0 << "The stored value of pending_submissions does not decode: ";
        QTest::newRow("offline: nothing replayed") << "" << false << false << 0 << "";
        QTest::newRow("failing notification step") << "" << true << true << 1
                                                   << "Notification init error (continuing anyway): Exception: no service";
    }
    void startupGoesOnWhatever()
    {
        QFETCH(QString, queue);
        QFETCH(bool, online);
        QFETCH(bool, failingNotifications);
        QFETCH(int, requestsSent);
        QFETCH(QString, logLine);
        testing_support::TwoServers servers;
        servers.connectivity.setKindsQuietly(online ? QList<ConnectionKind>{ConnectionKind::Ethernet}
                                                    : QList<ConnectionKind>{ConnectionKind::None});
        if (!queue.isEmpty())
            KeyValueStore::instance().setString(QString::fromLatin1(OfflineSyncService::kStoreKey), queue);
        else
            runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"firstname", "Asha"}},
                                                                   servers.primary.url(QStringLiteral("register_member.php")),
                                                                   QStringLiteral("registration")));
        const QString before = storedQueue();
        if (failingNotifications)
            Notifications::setPlatformStepForTesting([] { throw AppError(QStringLiteral("no service")); });

        MyApp* window = runTask(AppStartup::run());
        QVERIFY(window && window->isVisible());
        QVERIFY(qobject_cast<LoginPage*>(window->navigator()->currentPage()));
        QCOMPARE(servers.primary.countTo(QStringLiteral("register_member.php")), requestsSent);
        if (!online || (!queue.isEmpty() && queue != QLatin1String("{")))
            QCOMPARE(storedQueue(), before); // nothing queued is lost (text that does not decode is kept aside)
        if (!logLine.isEmpty()) {
            bool found = false;
            for (const QString& line : logLines())
                found = found || line.startsWith(logLine);
            QVERIFY2(found, qPrintable(logLines().join(QLatin1Char('\n'))));
        }
    }
};

KELMO_TEST(TestAppStartup)
#include "tst_app_startup.moc"

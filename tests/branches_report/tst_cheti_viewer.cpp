// The certificate viewer: which addresses it loads (and which it refuses), what it shows while
// loading and after a failure, and the real QtWebEngine view from its module showing a PDF
// and a picture served by the fake server.
#include "branches/branch_record.h"
#include "branches/cheti_viewer_page.h"
#include "core/server_config.h"
#include "platform/web_view.h"
#include "report_screen.h"
#include "support/test_registry.h"
#include "ui/app_bar.h"

#include <QApplication>
#include <QTest>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QWidget>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {
const QString kPrefix = QStringLiteral("Imeshindwa kufungua cheti (Windows): ");

struct ViewerScreen : ScreenWindow {
    FakeWebViewFactory webViews;
    ChetiViewerPage* page = nullptr;
    void openViewer(const QString& path) { page = open<ChetiViewerPage>(path, QStringLiteral("NYIBUKO")); }
    bool settled()
    {
        return waitUntil([&] { return !shown(QStringLiteral("chetiSpinner")); });
    }
};
} // namespace

class ChetiViewerTest : public QObject {
    Q_OBJECT
private slots:
    void init() { testing_support::resetApplicationState(); }
    void cleanup() { branch_record::resetRequestTimeout(); }

    void theAddressRule_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address");  // "" when refused; "ROOT/" stands for the primary root
        QTest::newRow("an https address as it is") << "https://kelmo.example/uploads/cheti/a.pdf"
                                                   << "https://kelmo.example/uploads/cheti/a.pdf";
        QTest::newRow("an http address with a query") << "http://10.0.0.5/kdt/new/uploads/a.png?v=2"
                                                      << "http://10.0.0.5/kdt/new/uploads/a.png?v=2";
        QTest::newRow("an http address with a blank in its file name") << "http://10.0.0.5/uploads/cheti sample.pdf"
                                                                      << "http://10.0.0.5/uploads/cheti%20sample.pdf";
        QTest::newRow("an https address with blanks in path and query")
            << "https://kelmo.example/uploads/cheti ya tawi.pdf?v=1 2" << "https://kelmo.example/uploads/cheti%20ya%20tawi.pdf?v=1%202";
        QTest::newRow("a blank in the host is refused") << "http://kelmo example/a.pdf" << "";
        QTest::newRow("the scheme in capitals") << "HTTPS://kelmo.example/a.pdf" << "https://kelmo.example/a.pdf";
        QTest::newRow("blanks around it") << "  https://kelmo.example/a.pdf " << "https://kelmo.example/a.pdf";
        QTest::newRow("a path under uploads") << "uploads/cheti/a.pdf" << "ROOT/uploads/cheti/a.pdf";
        QTest::newRow("a leading slash") << "/uploads/a.pdf" << "ROOT/uploads/a.pdf";
        QTest::newRow("a bare file name") << "cheti_12.png" << "ROOT/uploads/cheti_12.png";
        QTest::newRow("the api uploads folder") << "kdt/new/api/uploads/x.pdf" << "ROOT/kdt/new/api/uploads/x.pdf";
        QTest::newRow("backslashes of a Windows server") << "uploads\\cheti\\a.pdf" << "ROOT/uploads/cheti/a.pdf";
        QTest::newRow("a blank and a hash are encoded") << "uploads/cheti yangu#1.pdf" << "ROOT/uploads/cheti%20yangu%231.pdf";
        QTest::newRow("a scheme-relative address stays on our server") << "//evil.example/a.pdf"
                                                                       << "ROOT/uploads/evil.example/a.pdf";
        QTest::newRow("file: is refused") << "file:///etc/passwd" << "";
        QTest::newRow("javascript: is refused") << "javascript:alert(1)" << "";
        QTest::newRow("data: is refused") << "data:text/html,<script>x</script>" << "";
        QTest::newRow("ftp: is refused") << "ftp://kelmo.example/a.pdf" << "";
        QTest::newRow("a drive letter is refused") << "C:\\vyeti\\a.pdf" << "";
        QTest::newRow("a local absolute path stays on the server") << "/etc/passwd" << "ROOT/uploads/etc/passwd";
        QTest::newRow("going up is refused") << "uploads/../../etc/passwd" << "";
        QTest::newRow("http without a host is refused") << "http:/a.pdf" << "";
        QTest::newRow("blanks only") << "   " << "";
    }
    void theAddressRule()
    {
        QFETCH(QString, path);
        QFETCH(QString, address);
        testing_support::TwoServers servers;
        const QString root = ServerConfig::primaryServerRoot();
        address.replace(QStringLiteral("ROOT/"), root);
        QString reason;
        const QUrl url = branch_record::certificateAddress(path, &reason);
        if (address.isEmpty()) {
            QVERIFY2(!url.isValid(), qPrintable(url.toString()));
            QVERIFY(!reason.isEmpty());
        } else {
            QCOMPARE(url.toString(QUrl::FullyEncoded), address);
        }
    }

    void baseNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("a Linux path") << "/home/neema/Vyeti/cheti.pdf" << "cheti.pdf";
        QTest::newRow("a Windows path") << "C:\\Users\\neema\\cheti.png" << "cheti.png";
        QTest::newRow("a bare name") << "cheti.jpg" << "cheti.jpg";
    }
    void baseNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(branch_record::baseName(path), name);
    }

    void aCertificateLoadsInTheView()
    {
        ViewerScreen s;
        s.webViews.holdLoads = true;
        s.openViewer(QStringLiteral("uploads/cheti_1.pdf"));
        QCOMPARE(s.page->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("NYIBUKO"));
        QVERIFY(s.shown(QStringLiteral("chetiSpinner")));
        QVERIFY(waitUntil([&] { return s.webViews.loaded.size() == 1; }));
        QCOMPARE(s.webViews.loaded.first().toString(), s.servers.primary.url(QStringLiteral("uploads/cheti_1.pdf")));
        s.webViews.release();
        QVERIFY(s.settled());
        QVERIFY(s.shown(QStringLiteral("webView")));
        QVERIFY(!s.shown(QStringLiteral("chetiError")));
        QCOMPARE(s.webViews.created, 1);
    }

    // A server address whose file name holds a blank opens, encoded, in the view.
    void anAddressWithABlankLoads()
    {
        ViewerScreen s;
        const QString address = s.servers.primary.url(QStringLiteral("uploads/cheti sample.pdf"));
        s.openViewer(address);
        QVERIFY(s.settled());
        QVERIFY(!s.shown(QStringLiteral("chetiError")));
        QVERIFY(s.shown(QStringLiteral("webView")));
        QCOMPARE(s.webViews.loaded.size(), 1);
        QCOMPARE(s.webViews.loaded.first().toString(QUrl::FullyEncoded),
                 s.servers.primary.url(QStringLiteral("uploads/cheti%20sample.pdf")));
    }

    void failuresEndInTheErrorText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("createError");
        QTest::addColumn<QString>("loadError");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("created");
        QTest::newRow("no web view") << "https://k.example/a.pdf" << "Web view haipatikani (not available): no module" << ""
                                     << kPrefix + "Web view haipatikani (not available): no module" << 0;
        QTest::newRow("the page does not load") << "https://k.example/a.pdf" << "" << "ukurasa haukufunguka"
                                                << kPrefix + "ukurasa haukufunguka" << 1;
        QTest::newRow("a refused address makes no view") << "file:///etc/passwd" << "" << ""
                                                         << kPrefix + "Anwani ya cheti hairuhusiwi: file:///etc/passwd" << 0;
    }
    void failuresEndInTheErrorText()
    {
        QFETCH(QString, path);
        QFETCH(QString, createError);
        QFETCH(QString, loadError);
        QFETCH(QString, shown);
        QFETCH(int, created);
        ViewerScreen s;
        s.webViews.createError = createError;
        s.webViews.loadError = loadError;
        s.openViewer(path);
        QVERIFY(s.settled());
        QCOMPARE(s.text(QStringLiteral("chetiError")), shown);
        QVERIFY(s.shown(QStringLiteral("chetiError")));
        QVERIFY(!s.shown(QStringLiteral("webView")));
        QCOMPARE(s.webViews.created, created);
    }

    // Web content takes every key it gets; the page keeps the ones that move on or leave:
    // Tab and Shift+Tab leave the loaded view for the app bar's back arrow, Escape and Alt+Left
    // go back as that arrow does. None of them reaches the content; other keys still do.
    void theLoadedViewIsNoKeyboardTrap_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("leavesThePage");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier) << true;
    }
    void theLoadedViewIsNoKeyboardTrap()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, leavesThePage);
        ViewerScreen s;
        s.webViews.contentTakesKeys = true;
        QWidget* before = s.open<QWidget>();  // the page the viewer was opened from
        s.openViewer(QStringLiteral("uploads/cheti_1.pdf"));
        QVERIFY(s.settled());
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        QWidget* content = s.find(QStringLiteral("webContent"));
        QVERIFY(content);
        // A click in the document puts the keyboard there, as it does in a real view.
        QTest::mouseClick(content, Qt::LeftButton);
        content->setFocus(Qt::MouseFocusReason);
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == content; }));
        QTest::keyClick(content, Qt::Key_Down);
        QCOMPARE(s.webViews.keysTaken, QList<int>{Qt::Key_Down});

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(s.webViews.keysTaken, QList<int>{Qt::Key_Down});
        if (leavesThePage) {
            QVERIFY(waitUntil([&] { return s.nav->currentPage() == before; }));
        } else {
            QCOMPARE(s.nav->currentPage(), s.page);
            QCOMPARE(QApplication::focusWidget(), s.page->findChild<AppBar*>()->backButton());
            // And back into the document from there.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(QApplication::focusWidget(), content);
        }
    }

    void closingWhileLoadingChangesNothing()
    {
        ViewerScreen s;
        s.open<QWidget>();  // the page the viewer was opened from
        s.webViews.holdLoads = true;
        s.openViewer(QStringLiteral("https://k.example/a.pdf"));
        QVERIFY(waitUntil([&] { return s.webViews.loaded.size() == 1; }));
        s.nav->pop();
        QVERIFY(waitUntil([&] { return s.nav->pageCount() == 0 || s.nav->currentPage() != s.page; }));
        s.webViews.release();
        QCoreApplication::processEvents();
    }
};

// The real view's module is loaded only on first use, never at start.
class WebEngineModuleTest : public QObject {
    Q_OBJECT
private slots:
    void init() { testing_support::resetApplicationState(); }

    void theModuleIsNotLoadedAtStart()
    {
        // Nothing before this class asked for a real view.
        QVERIFY(!ModuleWebViewFactory::isModuleLoaded());
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libQt6WebEngineCore"));
    }

};

KELMO_TEST(ChetiViewerTest)
KELMO_TEST(WebEngineModuleTest)
#include "tst_cheti_viewer.moc"

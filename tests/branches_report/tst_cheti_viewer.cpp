// The certificate viewer: which addresses it loads (and which it refuses), what it shows while
// loading and after a failure, and the real QtWebEngine view from its module showing a PDF
// and a picture served by the fake server.
#include "branches/branch_record.h"
#include "branches/cheti_viewer_page.h"
#include "core/app_theme.h"
#include "core/server_config.h"
#include "platform/web_view.h"
#include "report_screen.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"
#include "ui/app_bar.h"

#include <QApplication>
#include <QTest>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QKeySequence>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

using namespace std::chrono_literals;
using testing_support::contrastRatio;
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

// Whether this build runs under AddressSanitizer (gcc says so by a macro, clang by a feature).
#if defined(__SANITIZE_ADDRESS__)
#define KELMO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMO_UNDER_ASAN 1
#endif
#endif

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

    // The certificate by keyboard alone, in the real view: Tab from the app bar's back arrow
    // puts the focus on the loaded PDF, which then shows a focus frame, and the scrolling keys
    // move its pages down and back up. Where the pages stand is read from the view as drawn:
    // each band of the document has a colour of its own.
    void aPdfIsReadByKeys()
    {
#ifdef KELMO_UNDER_ASAN
        // The web engine's own code, which is not built with the sanitizer, deletes an object
        // by a type of another size as it shows a PDF; the sanitizer stops the program there.
        QSKIP("the web engine's PDF viewer trips the sanitizer's delete check in its own code; run in the plain build");
#endif
        // The application's style sheet draws the frame.
        applyAppStyleSheet(lightTheme());
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        ScreenWindow s;
        s.window.resize(1366, 768);
        s.servers.primary.route(QStringLiteral("cheti_bands.pdf"), FakeReply::text(bandedPdf(), 200, "application/pdf"));
        auto* page = s.open<ChetiViewerPage>(QStringLiteral("uploads/cheti_bands.pdf"), QStringLiteral("NYIBUKO"));
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        QVERIFY(waitUntil([&] { return s.shown(QStringLiteral("webView")) && !s.shown(QStringLiteral("chetiSpinner")); }, 60000));
        QVERIFY2(!s.shown(QStringLiteral("chetiError")), qPrintable(s.text(QStringLiteral("chetiError"))));
        QWidget* view = s.find(QStringLiteral("webView"));
        QVERIFY(waitUntil([&] { return bandInSight(view) >= 0; }, 30000));

        QToolButton* back = page->findChild<AppBar*>()->backButton();
        back->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage unfocused = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTest::keyClick(back, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && (focus == view || view->isAncestorOf(focus)));
        // The frame: the band along the view's edge changes by 3:1, on every side.
        QVERIFY(waitUntil([&] {
            const QImage focused = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return edgeChanged(unfocused, focused) >= 0.9;
        }, 5000));

        int at = settledBand(view);
        if (const QString shots = qEnvironmentVariable("KELMO_LOOK_SHOTS"); !shots.isEmpty())
            s.window.grab().save(QDir(shots).filePath(QStringLiteral("ChetiViewerPage_focused-light.png")));
        const int top = at;
        const struct {
            Qt::Key key;
            bool down;
        } keys[] = {{Qt::Key_Down, true}, {Qt::Key_PageDown, true}, {Qt::Key_Space, true}, {Qt::Key_End, true},
                    {Qt::Key_Up, false}, {Qt::Key_PageUp, false}, {Qt::Key_Home, false}};
        for (const auto& k : keys) {
            QTest::keyClick(QApplication::focusWidget(), k.key);
            const bool moved = waitUntil([&] {
                const int now = bandInSight(view);
                return now >= 0 && (k.down ? now > at : now < at);
            }, 5000);
            QVERIFY2(moved, qPrintable(QStringLiteral("%1 left the pages at band %2")
                                           .arg(QKeySequence(k.key).toString()).arg(bandInSight(view))));
            // Where a smooth scroll comes to rest.
            at = settledBand(view);
            if (k.key == Qt::Key_End)
                QVERIFY2(at >= kBands - kBandsPerPage, qPrintable(QString::number(at)));
        }
        QCOMPARE(at, top);
        QVERIFY(view->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == view);
    }

private:
    static constexpr int kBandsPerPage = 60;
    static constexpr int kBands = 4 * kBandsPerPage;
    static QColor bandColour(int i) { return QColor(30 + (i % 16) * 14, 30 + (i / 16) * 14, 128); }
    // Four pages of coloured bands.
    static QByteArray bandedPdf()
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&out);
            writer.setResolution(72);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&writer);
            const double band = double(writer.height()) / kBandsPerPage;
            for (int p = 0; p < kBands / kBandsPerPage; ++p) {
                if (p > 0)
                    writer.newPage();
                for (int i = 0; i < kBandsPerPage; ++i)
                    painter.fillRect(QRectF(0, i * band, writer.width(), band + 0.5), bandColour(p * kBandsPerPage + i));
            }
        }
        return out.data();
    }
    // The band drawn in the middle of the view (the median along a column through the pages),
    // or -1 when none shows.
    static int bandInSight(QWidget* view)
    {
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<int> seen;
        const int x = image.width() / 2;
        for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 3) {
            const QRgb c = image.pixel(x, y);
            int best = -1;
            int distance = 1 << 30;
            for (int i = 0; i < kBands; ++i) {
                const QColor b = bandColour(i);
                const int d = std::abs(b.red() - qRed(c)) + std::abs(b.green() - qGreen(c)) + std::abs(b.blue() - qBlue(c));
                if (d < distance) {
                    distance = d;
                    best = i;
                }
            }
            if (distance < 12)
                seen << best;
        }
        if (seen.isEmpty())
            return -1;
        std::sort(seen.begin(), seen.end());
        return seen.at(seen.size() / 2);
    }
    // The band in sight once the view has stopped moving (within a bound).
    static int settledBand(QWidget* view)
    {
        int last = bandInSight(view);
        QElapsedTimer bound;
        bound.start();
        while (bound.elapsed() < 5000) {
            QTest::qWait(150);
            const int now = bandInSight(view);
            if (now == last)
                break;
            last = now;
        }
        return last;
    }
    // The share of the points along the middle of each side, 4 px deep, changed by 3:1.
    static double edgeChanged(const QImage& before, const QImage& after)
    {
        int all = 0;
        int changed = 0;
        const int w = std::min(before.width(), after.width());
        const int h = std::min(before.height(), after.height());
        for (int y = h / 4; y < h * 3 / 4; ++y) {
            bool left = false;
            bool right = false;
            for (int d = 0; d < 4; ++d) {
                left = left || contrastRatio(QColor::fromRgb(before.pixel(d, y)), QColor::fromRgb(after.pixel(d, y))) >= 3.0;
                right = right || contrastRatio(QColor::fromRgb(before.pixel(w - 1 - d, y)), QColor::fromRgb(after.pixel(w - 1 - d, y))) >= 3.0;
            }
            all += 2;
            changed += int(left) + int(right);
        }
        for (int x = w / 4; x < w * 3 / 4; ++x) {
            bool topSide = false;
            bool bottom = false;
            for (int d = 0; d < 4; ++d) {
                topSide = topSide || contrastRatio(QColor::fromRgb(before.pixel(x, d)), QColor::fromRgb(after.pixel(x, d))) >= 3.0;
                bottom = bottom || contrastRatio(QColor::fromRgb(before.pixel(x, h - 1 - d)), QColor::fromRgb(after.pixel(x, h - 1 - d))) >= 3.0;
            }
            all += 2;
            changed += int(topSide) + int(bottom);
        }
        return all ? double(changed) / all : 0;
    }
};

KELMO_TEST(ChetiViewerTest)
KELMO_TEST(WebEngineModuleTest)
#include "tst_cheti_viewer.moc"

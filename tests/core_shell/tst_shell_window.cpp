// The shell's window: the floating sync button (who sees it, where it sits, that it opens the
// server sync screen even above an open dialog), the sign-in hand-over, and the two themes.
#include "shell_fixture.h"

#include "admin/server_sync_page.h"
#include "core/dashboard_page.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QToolButton>
#include <cmath>

using testing_support::waitUntil;

namespace {
Json userWith(const char* role, const char* permissions)
{
    Json user{{"id", 3}, {"name", "Juma"}, {"email", "juma@kelmo.example"}, {"role", role}};
    if (permissions)
        user["permissions"] = permissions;
    return user;
}

bool isOnTop(QWidget* window, QWidget* widget)
{
    const QPoint centre = widget->mapTo(window, widget->rect().center());
    QWidget* hit = window->childAt(centre);
    return hit && (hit == widget || widget->isAncestorOf(hit));
}

// The bottom edge of the pages in the window (the navigator keeps room below them for the
// sync button where it needs it).
int pagesBottom(MyApp* app)
{
    QWidget* pages = app->navigator()->pageParent();
    return pages->mapTo(app, QPoint(0, pages->height() - 1)).y();
}

// The colour of the window's picture at the middle of `widget`'s top-left corner area.
QColor colourAt(QWidget* window, QWidget* widget, QPoint offset = QPoint(6, 6))
{
    const QImage image = window->grab().toImage();
    const QPoint at = widget->mapTo(window, offset) * image.devicePixelRatio();
    return image.pixelColor(at);
}
} // namespace

class TestShellWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { resetShellState(); }
    void cleanup() { resetShellState(); }

    void syncButtonVisibility_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no user") << false << "" << "" << false;
        QTest::newRow("admin") << true << "admin" << "" << true;
        QTest::newRow("role Admin is not admin here") << true << "Admin" << "" << false;
        QTest::newRow("holder of server_sync") << true << "user" << "members_report, server_sync ," << true;
        QTest::newRow("other user") << true << "editor" << "members_report,user_mgmt" << false;
        QTest::newRow("similar key only") << true << "user" << "server_sync_admin" << false;
        QTest::newRow("empty permissions") << true << "user" << "" << false;
    }
    void syncButtonVisibility()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, role);
        QFETCH(QString, permissions);
        QFETCH(bool, shown);
        ShellWindow shell;
        QToolButton* button = shell.app->findChild<QToolButton*>(QStringLiteral("globalServerSyncButton"));
        QVERIFY(button);
        QVERIFY(!button->isVisible());
        if (signedIn)
            shell.signInAs(userWith(role.toUtf8().constData(), permissions.toUtf8().constData()));
        QCOMPARE(button->isVisible(), shown);
        if (!shown)
            return;

        // Bottom right: 12 px from the right edge, 14 px from the bottom.
        const QRect g = button->geometry();
        QCOMPARE(shell.app->width() - (g.x() + g.width()), 12);
        QCOMPARE(shell.app->height() - (g.y() + g.height()), 14);
        QVERIFY(isOnTop(shell.app.get(), button));
        shell.app->resize(900, 640);
        QTRY_COMPARE(button->geometry().bottomRight() + QPoint(1, 1), QPoint(900 - 12, 640 - 14));

        // Present on every page, gone after the sign-out.
        auto* page = new QWidget();
        shell.navigator()->push(page);
        QVERIFY(button->isVisible() && isOnTop(shell.app.get(), button));
        AppSession::instance().clearCurrentUser();
        QVERIFY(!button->isVisible());
    }

    void nothingPressableSitsUnderTheSyncButton()
    {
        ShellWindow shell;
        // A page whose content runs to the bottom right corner: a scroll area with its scroll
        // bar always shown, and a pager row with a button at the right end.
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(page);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->addWidget(scroll, 1);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        auto* next = new QPushButton(QStringLiteral("Mbele"), page);
        next->setObjectName(QStringLiteral("nextPageButton"));
        row->addWidget(next);
        layout->addLayout(row);
        shell.controller().setEnabled(true);
        AppSession::instance().setCurrentUser(userWith("admin", nullptr));
        shell.navigator()->replaceAll(page);
        QToolButton* button = shell.app->syncButton();
        QVERIFY(button->isVisible());
        for (const QSize& size : {QSize(1100, 760), QSize(700, 480)}) {
            shell.app->resize(size);
            // The page, whose corner holds a button, ends above the sync button.
            QVERIFY(waitUntil([&] { return pagesBottom(shell.app.get()) < button->geometry().top(); }));
            // The button stays where it was put: 12 px from the right, 14 from the bottom.
            QCOMPARE(shell.app->width() - button->geometry().right() - 1, 12);
            QCOMPARE(shell.app->height() - button->geometry().bottom() - 1, 14);
            QList<QWidget*> pressable;
            for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
                pressable << b;
            for (QScrollBar* b : page->findChildren<QScrollBar*>())
                pressable << b;
            for (QWidget* w : pressable) {
                if (!w->isVisible())
                    continue;
                const QRect area(w->mapTo(shell.app.get(), QPoint(0, 0)), w->size());
                QVERIFY2(!area.intersects(button->geometry()),
                         qPrintable(w->metaObject()->className() + QStringLiteral(" ") + w->objectName() + QStringLiteral(" is under it")));
            }
        }
        // Without the button the pages have the whole window again.
        AppSession::instance().clearCurrentUser();
        QVERIFY(waitUntil([&] { return pagesBottom(shell.app.get()) == shell.app->height() - 1; }));
    }

    // The room for the sync button is kept only where something pressable would sit under it:
    // below a page whose bottom right corner holds a control or content that scrolls there (at
    // some scroll position any of its controls would pass under the button); a page with
    // nothing there keeps the whole window.
    void syncButtonRoomOnlyWhereNeeded_data()
    {
        QTest::addColumn<QString>("corner");
        QTest::addColumn<bool>("pageEndsAbove");
        QTest::newRow("nothing in the corner") << "empty" << false;
        QTest::newRow("a button in the corner") << "button" << true;
        QTest::newRow("scrolling buttons") << "scroll" << true;
        QTest::newRow("a list filling the page") << "list" << true;
    }
    void syncButtonRoomOnlyWhereNeeded()
    {
        QFETCH(QString, corner);
        QFETCH(bool, pageEndsAbove);
        ShellWindow shell;
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* top = new QPushButton(QStringLiteral("Juu"), page);
        layout->addWidget(top, 0, Qt::AlignLeft);
        QScrollArea* scroll = nullptr;
        if (corner == QLatin1String("empty")) {
            layout->addStretch(1);
        } else if (corner == QLatin1String("button")) {
            layout->addStretch(1);
            layout->addWidget(new QPushButton(QStringLiteral("Mbele"), page), 0, Qt::AlignRight);
        } else if (corner == QLatin1String("scroll")) {
            scroll = new QScrollArea(page);
            scroll->setWidgetResizable(true);
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            for (int i = 0; i < 40; ++i)
                column->addWidget(new QPushButton(QStringLiteral("Safu %1").arg(i), content));
            scroll->setWidget(content);
            layout->addWidget(scroll, 1);
        } else {
            auto* list = new QListWidget(page);
            for (int i = 0; i < 40; ++i)
                list->addItem(QStringLiteral("Safu %1").arg(i));
            layout->addWidget(list, 1);
        }
        shell.signInAs(userWith("admin", nullptr));
        shell.navigator()->replaceAll(page);
        QToolButton* button = shell.app->syncButton();
        QVERIFY(button->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(waitUntil([&] { return (pagesBottom(shell.app.get()) < shell.app->height() - 1) == pageEndsAbove; }));
        if (pageEndsAbove)
            QVERIFY(pagesBottom(shell.app.get()) < button->geometry().top());
        // At every scroll position nothing that can be pressed lies under the button.
        QList<int> positions{0};
        if (scroll) {
            QVERIFY(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
            QScrollBar* bar = scroll->verticalScrollBar();
            for (int v = bar->singleStep(); v < bar->maximum(); v += bar->singleStep())
                positions << v;
            positions << bar->maximum();
        }
        for (int position : positions) {
            if (scroll) {
                scroll->verticalScrollBar()->setValue(position);
                QCoreApplication::processEvents();
            }
            QList<QWidget*> pressable;
            for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
                pressable << b;
            for (QScrollBar* b : page->findChildren<QScrollBar*>())
                pressable << b;
            for (QWidget* b : pressable) {
                if (!b->isVisible())
                    continue;
                QRect area(b->mapTo(shell.app.get(), QPoint(0, 0)), b->size());
                if (scroll && scroll->isAncestorOf(b) && !qobject_cast<QScrollBar*>(b))
                    area &= QRect(scroll->viewport()->mapTo(shell.app.get(), QPoint(0, 0)), scroll->viewport()->size());
                QVERIFY2(!area.intersects(button->geometry()),
                         qPrintable(QStringLiteral("%1 %2 is under it at scroll position %3")
                                        .arg(QString::fromLatin1(b->metaObject()->className()), b->objectName()).arg(position)));
            }
        }
    }

    void syncButtonHiddenAfterForcedSignOut()
    {
        ShellWindow shell;
        shell.signInAs(userWith("admin", nullptr));
        QVERIFY(shell.app->syncButton()->isVisible());
        shell.controller().fireLogoutNowForTesting();
        QVERIFY(shell.onSignInScreenOnly());
        QVERIFY(!shell.app->syncButton()->isVisible());
    }

    // An open overlay of any kind covers the sync button: it is dimmed with the page, a click
    // on it lands on the overlay's barrier, and the page keeps its size beneath (the room kept
    // for the button neither goes nor comes). Once the overlay closes the button works again.
    void syncButtonIsCoveredByAnOpenOverlay_data()
    {
        QTest::addColumn<QString>("overlay");
        QTest::newRow("inactivity warning") << "warning";
        QTest::newRow("bottom sheet") << "sheet";
        QTest::newRow("progress cover") << "cover";
    }
    void syncButtonIsCoveredByAnOpenOverlay()
    {
        QFETCH(QString, overlay);
        ShellWindow shell;
        QWidget* home = shell.signInAs(userWith("user", "server_sync"));
        // A control in the corner: the page ends above the button.
        auto* layout = new QVBoxLayout(home);
        layout->addStretch(1);
        layout->addWidget(new QPushButton(QStringLiteral("Mbele"), home), 0, Qt::AlignRight);
        QToolButton* button = shell.app->syncButton();
        QVERIFY(button->isVisible());
        QVERIFY(waitUntil([&] { return pagesBottom(shell.app.get()) < button->geometry().top(); }));
        const int bottomBefore = pagesBottom(shell.app.get());
        const QColor fill = colourAt(shell.app.get(), button, QPoint(6, 20));
        QCOMPARE(fill, QColor(0x00, 0x69, 0x5C));

        QWidget* shown = nullptr;
        if (overlay == QLatin1String("warning")) {
            shell.controller().fireWarningNowForTesting();
            shown = shell.warningDialog();
        } else if (overlay == QLatin1String("sheet")) {
            auto* sheet = new QFrame();
            sheet->setObjectName(QStringLiteral("testSheet"));
            (new QVBoxLayout(sheet))->addWidget(new QPushButton(QStringLiteral("Sawa"), sheet));
            Navigator::OverlayOptions options;
            options.kind = Navigator::OverlayKind::BottomSheet;
            options.heightFraction = 0.3;
            shell.navigator()->openOverlay(sheet, options);
            shown = sheet;
        } else {
            shell.navigator()->showProgressCover();
            shown = shell.navigator()->topOverlay();
        }
        QVERIFY(shown && shown->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!isOnTop(shell.app.get(), button));
        // Dimmed as the page is: the teal under the barrier's black at 110 of 255.
        const QColor dimmed = colourAt(shell.app.get(), button, QPoint(6, 20));
        const double keep = 1.0 - 110.0 / 255.0;
        QVERIFY2(std::abs(dimmed.green() - fill.green() * keep) <= 2 && std::abs(dimmed.blue() - fill.blue() * keep) <= 2,
                 qPrintable(dimmed.name()));
        QTest::mouseClick(shell.app.get(), Qt::LeftButton, {}, button->geometry().center());
        QCoreApplication::processEvents();
        QCOMPARE(shell.currentPage(), home);
        QVERIFY(shown->isVisible());
        QCOMPARE(pagesBottom(shell.app.get()), bottomBefore);

        shell.navigator()->closeAllOverlays();
        QVERIFY(waitUntil([&] { return isOnTop(shell.app.get(), button); }));
        QCOMPARE(pagesBottom(shell.app.get()), bottomBefore);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(qobject_cast<ServerSyncPage*>(shell.currentPage()));
    }

    // By keyboard: Tab from the page's last control reaches the sync button (with its ring),
    // Shift+Tab from the page's first control reaches it too, Tab from it goes back to the
    // page's first control, and Enter or Space on it opens the server sync screen; when that
    // closes the focus is back on the button. Under an overlay Tab never reaches it.
    void syncButtonIsReachedByTab_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void syncButtonIsReachedByTab()
    {
        QFETCH(int, key);
        ShellWindow shell;
        QWidget* home = shell.signInAs(userWith("admin", nullptr));
        auto* layout = new QVBoxLayout(home);
        auto* first = new QPushButton(QStringLiteral("Kwanza"), home);
        auto* last = new QPushButton(QStringLiteral("Mwisho"), home);
        layout->addWidget(first);
        layout->addWidget(last);
        layout->addStretch(1);
        QToolButton* button = shell.app->syncButton();
        QVERIFY(button->isVisible());
        const QColor before = colourAt(shell.app.get(), button, QPoint(4, 20));

        QVERIFY(waitUntil([&] { return last->isVisible(); }));
        last->setFocus(Qt::TabFocusReason);
        QTest::keyClick(last, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        // The ring: a white circle inside the teal edge, where the fill was.
        QCoreApplication::processEvents();
        const QColor ring = colourAt(shell.app.get(), button, QPoint(4, 20));
        QVERIFY2(testing_support::contrastRatio(ring, before) >= 3.0, qPrintable(ring.name() + QStringLiteral(" on ") + before.name()));
        QTest::keyClick(button, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), last);

        QTest::keyClick(last, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key(key));
        QVERIFY(qobject_cast<ServerSyncPage*>(shell.currentPage()));
        QCOMPARE(shell.navigator()->pageCount(), 2);
        QVERIFY(shell.navigator()->pop());
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == button; }));

        // A dialog open: Tab stays inside it.
        shell.controller().fireWarningNowForTesting();
        QWidget* dialog = shell.warningDialog();
        QVERIFY(dialog);
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()); }));
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != button);
        }
    }

    void signInThroughTheSignInScreen()
    {
        ShellWindow shell;
        Json user{{"id", 1}, {"name", "Msimamizi"}, {"email", "admin@kelmo.example"}, {"role", "admin"}, {"permissions", ""}};
        shell.servers.primary.route(QStringLiteral("login.php"), FakeReply::json(Json{{"success", true}, {"user", user}}));
        shell.servers.primary.route(QStringLiteral("get_users.php"), FakeReply::json(Json{{"users", Json::array()}}));
        LoginPage* login = qobject_cast<LoginPage*>(shell.currentPage());
        QVERIFY(login);
        QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("emailField")), QStringLiteral("admin@kelmo.example"));
        QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("passwordField")), QStringLiteral("siri-1234"));
        QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return qobject_cast<DashboardPage*>(shell.currentPage()) != nullptr; }, 8000));
        QVERIFY(shell.controller().isEnabled());
        QVERIFY(shell.app->syncButton()->isVisible());

        // The dashboard's sign-out hides the button and ends tracking.
        QTest::mouseClick(shell.currentPage()->findChild<QToolButton*>(QStringLiteral("signOutButton")), Qt::LeftButton);
        QVERIFY(qobject_cast<LoginPage*>(shell.currentPage()));
        QVERIFY(!shell.app->syncButton()->isVisible());
        QVERIFY(!shell.controller().isEnabled());
    }

    // The dashboard's theme switch keeps the focus in both directions, pressed by mouse or
    // keyboard (the dashboard's first focus is elsewhere).
    void themeSwitchKeepsTheFocus_data()
    {
        QTest::addColumn<int>("key"); // 0: a mouse click
        QTest::newRow("mouse") << 0;
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void themeSwitchKeepsTheFocus()
    {
        QFETCH(int, key);
        ShellWindow shell;
        const Json admin = userWith("admin", nullptr);
        shell.signInAs(admin);
        shell.navigator()->replaceAll(new DashboardPage(admin));
        auto* button = shell.currentPage()->findChild<QToolButton*>(QStringLiteral("themeButton"));
        QVERIFY(button);
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        QVERIFY(QApplication::focusWidget() != button);
        if (key != 0)
            button->setFocus(Qt::TabFocusReason);
        for (const bool dark : {true, false}) {
            if (key == 0)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                QTest::keyClick(button, Qt::Key(key));
            QCOMPARE(ThemeProvider::instance().isDark(), dark);
            QVERIFY(waitUntil([&] { return !shell.app->findChild<QLabel*>(QStringLiteral("themeFade")); }));
            QCoreApplication::processEvents();
            QCOMPARE(QApplication::focusWidget(), button);
        }
    }

    // The sync button in both themes: its disc stands out from the page beside it by 3:1, and
    // its icon from the disc by 3:1 (the light theme's teal 0xFF00695C; the dark theme's a
    // lighter teal, which the dark page would otherwise swallow at 2.6:1).
    void syncButtonStandsOutFromThePage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void syncButtonStandsOutFromThePage()
    {
        QFETCH(bool, dark);
        ShellWindow shell;
        shell.signInAs(userWith("admin", nullptr));
        ThemeProvider::instance().toggleTheme(dark);
        QVERIFY(waitUntil([&] { return !shell.app->findChild<QLabel*>(QStringLiteral("themeFade")); }));
        QToolButton* button = shell.app->syncButton();
        QVERIFY(button && button->isVisible());
        QCoreApplication::processEvents();
        const QColor fill = colourAt(shell.app.get(), button, QPoint(6, button->height() / 2));
        const QColor page = colourAt(shell.app.get(), button, QPoint(-8, button->height() / 2));
        QCOMPARE(page, QApplication::palette().color(QPalette::Window));
        if (!dark)
            QCOMPARE(fill, QColor(0x00, 0x69, 0x5C));
        const double disc = testing_support::contrastRatio(fill, page);
        QVERIFY2(disc >= 3.0, qPrintable(QStringLiteral("disc %1 (%2 on %3)").arg(disc, 0, 'f', 2).arg(fill.name(), page.name())));
        const QImage image = shell.app->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect icon(button->mapTo(shell.app.get(), QPoint(10, 10)) * image.devicePixelRatio(), QSize(20, 20) * image.devicePixelRatio());
        const testing_support::Ink ink = testing_support::inkIn(image, icon);
        QCOMPARE(ink.background, fill);
        QVERIFY2(ink.contrast >= 3.0, qPrintable(QStringLiteral("icon %1 on %2").arg(ink.contrast, 0, 'f', 2).arg(fill.name())));
        ThemeProvider::instance().toggleTheme(false);
        QVERIFY(waitUntil([&] { return !shell.app->findChild<QLabel*>(QStringLiteral("themeFade")); }));
    }

    void themesAreAppliedToTheWholeWindow()
    {
        ShellWindow shell;
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0xF4, 0xF7, 0xFE));
        const Json admin = userWith("admin", nullptr);
        shell.signInAs(admin);
        shell.navigator()->replaceAll(new DashboardPage(admin));
        shell.controller().fireWarningNowForTesting();
        QWidget* dialog = shell.warningDialog();
        QVERIFY(dialog);
        QCOMPARE(colourAt(shell.app.get(), dialog, QPoint(dialog->width() / 2, 8)), QColor(Qt::white));
        // The sync button lies under the dialog's dim layer, as the page does.
        QCOMPARE(colourAt(shell.app.get(), shell.app->syncButton(), QPoint(6, 20)), QColor(0x00, 0x3C, 0x34));

        ThemeProvider::instance().toggleTheme(true);
        auto* fade = shell.app->findChild<QLabel*>(QStringLiteral("themeFade"));
        QVERIFY(fade);
        auto* animation = fade->findChild<QPropertyAnimation*>(QStringLiteral("themeFadeAnimation"));
        QVERIFY(animation);
        QCOMPARE(animation->duration(), 200);
        QVERIFY(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x13, 0x1B, 0x2B));
        QVERIFY(waitUntil([&] { return !shell.app->findChild<QLabel*>(QStringLiteral("themeFade")); }));
        QCOMPARE(colourAt(shell.app.get(), dialog, QPoint(dialog->width() / 2, 8)), QColor(0x1C, 0x25, 0x36));

        const QString dir = qEnvironmentVariable("KELMO_SHELL_SCREENSHOTS");
        if (!dir.isEmpty())
            shell.app->grab().save(dir + QStringLiteral("/shell_warning_dark.png"));
        ThemeProvider::instance().toggleTheme(false);
        QVERIFY(waitUntil([&] { return !shell.app->findChild<QLabel*>(QStringLiteral("themeFade")); }));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0xF4, 0xF7, 0xFE));
        QCOMPARE(colourAt(shell.app.get(), dialog, QPoint(dialog->width() / 2, 8)), QColor(Qt::white));
        if (!dir.isEmpty())
            shell.app->grab().save(dir + QStringLiteral("/shell_warning_light.png"));
    }
};

KELMO_TEST(TestShellWindow)
#include "tst_shell_window.moc"

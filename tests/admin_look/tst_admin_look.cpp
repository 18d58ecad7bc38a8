// How the administration screens look in both themes, at the window size of a laptop: the app
// bar is the theme's, every text (labels, buttons, tabs) stands out from what it is drawn on,
// the delete confirmation is the filled red button and the role chip is round.
//
// With KELMO_LOOK_SHOTS set to a folder, each screen is saved there as it is checked
// (<screen>-<theme>-<step>.png, one step per scrolled view).
#include "admin/app_update_admin_page.h"
#include "admin/database_backup_page.h"
#include "admin/server_sync_page.h"
#include "admin/system_settings_admin_page.h"
#include "admin/user_management_page.h"
#include "core/app_theme.h"
#include "core/theme_provider.h"
#include "support/app_fixture.h"
#include "support/colour_contrast.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"
#include "ui/style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <functional>

using testing_support::waitUntil;

namespace {

// One account with a short zone and a list of permissions, and one admin with an empty list, so
// the cards are drawn with both kinds of content. open() waits for exactly two userRoleCard
// widgets; adding an account here means changing that count too.
Json accounts()
{
    return Json::array({
        Json{{"id", 5}, {"name", "Juma Hassan"}, {"email", "juma@kelmo.example"}, {"role", "editor"}, {"zone_scope", "KATI"},
             {"permissions", "registration,hr_dashboard,assets_zone,user_mgmt"}},
        Json{{"id", 9}, {"name", "Amina Mussa"}, {"email", "amina@kelmo.example"}, {"role", "admin"}, {"zone_scope", "ZOTE"},
             {"permissions", ""}},
    });
}

// One record is forced and active, the other neither, so both states of a record card get checked.
// open() waits for two updateRecordCard widgets, one for each entry here.
Json updateRecords()
{
    return Json::array({
        Json{{"latest_version", "1.4.2"}, {"force_update", 1}, {"is_active", 1}, {"created_at", "2026-12-01 10:00:00"}},
        Json{{"latest_version", "1.4.0"}, {"force_update", 0}, {"is_active", 0}, {"created_at", "2026-11-01 09:30:00"}},
    });
}

// Climbs from the widget itself through its parents, so the bar counts as being in the bar too.
// illegibleTexts() uses it to leave the bar's own texts out of the contrast check.
bool inAppBar(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<const AppBar*>(p))
            return true;
    return false;
}

// The screens in a laptop-sized window above a stand-in dashboard.
struct LookScreen {
    // Declared before nav, so it is destroyed after it: the pages in the navigator never outlive
    // the servers they talk to.
    testing_support::TwoServers servers;
    Navigator nav;
    // A guarded pointer that turns null if the page is deleted. It is null until push() runs, so
    // find() and selectTab() must not be called before open() has pushed a page.
    QPointer<PageScaffold> page;

    LookScreen()
    {
        nav.resize(1366, 768);
        nav.push(new QWidget());
        nav.show();
        nav.activateWindow();
        // An inactive window gives only a warning here. The tests that measure colours can go on
        // without it, while tabReachesEveryControl waits for the focus itself and fails there.
        if (!QTest::qWaitForWindowActive(&nav))
            qWarning("the window did not become active");
    }

    // Looks through the page's descendants, hidden ones included. A missing name ends the whole
    // test program through qFatal, so callers use the result without a null check. Inside
    // waitUntil this means the widget must already exist; only its state may be waited for.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        T* w = page->findChild<T*>(name);
        if (!w)
            qFatal("no widget %s", qPrintable(name));
        return w;
    }

    // Clicks the middle of the tab as a user would, instead of setting the index. Indexes count
    // from 0: open() uses 1 for the account list and 2 for the role cards.
    void selectTab(int index) const
    {
        QTabBar* bar = find<QTabWidget>(QStringLiteral("userMgmtTabs"))->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // Opens one screen in one of its states; false when it did not get there.
    bool open(const QString& screen)
    {
        // The five "users" states share one load and then part ways by tab and dialog. The replies
        // are routed before the page is pushed, so a request made on opening already finds its
        // answer.
        if (screen.startsWith(QLatin1String("users"))) {
            servers.primary.route(QStringLiteral("get_users.php"), FakeReply::json(Json{{"success", true}, {"users", accounts()}}));
            servers.primary.route(QStringLiteral("fetch_members.php"), FakeReply::json(Json{{"success", true}}));
            push(new UserManagementPage());
            // findChildren also returns widgets on tabs that are not showing, so the role cards
            // can be counted before their tab is selected.
            if (!waitUntil([&] { return page->findChildren<QWidget*>(QStringLiteral("userRoleCard")).size() == 2; }))
                return false;
            // "users register" matches neither branch and stays on the tab the page opens with.
            if (screen == QLatin1String("users list") || screen == QLatin1String("users delete"))
                selectTab(1);
            else if (screen == QLatin1String("users roles") || screen == QLatin1String("users access"))
                selectTab(2);
            const bool remove = screen == QLatin1String("users delete");
            if (remove || screen == QLatin1String("users access")) {
                // The dialog is opened from the first card found: the delete button of a list
                // card, or the access button of a role card. The tab holding that card was
                // selected above, so the click lands on a shown button.
                QWidget* card = page->findChildren<QWidget*>(remove ? QStringLiteral("userListCard") : QStringLiteral("userRoleCard")).value(0);
                QTest::mouseClick(card->findChild<QToolButton*>(remove ? QStringLiteral("deleteUserButton") : QStringLiteral("editAccessButton")),
                                  Qt::LeftButton);
                // The empty check comes first because last() must not be called on an empty list.
                // The last overlay is also the one root() returns, so the checks that follow look
                // at the dialog and not at the page under it.
                return waitUntil([&] { return !nav.overlays().isEmpty() && nav.overlays().last()->isVisible(); });
            }
            return true;
        }
        if (screen == QLatin1String("updates")) {
            servers.primary.route(QStringLiteral("get_app_updates.php"), FakeReply::json(Json{{"data", updateRecords()}}));
            push(new AppUpdateAdminPage());
            return waitUntil([&] { return page->findChildren<QWidget*>(QStringLiteral("updateRecordCard")).size() == 2; });
        }
        if (screen == QLatin1String("settings defaults")) {
            // The settings could not be loaded: the form shows the defaults under a warning.
            servers.primary.route(QStringLiteral("get_system_settings.php"), FakeReply::text("<html>down</html>", 500));
            push(new SystemSettingsAdminPage());
            // isVisibleTo(page) asks whether the label is hidden anywhere between itself and the
            // page, so the answer does not depend on the window being shown.
            return waitUntil([&] { return find<QLabel>(QStringLiteral("settingsDefaultsWarning"))->isVisibleTo(page); });
        }
        if (screen == QLatin1String("database")) {
            servers.primary.route(QStringLiteral("db_list_tables.php"),
                                  FakeReply::json(Json{{"success", true}, {"tables", Json::array({"wanachama", "mali"})}}));
            // The null "simu" in the first row puts an empty database value on the screen next to
            // ordinary text. "total" agrees with the two rows given.
            servers.primary.route(
                QStringLiteral("db_get_table_rows.php"),
                FakeReply::json(Json{{"success", true},
                                     {"columns", Json::array({"id", "jina", "simu"})},
                                     {"rows", Json::array({Json{{"id", 1}, {"jina", "Asha"}, {"simu", nullptr}},
                                                           Json{{"id", 2}, {"jina", "Juma"}, {"simu", "0712000000"}}})},
                                     {"primary_key", "id"},
                                     {"total", 2},
                                     {"offset", 0}}));
            push(new DatabaseBackupPage(Json{{"id", 7}, {"name", "Amina"}, {"role", "admin"}, {"permissions", ""}}));
            // A visible table alone does not end the wait: the load button must be enabled as
            // well, so that the screen is not measured in the middle of a load.
            return waitUntil([&] { return find(QStringLiteral("rowsTable"))->isVisibleTo(page) && find(QStringLiteral("loadRowsButton"))->isEnabled(); });
        }
        if (screen == QLatin1String("sync failed")) {
            // A run that every address refuses: the screen shows the error line.
            servers.primary.route(QStringLiteral("*"), FakeReply::text("<html>error</html>", 500));
            servers.secondary.route(QStringLiteral("*"), FakeReply::text("<html>error</html>", 500));
            push(new ServerSyncPage());
            auto* button = find<QPushButton>(QStringLiteral("syncButton"));
            QTest::mouseClick(button, Qt::LeftButton);
            // An enabled button could also mean a run that has not begun. Asking for the error
            // line as well ties the wait to a run that has ended in failure.
            return waitUntil([&] { return button->isEnabled() && find(QStringLiteral("syncErrorText"))->isVisibleTo(page); });
        }
        // A misspelt screen name in a data table stops the program here instead of passing as a
        // screen that was checked. qFatal does not return, so no value follows it.
        qFatal("no screen %s", qPrintable(screen));
    }

    // page is set before the navigator gets the page, so the wait conditions in open() and the
    // find() helper look at the new one.
    void push(PageScaffold* p)
    {
        page = p;
        nav.push(p);
    }

    // The overlay on top, else the screen.
    QWidget* root() const { return nav.overlays().isEmpty() ? static_cast<QWidget*>(page) : nav.overlays().last(); }

    // The texts of the screen (or of its dialog) that do not reach 4.5:1 against what they are drawn on, each
    // "name: ratio". Every scrolling area is stepped through a view at a time, so texts below
    // the fold are checked too; `shots` names the saved pictures ("" saves none).
    QStringList illegibleTexts(const QString& shots)
    {
        QStringList out;
        // Labels and buttons go in here when they are measured, so each is measured once, in the
        // first view that shows it whole. One that was cut off is not entered and gets another try
        // after the next scroll step. Tabs are not recorded and are measured in each view.
        QSet<const QWidget*> checked;
        // Counts the views over all scroll areas of the screen, so the pictures are numbered on
        // from 0 and one area does not overwrite those of another.
        int step = 0;
        auto checkView = [&] {
            // Lets the pending layout and repaint of the last scroll step happen before the
            // picture is taken.
            QCoreApplication::processEvents();
            const QImage image = nav.grab().toImage();
            if (!shots.isEmpty())
                image.save(shots + QStringLiteral("-%1.png").arg(step));
            ++step;
            auto check = [&](const QWidget* w, const QRect& local, const QString& what) {
                // The picture is of the whole navigator, so the widget's own rectangle is moved
                // into the navigator's coordinates before its pixels are read.
                const QRect r(w->mapTo(&nav, local.topLeft()), local.size());
                const testing_support::Ink ink = testing_support::inkIn(image, r);
                // Exactly 4.5 passes. The ratio is printed with two decimals, so a miss of 4.496
                // is reported as "4.50" although it failed.
                if (ink.contrast < 4.5)
                    out << what + QStringLiteral(": ") + QString::number(ink.contrast, 'f', 2);
            };
            // A widget partly scrolled out has a visible region smaller than its rectangle.
            // Measuring it then would read pixels of whatever lies outside the viewport, so it is
            // left for a later view.
            auto fullyShown = [](const QWidget* w) {
                return w->isVisible() && !w->visibleRegion().isEmpty() && w->visibleRegion().boundingRect() == w->rect();
            };
            for (const QLabel* label : root()->findChildren<QLabel*>()) {
                if (label->text().trimmed().isEmpty() || inAppBar(label) || checked.contains(label) || !fullyShown(label))
                    continue;
                checked.insert(label);
                check(label, label->rect(), label->objectName() + QStringLiteral(" \"") + label->text().left(30) + QStringLiteral("\""));
            }
            for (const QAbstractButton* button : root()->findChildren<QAbstractButton*>()) {
                // && binds tighter than ||, so the last pair means "neither a push button nor a
                // tool button": check boxes and other button kinds are skipped. Disabled buttons
                // are skipped too and are not entered in checked.
                if (button->text().isEmpty() || !button->isEnabled() || inAppBar(button) || checked.contains(button)
                    || !fullyShown(button) || !qobject_cast<const QPushButton*>(button) && !qobject_cast<const QToolButton*>(button))
                    continue;
                checked.insert(button);
                check(button, button->rect(), button->objectName() + QStringLiteral(" \"") + button->text() + QStringLiteral("\""));
            }
            // Tab texts are painted by the bar and are not child widgets, so the label and button
            // loops cannot find them. Each tab is measured through its rectangle in the bar.
            for (const QTabBar* bar : root()->findChildren<QTabBar*>()) {
                if (!fullyShown(bar))
                    continue;
                for (int i = 0; i < bar->count(); ++i)
                    check(bar, bar->tabRect(i), QStringLiteral("tab \"") + bar->tabText(i) + QStringLiteral("\""));
            }
        };
        // The view before any scrolling. It covers what lies outside the scroll areas and the top
        // of each area.
        checkView();
        for (QScrollArea* area : root()->findChildren<QScrollArea*>()) {
            if (!area->isVisible())
                continue;
            QScrollBar* bar = area->verticalScrollBar();
            // The bound runs one page past the maximum and the value is clamped, so the last view
            // sits at the very bottom. With a page of 600 and a maximum of 1000 the steps are 600
            // and 1200, set as 600 and 1000; 1800 ends the loop. An area with nothing to scroll
            // has maximum 0 and is passed over.
            for (int value = bar->pageStep(); bar->maximum() > 0 && value < bar->maximum() + bar->pageStep(); value += bar->pageStep()) {
                bar->setValue(std::min(value, bar->maximum()));
                checkView();
            }
            // Back to the top, so the next area is stepped through with this one in its first
            // position.
            bar->setValue(0);
        }
        // An illegible tab is reported again in each view with the same text and ratio; one entry
        // is enough.
        out.removeDuplicates();
        return out;
    }
};

// The provider and the applied theme get the same flag and so cannot disagree. The tests call this
// before they build a LookScreen, so the widgets are created under the theme being checked.
void useTheme(bool dark)
{
    ThemeProvider::instance().toggleTheme(dark);
    applyAppTheme(dark ? darkTheme() : lightTheme());
}

// With the folder /tmp/shots, "users list" in the dark theme gives /tmp/shots/users-list-dark, to
// which illegibleTexts() adds "-0.png", "-1.png" and so on. The folder is not created here, so it
// has to exist. Without the variable the result is empty, which means no pictures.
QString shotsPrefix(const QString& screen, bool dark)
{
    const QString folder = qEnvironmentVariable("KELMO_LOOK_SHOTS");
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QString(screen).replace(QLatin1Char(' '), QLatin1Char('-'))
                                 + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
}

// Shared by the tests that run once per theme. The column name must stay "dark", since they fetch
// it by that name.
void addThemes()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

} // namespace

class TestAdminLook : public QObject {
    Q_OBJECT

private slots:
    void init() { testing_support::resetApplicationState(); }
    void cleanup()
    {
        // The theme belongs to the whole application. Without this a dark row could carry over
        // into tests that choose no theme, such as tabReachesEveryControl.
        useTheme(false);
        testing_support::resetApplicationState();
    }

    void screensAreLegibleUnderTheThemesAppBar_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        // Nine screens in two themes make 18 rows, named like "users list, dark". The screen names
        // are the ones open() tells apart.
        for (const char* screen : {"users register", "users list", "users roles", "users access", "users delete", "updates", "settings defaults", "database", "sync failed"})
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(screen) + (dark ? QStringLiteral(", dark") : QStringLiteral(", light"))))
                    << QString::fromLatin1(screen) << dark;
    }
    void screensAreLegibleUnderTheThemesAppBar()
    {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        useTheme(dark);
        LookScreen s;
        QVERIFY(s.open(screen));

        // The app bar is drawn by the theme: brand in the light theme, navy in the dark one
        // (under a dialog the page is dimmed).
        QCoreApplication::processEvents();
        if (s.nav.overlays().isEmpty()) {
            AppBar* bar = s.page->appBar();
            const QImage image = s.nav.grab().toImage();
            // The pixel is taken at half the bar's width and two pixels below its top, close to
            // the edge so as to meet the bar's ground and not its title.
            const QColor barColour = image.pixelColor(bar->mapTo(&s.nav, QPoint(bar->width() / 2, 2)));
            QCOMPARE(barColour.name(), (dark ? darkTheme() : lightTheme()).appBarBackground.name());
        }

        const QStringList illegible = s.illegibleTexts(shotsPrefix(screen, dark));
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(QStringLiteral("; "))));
    }

    // By keyboard alone: Tab from the first focus reaches every control of the screen (or of its
    // dialog) and never leaves it.
    void tabReachesEveryControl_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char* screen : {"users register", "users list", "users roles", "users access", "users delete", "updates",
                                   "settings defaults", "database", "sync failed"})
            QTest::newRow(screen) << QString::fromLatin1(screen);
    }
    void tabReachesEveryControl()
    {
        QFETCH(QString, screen);
        LookScreen s;
        QVERIFY(s.open(screen));
        QWidget* area = s.root();
        // The walk needs a starting point inside the screen or its dialog. On failure the message
        // names the class of the widget that holds the focus instead.
        QVERIFY2(waitUntil([&] { return QApplication::focusWidget() && area->isAncestorOf(QApplication::focusWidget()); }),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        QSet<QWidget*> reached;
        // 400 is a limit, not a count to reach: the focus goes round, so later presses meet the
        // same controls again. The check at the top of each turn fails as soon as a press has
        // taken the focus outside, and names the widget it went to.
        for (int i = 0; i < 400; ++i) {
            QWidget* now = QApplication::focusWidget();
            QVERIFY2(now && (now == area || area->isAncestorOf(now)),
                     qPrintable(QStringLiteral("left for %1").arg(now ? now->objectName() : QStringLiteral("nothing"))));
            reached.insert(now);
            QTest::keyClick(now, Qt::Key_Tab);
        }
        QStringList missed;
        for (QWidget* w : area->findChildren<QWidget*>()) {
            // Only controls that Tab can be expected to stop at are asked for. The mask also
            // matches the strong and wheel policies, which contain the Tab bit. A widget with a
            // focus proxy hands its focus to another one, and scroll areas themselves are not
            // counted as controls.
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(area) || w->focusProxy()
                || qobject_cast<QScrollArea*>(w) || !w->isVisible())
                continue;
            // A control of a scrolled list counts once the list can bring it into view.
            if (!reached.contains(w))
                missed << w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
        }
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral(", "))));
    }

    // The confirmation of a deletion is the filled red button, its label legible on it.
    void deleteConfirmationIsTheRedButton_data() { addThemes(); }
    void deleteConfirmationIsTheRedButton()
    {
        QFETCH(bool, dark);
        useTheme(dark);
        LookScreen s;
        // Starts from the list and not from "users delete", because the dialog is looked up by its
        // own name below and its button is needed.
        QVERIFY(s.open(QStringLiteral("users list")));
        auto* remove = s.page->findChildren<QWidget*>(QStringLiteral("userListCard")).value(0)->findChild<QToolButton*>(
            QStringLiteral("deleteUserButton"));
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        QPushButton* yes = nullptr;
        QVERIFY(waitUntil([&] {
            for (QWidget* o : s.nav.overlays())
                if (o->objectName() == QLatin1String("deleteUserDialog"))
                    yes = o->findChild<QPushButton*>(QStringLiteral("deleteYesButton"));
            return yes && yes->isVisible();
        }));
        QCoreApplication::processEvents();
        const QImage image = s.nav.grab().toImage();
        const QRect r(yes->mapTo(&s.nav, QPoint(0, 0)), yes->size());
        // Three pixels are cut from each side so that the border and rounded corners, where the
        // dialog shows through, are not taken for the button's ground. A button of 100 by 40 is
        // read as 94 by 34.
        const testing_support::Ink ink = testing_support::inkIn(image, r.adjusted(3, 3, -3, -3));
        QCOMPARE(ink.background.name(), style::colours().danger.name());
        QVERIFY2(ink.contrast >= 4.5, qPrintable(QString::number(ink.contrast)));
    }

    // The role chip of an account card is round: its corners show the card behind it.
    void roleChipIsRound_data() { addThemes(); }
    void roleChipIsRound()
    {
        QFETCH(bool, dark);
        useTheme(dark);
        LookScreen s;
        QVERIFY(s.open(QStringLiteral("users roles")));
        QWidget* card = s.page->findChildren<QWidget*>(QStringLiteral("userRoleCard")).value(0);
        auto* chip = card->findChild<QToolButton*>(QStringLiteral("changeRoleButton"));
        QVERIFY(chip && chip->isVisible());
        QCoreApplication::processEvents();
        const QImage image = s.nav.grab().toImage();
        // The top left pixel of the chip's rectangle. On a square chip it would belong to the
        // outline; on a round one it lies outside the curve and has the card's colour. The point
        // at half the width of the same row lies on the outline itself.
        const QPoint corner = chip->mapTo(&s.nav, QPoint(0, 0));
        const QPoint edge = chip->mapTo(&s.nav, QPoint(chip->width() / 2, 0));
        const QColor behind = (dark ? darkTheme() : lightTheme()).card;
        QCOMPARE(image.pixelColor(corner).name(), behind.name());
        // The chip's outline stands out from the card (3:1).
        QVERIFY2(testing_support::contrastRatio(image.pixelColor(edge), behind) >= 3.0,
                 qPrintable(image.pixelColor(edge).name()));
    }

    // The role menu of an account opens below its chip and inside the window, in a window
    // narrower than the screen (where the screen's edge would not hold it in).
    void roleMenuOpensInsideTheWindow()
    {
        LookScreen s;
        const QRect screen = s.nav.screen()->availableGeometry();
        // The window is at least 200 pixels narrower than the screen and sits at its left edge, so
        // there is free screen to its right for a misplaced menu to spill into. On a screen 1366
        // wide it is 700 wide, on one 800 wide it is 600. The size is set before open(), so the
        // page is laid out in it.
        s.nav.resize(std::min(700, screen.width() - 200), std::min(560, screen.height()));
        s.nav.move(screen.topLeft());
        QVERIFY(s.open(QStringLiteral("users roles")));
        QWidget* card = s.page->findChildren<QWidget*>(QStringLiteral("userRoleCard")).value(0);
        auto* chip = card->findChild<QToolButton*>(QStringLiteral("changeRoleButton"));
        QVERIFY(chip && chip->isVisible());
        auto* menu = chip->findChild<QMenu*>(QStringLiteral("roleMenu"));
        QVERIFY(menu);
        // The menu is opened by keyboard, so its place cannot come from a mouse position.
        chip->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip, Qt::Key_Space);
        QVERIFY(waitUntil([&] { return menu->isVisible(); }));
        // A menu is a window of its own with its geometry in screen coordinates, so the window and
        // the chip are converted to those before comparing.
        const QRect window(s.nav.mapToGlobal(QPoint(0, 0)), s.nav.size());
        // QRect's bottom() is the last row inside the rectangle. A chip at y 100 with height 30
        // ends at 129, so the menu must start at 130, which is the "+ 1" below.
        const QRect chipAt(chip->mapToGlobal(QPoint(0, 0)), chip->size());
        QVERIFY2(window.contains(menu->geometry()),
                 qPrintable(QStringLiteral("menu %1,%2 %3x%4 in window %5,%6 %7x%8")
                                .arg(menu->x()).arg(menu->y()).arg(menu->width()).arg(menu->height())
                                .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));
        // Right under the chip, its right edge at the chip's.
        QCOMPARE(menu->geometry().top(), chipAt.bottom() + 1);
        // The menu may end short of the chip's right edge but not go past it.
        QVERIFY(menu->geometry().right() <= chipAt.right());
        // Closes the popup before the screen is torn down, so it does not hold the input of the
        // test that follows.
        menu->hide();
    }
};

KELMO_TEST(TestAdminLook)
#include "tst_admin_look.moc"

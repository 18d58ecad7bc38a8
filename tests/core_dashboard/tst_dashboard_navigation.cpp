// The dashboard's rights, drawer and quick-action grid, driven through the table of screens.
#include "navigation_fixture.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Serves settings and counts: 42 members, 5 zone assets, no other asset count.
void serveDashboard(FakeServer& server, const SystemSettings& settings)
{
    // Must run before the page opens, as opening it sends these requests. A test that needs a late
    // or changing answer calls route() again for the same name afterwards, and the newer route
    // then replies.
    server.route("get_system_settings.php", FakeReply::json(Json{{"success", true}, {"data", settings.toJson()}}));
    server.route("fetch_members.php", FakeReply::json(Json{{"count", 42}}));
    server.route("get_mali_kanda.php", FakeReply::json(Json{{"count", 5}}));
}

// A dashboard brought to rest, with the lookups the tests share. Tests that watch what happens
// before the answers arrive use DashboardWindow directly, since this constructor returns only
// after waiting for them.
struct OpenedDashboard {
    DashboardWindow w;
    DashboardPage* page = nullptr;

    explicit OpenedDashboard(const Json& user, const SystemSettings& settings = SystemSettings::defaults())
    {
        serveDashboard(w.servers.primary, settings);
        page = w.open(user);
        // Fires the timer by hand, so the test does not have to wait for it to run out.
        w.tick("welcomeTimer");
        // Settings and counts are in once the member chip shows the count.
        QVERIFY(w.servers.primary.waitForRequestsTo("get_system_settings.php", 1));
        // The chip is polled because a request having been sent says nothing about its answer
        // being shown. The text ends in 42, the count that serveDashboard gives for the members.
        QVERIFY(testing_support::waitUntil([&] { return w.text("chipMembers") == QStringLiteral("WANAJUMUIYA: 42"); }));
        // The member chip tells only of the counts. The settings travel in a reply of their own,
        // and the hidden progress bar marks that it has been dealt with; without this wait a test
        // could read the grid before its switches apply.
        QVERIFY(testing_support::waitUntil([&] { return !page->findChild<QProgressBar*>(QStringLiteral("settingsProgress"))->isVisible(); }));
    }

    // The layer is more than the panel: it also takes the presses beside the panel, which close
    // the drawer. Its visibility therefore stands for the drawer being open.
    QWidget* drawerLayer() const { return page->findChild<QWidget*>(QStringLiteral("dashboardDrawerLayer")); }
    bool drawerOpen() const { return drawerLayer()->isVisible(); }
    void openDrawer()
    {
        QTest::mouseClick(w.find<QToolButton>("menuButton"), Qt::LeftButton);
        QVERIFY(drawerOpen());
    }
    // Expands a group when it is collapsed.
    void expand(const char* group)
    {
        // A click toggles the header, so clicking one that is already checked would collapse the
        // group. The test on isChecked lets callers ask for an expanded group without knowing its
        // state.
        auto* header = page->findChild<QAbstractButton*>(QString::fromLatin1(group));
        QVERIFY(header);
        if (!header->isChecked())
            QTest::mouseClick(header, Qt::LeftButton);
    }
    // The rows of the drawer a user sees, top to bottom, by name.
    QList<QAbstractButton*> visibleRows() const
    {
        // Rows inside a collapsed group fail isVisible and are left out, so the result depends on
        // which groups are expanded. A row that is merely scrolled out of view still counts as
        // visible. The group headers are not among the rows.
        QList<QAbstractButton*> rows;
        for (QAbstractButton* b : drawerLayer()->findChildren<QAbstractButton*>())
            if (b->property("drawerRow").toBool() && b->isVisible())
                rows << b;
        // findChildren follows the widget tree, not the screen. The y values are mapped to the
        // window because rows can lie in different containers, where y counts from each
        // container's own top.
        std::sort(rows.begin(), rows.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        return rows;
    }
    QStringList gridLabels() const
    {
        QList<QAbstractButton*> cards;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
            if (b->property("actionCard").toBool() && b->isVisible())
                cards << b;
        // Reading order: upper cards first, and from left to right where the tops are equal. Cards
        // at (200, 0), (0, 116) and (0, 0) come out as (0, 0), (200, 0), (0, 116). Cards of one
        // grid row must share exactly the same top for this to work.
        std::sort(cards.begin(), cards.end(), [](QAbstractButton* a, QAbstractButton* b) {
            const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        QStringList out;
        for (QAbstractButton* c : cards)
            out << c->findChild<QLabel*>(QStringLiteral("cardLabel"))->text();
        return out;
    }
};

QString rowText(QAbstractButton* row)
{
    return row->findChild<QLabel*>(QStringLiteral("rowText"))->text();
}

} // namespace

// Most tests put an EveryScreenBuilt in place, whose created list names the screens that were
// opened, and then an OpenedDashboard. The order matters: the first must be there when the page is
// built, and being declared first it also outlives the page. What a click did is then read from
// that list and from the navigator's page count.
class TestDashboardNavigation : public QObject {
    Q_OBJECT
private slots:
    // The state is reset on both sides of each data row: before it, so the row does not depend on
    // what ran earlier, and after it, so the last row leaves nothing behind for other tests.
    void init() { resetApplicationState(); }
    void cleanup() { resetApplicationState(); }

    // The user is given as JSON text, so that an absent field can be told from an empty one. The
    // expected keys must be listed in sorted order, because the test sorts what it gets: "
    // registration ,offerings" is expected as offerings, registration.
    void permissionSet_data()
    {
        QTest::addColumn<QString>("userJson");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("split and trimmed") << R"({"role":"user","permissions":" registration ,offerings"})" << false
                                           << QStringList{"offerings", "registration"};
        QTest::newRow("empty pieces dropped") << R"({"role":"user","permissions":"registration,, ,offerings,"})" << false
                                              << QStringList{"offerings", "registration"};
        QTest::newRow("duplicates merged") << R"({"role":"user","permissions":"offerings, offerings,offerings "})" << false
                                           << QStringList{"offerings"};
        QTest::newRow("empty text") << R"({"role":"user","permissions":""})" << false << QStringList{};
        QTest::newRow("blanks only") << R"({"role":"user","permissions":"  ,  "})" << false << QStringList{};
        QTest::newRow("absent") << R"({"role":"user"})" << false << QStringList{};
        // Keys are compared with their case. The list of keys probed in permissionSet holds both
        // "Offerings" and "offerings", so this row must be granted the first and refused the
        // second.
        QTest::newRow("key case kept") << R"({"role":"user","permissions":"Offerings"})" << false << QStringList{"Offerings"};
        QTest::newRow("admin") << R"({"role":"admin","permissions":""})" << true << QStringList{};
        QTest::newRow("Admin is no administrator") << R"({"role":"Admin","permissions":""})" << false << QStringList{};
        QTest::newRow("admin with blanks is no administrator") << R"({"role":" admin","permissions":""})" << false << QStringList{};
        // A missing role only means no administrator; the keys still count.
        QTest::newRow("no role") << R"({"permissions":"user_mgmt"})" << false << QStringList{"user_mgmt"};
    }
    void permissionSet()
    {
        QFETCH(QString, userJson);
        QFETCH(bool, administrator);
        QFETCH(QStringList, keys);
        const Access access = Access::of(json::parse(userJson));
        QCOMPARE(access.administrator, administrator);
        // The permissions come without a dependable order, so they are sorted before being
        // compared with the expected list.
        QStringList got = access.permissions.values();
        got.sort();
        QCOMPARE(got, keys);
        // Granted: the administrator gets every key, anyone else exactly the keys held.
        for (const char* key : {"registration", "offerings", "user_mgmt", "Offerings", "server_sync"})
            QCOMPARE(access.granted(QString::fromLatin1(key)), administrator || keys.contains(QString::fromLatin1(key)));
    }

    // The opening and closing columns together must name every row the drawer shows, each in
    // drawer order; a row that should be hidden stands in neither. Top, contribution and report
    // rows are shown to each user here, and without the right they only close the drawer. The
    // lower rows appear only for those who hold their key.
    void drawerAndGridPerUser_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<bool>("userManagementOn");
        QTest::addColumn<QStringList>("opening");   // drawer rows that open a screen, top to bottom
        QTest::addColumn<QStringList>("closing");   // drawer rows that only close the drawer
        QTest::addColumn<bool>("divider");
        QTest::addColumn<QStringList>("grid");

        // These texts stand in the order of the drawer, and the expectations below are cut from
        // them without sorting. A row that moves in the drawer has to move here too. "Dashboard"
        // is kept apart because it heads the list and opens no screen.
        const QStringList top{"USAJILI WANAJUMUIYA", "Taarifa za Tawi", "Ripoti ya Tawi", "Wajumbe Mkutano Mkuu",
                              "Mkutano Mkuu: Makuhani na Manabii", "Ripoti Wajumbe Mkutano"};
        const QStringList contributions{"Sadaka", "Fungu la Kumi", "Fungu la Mwaka", "Mchango wa Katibu Mkuu", "Michango Mingine"};
        const QStringList reports{"Ripoti ya WANAJUMUIYA", "Maoni ya Katiba", "Ripoti Kuu ya App", "Ripoti - Mali Zote",
                                  "Ripoti Mali Kitaifa", "Ripoti - Mali Tawi", "Mali Kitaifa", "Mali Kanda", "Mali Kanda Ndogo",
                                  "Mali Tawi"};
        const QStringList lower{"Verifications zote", "Users wapya & ruhusa", "Backup Database", "Usimamizi wa App Updates",
                                "Sync Servers", "System Customization"};
        const QStringList everything = top + contributions + reports;

        // Grid labels carry counts and the drawer's rows do not. Members show 42 and zone assets
        // 5, as serveDashboard answers; the two asset counts it does not serve show "-".
        QTest::newRow("administrator")
            << "admin" << "" << true << (everything + lower) << QStringList{"Dashboard"} << true
            << QStringList{"USAJILI WANAJUMUIYA", "Ripoti ya WANAJUMUIYA (42)", "Sadaka", "Taarifa za Tawi", "Ripoti ya Tawi",
                           "Wajumbe Mkutano Mkuu", "Mkutano Mkuu: Makuhani na Manabii", "Ripoti Wajumbe Mkutano", "Maoni ya Katiba",
                           "Fungu la Kumi", "Mali Kanda Ndogo (-)", "Mali Kanda (5)", "Mali Tawi (-)", "Usimamizi wa Watumiaji",
                           "Rasilimali Watu", "Backup Database", "App Updates", "Sync Servers", "System Customization"};
        {
            // The closing rows are the full list less those that open, which keeps their order.
            // Here 21 rows less 3, with "Dashboard" in front, make 19.
            QStringList closing{"Dashboard"};
            for (const QString& t : everything)
                if (t != "USAJILI WANAJUMUIYA" && t != "Sadaka" && t != "Fungu la Kumi")
                    closing << t;
            QTest::newRow("registration and offerings, blanks and an empty piece")
                << "user" << " registration , ,offerings " << true << QStringList{"USAJILI WANAJUMUIYA", "Sadaka", "Fungu la Kumi"}
                << closing << false << QStringList{"USAJILI WANAJUMUIYA", "Sadaka", "Fungu la Kumi"};
        }
        {
            // One key can govern several screens, and not each of them has a card: assets_zone
            // opens two drawer rows but yields a single card. The closing list has 21 - 2 + 1 = 20
            // rows.
            QStringList closing{"Dashboard"};
            for (const QString& t : everything)
                if (t != "Ripoti - Mali Zote" && t != "Mali Kanda")
                    closing << t;
            QTest::newRow("assets_zone alone") << "user" << "assets_zone" << true << QStringList{"Ripoti - Mali Zote", "Mali Kanda"}
                                               << closing << false << QStringList{"Mali Kanda (5)"};
        }
        QTest::newRow("db_schema_manage alone") << "user" << "db_schema_manage" << true << QStringList{"Backup Database"}
                                                << (QStringList{"Dashboard"} + everything) << false
                                                << QStringList{"Backup Database"};
        // Together with the next row this separates key and switch. The key alone brings the
        // drawer row and the divider; the switch decides whether the row opens its screen and
        // whether the card is there.
        QTest::newRow("user_mgmt with the switch off") << "user" << "user_mgmt" << false << QStringList{}
                                                       << (QStringList{"Dashboard"} + everything + QStringList{"Users wapya & ruhusa"})
                                                       << true << QStringList{};
        QTest::newRow("user_mgmt with the switch on") << "user" << "user_mgmt" << true << QStringList{"Users wapya & ruhusa"}
                                                      << (QStringList{"Dashboard"} + everything) << true
                                                      << QStringList{"Usimamizi wa Watumiaji"};
        // The divider does not follow from a lower row being shown. The rows for server_sync and
        // db_schema_manage show one without it, while user_mgmt brings the divider in both of its
        // rows.
        QTest::newRow("server_sync alone: no divider") << "user" << "server_sync" << true << QStringList{"Sync Servers"}
                                                       << (QStringList{"Dashboard"} + everything) << false
                                                       << QStringList{"Sync Servers"};
        QTest::newRow("empty rights") << "user" << "" << true << QStringList{} << (QStringList{"Dashboard"} + everything) << false
                                      << QStringList{};
        QTest::newRow("Admin with a capital is granted nothing")
            << "Admin" << "" << true << QStringList{} << (QStringList{"Dashboard"} + everything) << false << QStringList{};
    }
    // Clicks each visible drawer row once and sorts it by its effect: a new entry in
    // screens.created means the row opened a screen, none means it only closed the drawer. The two
    // lists are then compared with the expected ones, order included.
    void drawerAndGridPerUser()
    {
        QFETCH(QString, role);
        QFETCH(QString, permissions);
        QFETCH(bool, userManagementOn);
        QFETCH(QStringList, opening);
        QFETCH(QStringList, closing);
        QFETCH(bool, divider);
        QFETCH(QStringList, grid);

        EveryScreenBuilt screens;
        SystemSettings settings;
        // Only this switch varies between the data rows; the other settings keep the values a
        // fresh SystemSettings has.
        settings.enable_user_management = userManagementOn;
        // The byte arrays made by toUtf8 live until the end of this declaration, so the pointers
        // stay valid while userWith reads them.
        OpenedDashboard d(userWith(role.toUtf8().constData(), permissions.toUtf8().constData()), settings);
        QCOMPARE(d.gridLabels(), grid);

        d.openDrawer();
        QCOMPARE(d.page->findChild<QFrame*>(QStringLiteral("drawerDivider"))->isVisible(), divider);
        // Both groups start collapsed.
        QVERIFY(!d.page->findChild<QWidget*>(QStringLiteral("drawerGroupContributionsRows"))->isVisible());
        QVERIFY(!d.page->findChild<QWidget*>(QStringLiteral("drawerGroupReportsAndAssetsRows"))->isVisible());
        // Both groups are expanded before the rows are collected, since visibleRows leaves out the
        // rows of a collapsed group.
        d.expand("drawerGroupContributions");
        d.expand("drawerGroupReportsAndAssets");
        QStringList shown;
        for (QAbstractButton* row : d.visibleRows())
            shown << rowText(row);

        // The texts noted above serve as the identity of the rows, and each row is looked up
        // afresh before its click. Row texts must therefore be unique: of two rows with the same
        // text the lookup would take the lower one both times.
        QStringList opened, closed;
        for (const QString& text : shown) {
            // The previous click closed the drawer. The groups are not expanded again after
            // reopening, so the lookup below also requires that they stay expanded while the
            // drawer is closed.
            if (!d.drawerOpen())
                d.openDrawer();
            QAbstractButton* row = nullptr;
            for (QAbstractButton* r : d.visibleRows())
                if (rowText(r) == text)
                    row = r;
            QVERIFY2(row, qPrintable(text));
            // Noted before the click, because the list of created screens grows over the whole
            // loop and only its growth tells what this row did.
            const int before = int(screens.created.size());
            QTest::mouseClick(row, Qt::LeftButton);
            // Every row closes the drawer.
            QVERIFY2(!d.drawerOpen(), qPrintable(text));
            if (screens.created.size() > before) {
                opened << text;
                // Two pages are the dashboard and the screen above it. The pop below takes that
                // screen away again, so the next row is clicked from the dashboard and the count
                // is 2 for each opening row.
                QCOMPARE(d.w.navigator->pageCount(), 2);
                QCOMPARE(d.w.navigator->currentPage()->objectName(), QStringLiteral("page") + screens.created.last());
                QVERIFY(d.w.navigator->pop());
            } else {
                closed << text;
                // A row that opens nothing must leave the navigator where it was.
                QCOMPARE(d.w.navigator->currentPage(), d.page);
            }
        }
        QCOMPARE(opened, opening);
        QCOMPARE(closed, closing);
    }

    // The header has its own fallbacks: without a name it shows "User", without a role "USER". A
    // role is shown in capitals, so "editor" reads "EDITOR".
    void drawerHeaderShowsNameAndRole_data()
    {
        QTest::addColumn<QString>("userJson");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::newRow("both") << R"({"name":"Baraka Juma","role":"editor"})" << "Baraka Juma" << "EDITOR";
        QTest::newRow("absent") << R"({"id":3})" << "User" << "USER";
    }
    void drawerHeaderShowsNameAndRole()
    {
        QFETCH(QString, userJson);
        QFETCH(QString, name);
        QFETCH(QString, role);
        DashboardWindow w;
        w.open(json::parse(userJson));
        w.tick("welcomeTimer");
        QTest::mouseClick(w.find<QToolButton>("menuButton"), Qt::LeftButton);
        QCOMPARE(w.text("drawerUserName"), name);
        QCOMPARE(w.text("drawerUserRole"), role);
        // Escape and a press beside the panel close it.
        QTest::keyClick(w.find<QWidget>("dashboardDrawerLayer"), Qt::Key_Escape);
        // The drawer has to be shut here before the menu button is clicked again for the second
        // way of closing it.
        QVERIFY(!w.find<QWidget>("dashboardDrawerLayer")->isVisible());
        QTest::mouseClick(w.find<QToolButton>("menuButton"), Qt::LeftButton);
        QWidget* layer = w.find<QWidget>("dashboardDrawerLayer");
        // The point lies 100 px beyond the panel's width, so the press lands on the layer itself
        // and not on the panel.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(DashboardDrawer::kWidth + 100, 300));
        QVERIFY(!layer->isVisible());
    }

    // Tab and Shift+Tab go round the open drawer's rows and never reach the page beneath; every
    // shown row is reached.
    void tabStaysInTheOpenDrawer_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("Tab") << true;
        QTest::newRow("Shift+Tab") << false;
    }
    void tabStaysInTheOpenDrawer()
    {
        QFETCH(bool, forward);
        EveryScreenBuilt screens;
        OpenedDashboard d(userWith("admin", ""));
        d.openDrawer();
        QWidget* layer = d.drawerLayer();
        // The loop sends its keys to whichever widget has the focus, so the focus must already be
        // in the drawer when it starts.
        QVERIFY(layer->isAncestorOf(QApplication::focusWidget()));
        QSet<QWidget*> reached;
        const QList<QAbstractButton*> rows = d.visibleRows();
        // Enough presses for two rounds, so that the wrap at the end of the list is passed as
        // well. With both groups collapsed the administrator sees 13 rows, which gives 2 * 13 + 4
        // = 30 presses; the 4 leave room for stops that are not rows, such as the group headers.
        for (qsizetype i = 0; i < 2 * rows.size() + 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            QWidget* now = QApplication::focusWidget();
            QVERIFY2(now && layer->isAncestorOf(now), qPrintable(now ? now->objectName() : QStringLiteral("nothing")));
            // A set, because the second round comes by the same widgets again.
            reached << now;
        }
        // Staying inside the layer is not enough: a focus that went back and forth between two
        // rows would pass the loop above. Here each row shown at the start must have been visited.
        for (QAbstractButton* row : rows)
            QVERIFY2(reached.contains(row), qPrintable(row->objectName()));
    }

    // The open drawer is one of the window's modal layers: the floating control beneath it is
    // dimmed with the page, a press where it shows lands on the dim (and closes the drawer,
    // as a press beside the panel does) rather than on the control, Tab never reaches it, and
    // once the drawer closes the control takes presses again. Asked by mouse and by Escape.
    void theFloatingControlLiesUnderTheOpenDrawer_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("closed by a press on the dim") << false;
        QTest::newRow("closed by Escape") << true;
    }
    // Compares the control's look and reachability before, during and after the drawer is open.
    // The hit tests go through the window's childAt, and the colours through a grab of the whole
    // window, so that whatever lies above the control is taken into account.
    void theFloatingControlLiesUnderTheOpenDrawer()
    {
        QFETCH(bool, byEscape);
        EveryScreenBuilt screens;
        OpenedDashboard d(userWith("admin", ""));
        // A floating control as the shell's sync button: filled, bottom right, reached by Tab.
        auto* floating = new QToolButton();
        floating->setObjectName(QStringLiteral("testFloating"));
        floating->setFixedSize(56, 56);
        floating->setFocusPolicy(Qt::TabFocus);
        floating->setAutoFillBackground(true);
        // Button and Window get the same colour, so the fill does not depend on which of the two
        // roles is painted. Its strong green and blue parts are what the dimming is measured on
        // later.
        QPalette palette = floating->palette();
        palette.setColor(QPalette::Button, QColor(0x00, 0x69, 0x5C));
        palette.setColor(QPalette::Window, QColor(0x00, 0x69, 0x5C));
        floating->setPalette(palette);
        // Counts the clicks that reach the control over the whole test; the final value of 1 also
        // confirms that nothing got through while the drawer was open.
        int pressed = 0;
        QObject::connect(floating, &QToolButton::clicked, floating, [&pressed] { ++pressed; });
        d.w.navigator->setFloatingControl(floating);
        // Placed after it was handed to the navigator, as the position counts from the parent.
        // With a side of 56 px, an offset of 70 leaves 14 px to the right and bottom edges.
        floating->move(d.w.navigator->width() - 70, d.w.navigator->height() - 70);
        floating->show();
        QWidget* window = &d.w.window;
        // mapTo needs the window to be an ancestor of the control, so this point can be worked out
        // only once the control sits in the navigator.
        const QPoint centre = floating->mapTo(window, floating->rect().center());
        // Samples a point near the control's left edge at half its height (28 of 56). Grabbing the
        // window and not the control matters: a grab of the control alone would leave out the dim
        // drawn over it.
        const auto pixel = [&] { return window->grab().toImage().pixelColor(floating->mapTo(window, QPoint(8, 28))); };
        // Taken while the drawer is closed; both later colour checks compare with it.
        const QColor fill = pixel();
        // Shows that the control is on top to begin with. Otherwise finding something else at this
        // point later would prove nothing about the drawer.
        QCOMPARE(window->childAt(centre), floating);

        d.openDrawer();
        QCoreApplication::processEvents();
        QWidget* hit = window->childAt(centre);
        // A child of the control would receive the press on its behalf, so it is ruled out along
        // with the control itself.
        QVERIFY2(hit && hit != floating && !floating->isAncestorOf(hit), qPrintable(hit ? hit->objectName() : QStringLiteral("nothing")));
        // Dimmed as the page is.
        const QColor dimmed = pixel();
        // A plain fill has green 105 and blue 92, so the dimmed pixel must stay below 73.5 and
        // 64.4. Red is left out: it is 0 in the fill and cannot get darker.
        QVERIFY2(dimmed.green() < fill.green() * 0.7 && dimmed.blue() < fill.blue() * 0.7, qPrintable(dimmed.name()));
        // The panel is not dimmed.
        QWidget* panel = d.page->findChild<QWidget*>(QStringLiteral("dashboardDrawer"));
        // Looks 8 px above the panel's lower edge, at half its width. The topmost widget there
        // must be the panel or something inside it, so no dim lies over it.
        QWidget* inPanel = window->childAt(panel->mapTo(window, QPoint(panel->width() / 2, panel->height() - 8)));
        QVERIFY(inPanel && (inPanel == panel || panel->isAncestorOf(inPanel)));
        // Tab goes round the drawer only.
        for (int i = 0; i < 3 * d.visibleRows().size(); ++i) {
            // Three presses for each visible row take the focus round the drawer more than once,
            // so a way out at either end of the list would show.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != floating);
        }
        if (byEscape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            // QTest delivers a click straight to the widget it is given, whatever lies above it.
            // The press therefore goes to the widget found at that point, with the position
            // converted to its own coordinates; clicking the control directly would not test the
            // covering at all.
            QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, centre));
            QCOMPARE(pressed, 0);
        }
        QVERIFY(!d.drawerOpen());
        // Both ways of closing must hand the focus back to the button that opened the drawer.
        QCOMPARE(QApplication::focusWidget(), d.w.find<QToolButton>("menuButton"));
        QCoreApplication::processEvents();
        // The same three things as before the drawer opened: the control is topmost, has its full
        // colour again, and takes a click.
        QCOMPARE(window->childAt(centre), floating);
        QCOMPARE(pixel(), fill);
        QTest::mouseClick(floating, Qt::LeftButton);
        QCOMPARE(pressed, 1);
    }

    // With the asset switch off, even the administrator's asset rows stay visible in the drawer
    // and only close it, while the asset cards leave the grid.
    void assetSwitchOffClosesEveryAssetRow()
    {
        EveryScreenBuilt screens;
        SystemSettings settings;
        settings.enable_assets = false;
        OpenedDashboard d(userWith("admin", ""), settings);
        const QStringList grid = d.gridLabels();
        for (const char* gone : {"Mali Kanda Ndogo (-)", "Mali Kanda (5)", "Mali Tawi (-)"})
            QVERIFY(!grid.contains(QString::fromUtf8(gone)));
        // The administrator's full grid has 19 cards; the three asset cards are gone.
        QCOMPARE(grid.size(), 16);
        d.openDrawer();
        d.expand("drawerGroupReportsAndAssets");
        // Rows are found by object name, which is "drawer" followed by the screen's id. These are
        // the seven asset rows of the reports group.
        for (const char* id : {"MaliZoteReportsPage", "MaliKitaifaReportsPage", "MaliTawiReportsPage", "MaliKitaifaPage",
                               "MaliKandaPage", "MaliKandaNdogoPage", "MaliTawiPage"}) {
            // On the first pass the drawer is still open from above; each click then closes it.
            // The group stays expanded across reopening, so it is expanded only once.
            if (!d.drawerOpen())
                d.openDrawer();
            auto* row = d.page->findChild<QAbstractButton*>(QStringLiteral("drawer") + QString::fromLatin1(id));
            QVERIFY2(row && row->isVisible(), id);
            QTest::mouseClick(row, Qt::LeftButton);
            QVERIFY(!d.drawerOpen());
        }
        // Checked after the loop, so it covers all seven clicks at once.
        QVERIFY(screens.created.isEmpty());
        QCOMPARE(d.w.navigator->pageCount(), 1);
    }

    // This switch hides the drawer row altogether, unlike the user management switch, whose row
    // stays and only closes the drawer. The second key is the counterpart: its row and card show
    // that the same permission text was read and does grant rights.
    void appUpdatesRowNeedsItsSwitch()
    {
        EveryScreenBuilt screens;
        SystemSettings settings;
        settings.enable_app_updates = false;
        OpenedDashboard d(userWith("user", "app_update_admin, system_settings_admin"), settings);
        d.openDrawer();
        QVERIFY(!d.page->findChild<QAbstractButton*>(QStringLiteral("drawerAppUpdateAdminPage"))->isVisible());
        QVERIFY(d.page->findChild<QAbstractButton*>(QStringLiteral("drawerSystemSettingsAdminPage"))->isVisible());
        QCOMPARE(d.gridLabels(), QStringList{"System Customization"});
    }

    // The list passed to EveryScreenBuilt names the screens that stay unbuilt. The offerings key
    // otherwise gives the cards "Sadaka" and "Fungu la Kumi"; with OfferingsPage unbuilt the first
    // is missing, while its drawer row remains and merely closes the drawer.
    void screenNotBuiltOnlyClosesAndHasNoCard()
    {
        EveryScreenBuilt screens({QStringLiteral("OfferingsPage")});
        OpenedDashboard d(userWith("user", "offerings"));
        QCOMPARE(d.gridLabels(), QStringList{"Fungu la Kumi"});
        d.openDrawer();
        d.expand("drawerGroupContributions");
        auto* row = d.page->findChild<QAbstractButton*>(QStringLiteral("drawerOfferingsPage"));
        QVERIFY(row->isVisible());
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(!d.drawerOpen());
        QCOMPARE(d.w.navigator->pageCount(), 1);
        QVERIFY(screens.created.isEmpty());
    }

    // The drawer opened by keys from the menu button gives the focus back to that button when
    // it closes: by Escape, and when a screen opened from it is closed again.
    void theDrawerGivesTheFocusBackToItsOpener_data()
    {
        QTest::addColumn<bool>("openAScreen");
        QTest::newRow("closed by Escape") << false;
        QTest::newRow("a screen opened from it closed") << true;
    }
    void theDrawerGivesTheFocusBackToItsOpener()
    {
        QFETCH(bool, openAScreen);
        EveryScreenBuilt screens;
        OpenedDashboard d(userWith("user", "wajumbe"));
        auto* menu = d.w.find<QToolButton>("menuButton");
        // The drawer is opened wholly by keys, so that the menu button truly holds the focus at
        // that moment and is the widget to return to.
        menu->setFocus(Qt::TabFocusReason);
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(d.drawerOpen());
        // Opening must move the focus into the drawer; the Escape below is sent to this row.
        QWidget* row = QApplication::focusWidget();
        QVERIFY(row && d.drawerLayer()->isAncestorOf(row));
        if (openAScreen) {
            // Tab to the assembly delegates' row and open it with Enter.
            auto* wanted = d.page->findChild<QAbstractButton*>(QStringLiteral("drawerWajumbeMkutanoMkuuPage"));
            QVERIFY(wanted && wanted->isVisible());
            // The bound of 30 presses ends the loop when Tab does not get to the row, and the
            // comparison below then reports it instead of the test hanging.
            for (int i = 0; i < 30 && QApplication::focusWidget() != wanted; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), wanted);
            QTest::keyClick(wanted, Qt::Key_Return);
            QCOMPARE(screens.created, QStringList{"WajumbeMkutanoMkuuPage"});
            QVERIFY(!d.drawerOpen());
            // The row that had the focus is now in a closed drawer, so after the pop the focus has
            // to go to the menu button and not back to that row.
            QVERIFY(d.w.navigator->pop());
        } else {
            QTest::keyClick(row, Qt::Key_Escape);
            QVERIFY(!d.drawerOpen());
        }
        // Compared once at once and once more after pending events have run, since a queued focus
        // change could still take the focus away from the button.
        QCOMPARE(QApplication::focusWidget(), menu);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), menu);
        QVERIFY(menu->isVisible());
    }

    // In a window of 1366 x 768 the last card of the grid ("System Customization") is reached
    // by Tab, opened by Enter and its screen left by its back arrow (by keys): the card has the
    // focus again, wholly in sight.
    void theCardGivenTheFocusBackIsInSight()
    {
        // No EveryScreenBuilt here: the real screen is opened, because the test needs its back
        // button.
        OpenedDashboard d(userWith("admin", ""));
        d.w.window.resize(1366, 768);
        QVERIFY(QTest::qWaitForWindowExposed(&d.w.window));
        auto* card = d.page->findChild<QAbstractButton*>(QStringLiteral("quickSystemSettingsAdminPage"));
        QVERIFY(card && card->isVisible());
        auto* scroll = d.page->findChild<QScrollArea*>(QStringLiteral("dashboardScroll"));
        // isVisible is also true for a card scrolled out of view, so the card's rectangle is
        // compared with that of the scroll area's viewport, both in window coordinates. contains
        // demands the whole card; one cut by the edge does not pass.
        const auto inSight = [&] {
            const QRect seen(scroll->viewport()->mapTo(&d.w.window, QPoint(0, 0)), scroll->viewport()->size());
            return card->isVisible() && seen.contains(QRect(card->mapTo(&d.w.window, QPoint(0, 0)), card->size()));
        };
        d.w.find<QToolButton>("menuButton")->setFocus(Qt::TabFocusReason);
        // Starts at the menu button and tabs onward to the last card. The limit of 60 presses
        // turns an unreachable card into a failed comparison, not an endless loop.
        for (int i = 0; i < 60 && QApplication::focusWidget() != card; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), card);
        // The scrolling towards the focused card may take some passes of the event loop, so the
        // position is polled. The card must be in sight before it is opened, to make the check
        // after the return meaningful.
        QVERIFY(testing_support::waitUntil(inSight));
        QTest::keyClick(card, Qt::Key_Return);
        QCOMPARE(d.w.navigator->pageCount(), 2);
        QWidget* screen = d.w.navigator->currentPage();
        // The dashboard's own opening accounts for the first request, so the wait is for a second
        // one after the screen has opened.
        QVERIFY(d.w.servers.primary.waitForRequestsTo("get_system_settings.php", 2));
        auto* back = screen->findChild<QToolButton*>(QStringLiteral("backButton"));
        QVERIFY(back);
        // Goes backwards with Shift+Tab until the back button is reached, again with a limit on
        // the presses.
        for (int i = 0; i < 60 && QApplication::focusWidget() != back; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), back);
        QTest::keyClick(back, Qt::Key_Return);
        QCOMPARE(d.w.navigator->pageCount(), 1);
        // The focus must be back as soon as the screen is gone. It is compared again after the
        // wait below, so that bringing the card into sight cannot have moved it elsewhere.
        QCOMPARE(QApplication::focusWidget(), card);
        QVERIFY(testing_support::waitUntil(inSight));
        QCOMPARE(QApplication::focusWidget(), card);
    }

    void cardsOpenTheirScreenAboveTheDashboard()
    {
        EveryScreenBuilt screens;
        OpenedDashboard d(userWith("user", "wajumbe"));
        auto* card = d.page->findChild<QAbstractButton*>(QStringLiteral("quickWajumbeMkutanoMkuuPage"));
        QVERIFY(card && card->isVisible());
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(screens.created, QStringList{"WajumbeMkutanoMkuuPage"});
        QCOMPARE(d.w.navigator->pageCount(), 2);
        // The dashboard stays at the bottom of the stack and is not replaced by the new screen.
        QCOMPARE(d.w.navigator->pages().first(), d.page);
        // By keyboard too.
        QVERIFY(d.w.navigator->pop());
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Return);
        // The list goes on growing, so the opening by mouse and the one by keyboard make two.
        QCOMPARE(screens.created.size(), 2);
    }

    // 5 columns in a window wider than 600 px, else 3; fewer where cards that narrow would
    // cut a word of a label (see quickActionLabelsAreNeverCut).
    void gridColumnsFollowTheWindowWidth_data()
    {
        // The wanted column, the count before any narrowing for long words, changes between 600
        // and 601 px, so both sides of the limit are tested.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("wanted");
        QTest::newRow("600 px") << 600 << 3;
        QTest::newRow("601 px") << 601 << 5;
        QTest::newRow("1200 px") << 1200 << 5;
        QTest::newRow("400 px") << 400 << 3;
    }
    void gridColumnsFollowTheWindowWidth()
    {
        QFETCH(int, width);
        QFETCH(int, wanted);
        EveryScreenBuilt screens;
        OpenedDashboard d(userWith("admin", ""));
        d.w.window.resize(width, 800);
        QVERIFY(testing_support::waitUntil([&] { return d.page->width() == width; }));
        auto* grid = d.page->findChild<QuickActionGrid*>();
        QVERIFY(grid);
        // The first six cards in grid order. Six are needed because a row has at most 5, so
        // cards[columns] is a valid index and names the first card of the second row.
        QList<QAbstractButton*> cards;
        for (const char* id : {"RegistrationPage", "ReportsPage", "OfferingsPage", "TaarifaZaTawiPage", "TawiReportPage", "WajumbeMkutanoMkuuPage"})
            cards << d.page->findChild<QAbstractButton*>(QStringLiteral("quick") + QString::fromLatin1(id));
        // The layouts settle over a few passes of the event loop.
        QVERIFY(testing_support::waitUntil([&] {
            // Settled means that the card after the first row stands exactly one spacing below the
            // first card. QRect::bottom() is top + height - 1, hence the extra 1: a card at top 0
            // with height 100 has bottom 99, and a next row at 116 gives 116 - 99 - 1 = 16. The
            // test for columns > 0 keeps a grid that is not laid out yet from passing.
            const int columns = grid->columnCount();
            return columns > 0 && cards[columns]->geometry().top() - cards[0]->geometry().bottom() - 1 == QuickActionGrid::kSpacing;
        }));
        const int columns = grid->columnCount();
        // wantedColumns follows from the width alone, while columnCount may be lower when a
        // label's word needs more room. How much lower depends on the font, so equality is
        // demanded only at 1200 px.
        QCOMPARE(grid->wantedColumns(), wanted);
        QVERIFY(columns <= wanted);
        if (width >= 1200)
            QCOMPARE(columns, wanted);
        // The first row holds `columns` cards, 16 px apart; the next card starts the second row.
        const QRect first = cards[0]->geometry();
        for (int i = 1; i < columns; ++i) {
            QCOMPARE(cards[i]->geometry().top(), first.top());
            QCOMPARE(cards[i]->geometry().left() - cards[i - 1]->geometry().right() - 1, QuickActionGrid::kSpacing);
        }
        const QRect next = cards[columns]->geometry();
        // The start of the second row: flush with the first card on the left and one spacing below
        // it.
        QCOMPARE(next.left(), first.left());
        QCOMPARE(next.top() - first.bottom() - 1, QuickActionGrid::kSpacing);
    }

    // A card's label wraps between words or the grid takes fewer columns: no word is ever cut,
    // at the widths where the column count changes and in between, with the counts loaded.
    void quickActionLabelsAreNeverCut_data()
    {
        QTest::addColumn<int>("width");
        // Widths on both sides of the 600 px limit and further away from it, as cards are at their
        // narrowest just above a change in the column count.
        for (int width : {601, 640, 720, 800, 1000, 1366, 600, 480, 400, 360})
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(width))) << width;
    }
    void quickActionLabelsAreNeverCut()
    {
        QFETCH(int, width);
        EveryScreenBuilt screens;
        OpenedDashboard d(userWith("admin", ""));
        d.w.window.resize(width, 800);
        QVERIFY(testing_support::waitUntil([&] { return d.page->width() == width; }));
        auto* grid = d.page->findChild<QuickActionGrid*>();
        QVERIFY(grid);
        // Emptied at the start of each pass of the wait, so that findings from a layout still on
        // the move do not count against the settled one.
        QStringList cut;
        QVERIFY(testing_support::waitUntil([&] {
            cut.clear();
            for (QAbstractButton* card : grid->findChildren<QAbstractButton*>()) {
                // A hidden card is not laid out with the others, so its size says nothing about
                // what a user sees.
                if (!card->isVisible())
                    continue;
                auto* label = card->findChild<QLabel*>(QStringLiteral("cardLabel"));
                const QFontMetrics metrics(label->font());
                const QRect room = label->contentsRect();
                // The label breaks its text only at blanks, so a single word wider than the
                // label's room would be cut. A word of 70 px in a room of 64 px is reported, while
                // a long text of short words is left to the height check below.
                for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    if (metrics.horizontalAdvance(word) > room.width())
                        cut << QStringLiteral("\"%1\" of \"%2\" (%3 px in %4)")
                                   .arg(word, label->text()).arg(metrics.horizontalAdvance(word)).arg(room.width());
                // Catches the other way of losing text: each word fits the width, but the wrapped
                // lines together need more height than the label has.
                if (label->heightForWidth(room.width()) > room.height())
                    cut << QStringLiteral("\"%1\" is taller than its room").arg(label->text());
            }
            return cut.isEmpty();
        }, 2000));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    // Uses DashboardWindow directly, since the constructor of OpenedDashboard would wait until the
    // counts are in and the "..." state could not be seen.
    void countsInLabelsFollowTheRebuild()
    {
        EveryScreenBuilt screens;
        DashboardWindow w;
        serveDashboard(w.servers.primary, SystemSettings::defaults());
        // The member count answers late: "..." until then.
        w.servers.primary.route("fetch_members.php", FakeReply::json(Json{{"count", 42}}).after(400));
        DashboardPage* page = w.open(userWith("user", "reports_members, assets_branch"));
        // Finds the card and its label anew on each call, so a label replaced when the grid is
        // rebuilt is read as it now stands.
        auto label = [&](const char* id) {
            return page->findChild<QAbstractButton*>(QStringLiteral("quick") + QString::fromLatin1(id))
                ->findChild<QLabel*>(QStringLiteral("cardLabel"))->text();
        };
        QCOMPARE(label("ReportsPage"), QStringLiteral("Ripoti ya WANAJUMUIYA (...)"));
        QCOMPARE(label("MaliTawiPage"), QStringLiteral("Mali Tawi (...)"));
        QVERIFY(testing_support::waitUntil([&] { return label("ReportsPage") == QStringLiteral("Ripoti ya WANAJUMUIYA (42)"); }));
        // No route serves the branch asset count, so once the late member count is shown this
        // label has gone from "..." to "-".
        QCOMPARE(label("MaliTawiPage"), QStringLiteral("Mali Tawi (-)"));
    }

    // The stat card (every 60 s) and the metrics (every 300 s) ask the same count: whichever
    // answers, the card, the chip and the members card of the grid show its figure.
    void memberFigureIsOneEverywhere()
    {
        EveryScreenBuilt screens;
        OpenedDashboard d(userWith("user", "reports_members"));
        qint64 members = 42;
        // Replaces the fixed answer of 42. The handler reads members at the time of each request,
        // so assigning to it changes what the next request gets.
        d.w.servers.primary.route("fetch_members.php", [&members](const RecordedRequest&) {
            return FakeReply::json(Json{{"count", members}});
        });
        auto* card = d.page->findChild<QAbstractButton*>(QStringLiteral("quickReportsPage"));
        QVERIFY(card);
        // The three places that show the member count, in the same order as the texts figure()
        // builds.
        const auto shown = [&] {
            return QStringList{d.w.text("membersStatCardValue"), d.w.text("chipMembers"),
                               card->findChild<QLabel*>(QStringLiteral("cardLabel"))->text()};
        };
        // For 358 this gives "358", "WANAJUMUIYA: 358" and "Ripoti ya WANAJUMUIYA (358)".
        const auto figure = [](qint64 n) {
            const QString s = QString::number(n);
            return QStringList{s, QStringLiteral("WANAJUMUIYA: ") + s, QStringLiteral("Ripoti ya WANAJUMUIYA (") + s + QLatin1Char(')')};
        };
        QVERIFY(testing_support::waitUntil([&] { return shown() == figure(42); }));

        struct Step {
            const char* timer;
            qint64 figure;
        };
        // Each step has a figure not used before, so a place still showing the last one fails. The
        // final step returns to the stat card's timer after the metrics have answered: the 360
        // from the metrics must not outlast the newer 361 anywhere.
        for (const Step& step : {Step{"sadakaTimer", 358}, Step{"sadakaTimer", 359}, Step{"metricsTimer", 360},
                                 Step{"sadakaTimer", 361}}) {
            members = step.figure;
            // The count of requests so far is taken just before the tick, as opening the dashboard
            // and earlier steps have already asked.
            const int asked = d.w.servers.primary.countTo("fetch_members.php");
            d.w.tick(step.timer);
            QVERIFY(d.w.servers.primary.waitForRequestsTo("fetch_members.php", asked + 1));
            const bool one = testing_support::waitUntil([&] { return shown() == figure(step.figure); });
            QVERIFY2(one, qPrintable(QStringLiteral("%1 tick, %2 asked: %3").arg(QLatin1String(step.timer)).arg(step.figure)
                                         .arg(shown().join(QStringLiteral(" | ")))));
        }
    }

    // Shows the time before the settings arrive, so it does without OpenedDashboard, which waits
    // for them. The delay of 300 ms leaves room to see the card under the defaults before the
    // server's answer hides it.
    void switchTakesEffectWhenTheSettingsArrive()
    {
        EveryScreenBuilt screens;
        DashboardWindow w;
        SystemSettings off;
        off.enable_registration = false;
        serveDashboard(w.servers.primary, off);
        // Takes the place of the immediate answer that serveDashboard has just set for the same
        // request.
        w.servers.primary.route("get_system_settings.php", FakeReply::json(Json{{"success", true}, {"data", off.toJson()}}).after(300));
        DashboardPage* page = w.open(userWith("user", "registration"));
        auto* card = page->findChild<QAbstractButton*>(QStringLiteral("quickRegistrationPage"));
        // The built-in defaults switch every feature on until the server's settings arrive.
        QVERIFY(card->isVisible());
        QVERIFY(testing_support::waitUntil([&] { return !card->isVisible(); }));
    }

    // Works on the real table, with no EveryScreenBuilt in place, so isBuilt tells of the screens
    // that actually exist in the program.
    void realTableOpensTheScreensThatExist()
    {
        // Every entry of the table has its drawer or grid place and the rows are in one order.
        const QList<ScreenEntry>& table = screenCatalogue();
        QCOMPARE(table.size(), 28);
        // A quickPosition of 0 means the screen has no card, so only the other values are
        // gathered.
        QList<int> quick;
        for (const ScreenEntry& e : table)
            if (e.quickPosition)
                quick << e.quickPosition;
        std::sort(quick.begin(), quick.end());
        QList<int> expected;
        for (int i = 1; i <= 19; ++i)
            expected << i;
        // Comparing the sorted positions with 1 to 19 finds gaps and duplicates alike: two entries
        // at 7 and none at 8 would give 7, 7, 9. The 19 matches the number of cards the
        // administrator sees in drawerAndGridPerUser_data, so a new card changes both places.
        QCOMPARE(quick, expected);
        QVERIFY(findScreenEntry(QStringLiteral("ServerSyncPage"))->isBuilt());
        QVERIFY(findScreenEntry(QStringLiteral("RegistrationPage"))->isBuilt());
        QVERIFY(findScreenEntry(QStringLiteral("ReportsPage"))->isBuilt());
    }
};
KELMO_TEST(TestDashboardNavigation)

#include "tst_dashboard_navigation.moc"

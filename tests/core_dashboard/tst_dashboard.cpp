// The dashboard: how it reads its numbers, what it shows, its pending-queue button, theme
// switch, sign-out and entries.
#include "app/screen_catalogue.h"
#include "dashboard_fixture.h"

#include "support/test_registry.h"

#include <QProgressBar>
#include <QSignalSpy>

using testing_support::runTask;
using testing_support::waitUntil;

// Checks the dashboard's rules as plain functions on fixed input, with no window or server.
// TestDashboard below then shows the same rules at work through labels and requests.
class TestDashboardRules : public QObject {
    Q_OBJECT
private slots:
    // The rows pin the order of the lookup: a list at the top, under data or under flat_data gives
    // its length, and only then are the count keys read. A count must be a whole number, as a
    // number or as text.
    void countFromReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("count"); // -1: none
        QTest::newRow("top-level list") << 200 << "[1,2,3]" << 3;
        QTest::newRow("data list") << 200 << R"({"data":[1,2]})" << 2;
        QTest::newRow("flat_data list") << 200 << R"({"flat_data":[1]})" << 1;
        // A data value that is no list does not end the search; flat_data is still tried and gives
        // 2.
        QTest::newRow("data not a list, flat_data is") << 200 << R"({"data":"x","flat_data":[1,2]})" << 2;
        // An empty data list is still a list, so the answer is 0 and the 99 is not read.
        QTest::newRow("data list before count") << 200 << R"({"data":[],"count":99})" << 0;
        QTest::newRow("count_rows as text") << 200 << R"({"count_rows":"15"})" << 15;
        QTest::newRow("count_flat_assets") << 200 << R"({"count_flat_assets":4})" << 4;
        QTest::newRow("count") << 200 << R"({"count":12})" << 12;
        QTest::newRow("count_total") << 200 << R"({"count_total":"30"})" << 30;
        // A null key counts as absent, so the search goes on to count_total. The "abc" row below
        // differs: a value that is present but unusable ends the search with no count.
        QTest::newRow("null count gives way") << 200 << R"({"count":null,"count_total":8})" << 8;
        // The body names count first, yet count_rows wins with 6: the order is that of the lookup,
        // not of the reply.
        QTest::newRow("count_rows before count") << 200 << R"({"count":5,"count_rows":6})" << 6;
        // 12.0 is refused both as text and as a real number, although its value is whole.
        QTest::newRow("count as text 12.0") << 200 << R"({"count":"12.0"})" << -1;
        QTest::newRow("count as real 12.0") << 200 << R"({"count":12.0})" << -1;
        QTest::newRow("count 12.5") << 200 << R"({"count":12.5})" << -1;
        QTest::newRow("first key decides") << 200 << R"({"count":"abc","count_total":8})" << -1;
        QTest::newRow("count true") << 200 << R"({"count":true})" << -1;
        // The body alone would give 5; the status rules it out.
        QTest::newRow("status 500") << 500 << R"({"count":5})" << -1;
        QTest::newRow("not JSON") << 200 << "<html>" << -1;
        QTest::newRow("empty object") << 200 << "{}" << -1;
        QTest::newRow("JSON text") << 200 << R"("5")" << -1;
    }
    void countFromReply()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, count);
        const auto n = dashboard_rules::countFromReply(status, body);
        // -1 stands for "no count" in the table, which works because no row expects a real count
        // of -1.
        QCOMPARE(n.has_value() ? int(*n) : -1, count);
    }

    // The rows are judged against 1 May 2024. A time with a zone designator is moved to UTC before
    // its date is taken; one without is taken as written.
    void createdToday_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<bool>("today");
        QTest::newRow("date and time with a blank") << "2024-05-01 10:20:30" << true;
        QTest::newRow("with T") << "2024-05-01T23:59:59" << true;
        QTest::newRow("blanks around") << "  2024-05-01 00:00:00 " << true;
        QTest::newRow("fraction of a second") << "2024-05-01 10:20:30.123" << true;
        QTest::newRow("date only") << "2024-05-01" << true;
        QTest::newRow("day before") << "2024-04-30 23:59:59" << false;
        QTest::newRow("day after") << "2024-05-02 00:00:00" << false;
        QTest::newRow("UTC designator, same day") << "2024-05-01T12:00:00Z" << true;
        // 01:00 at +03:00 is 22:00 UTC on 30 April, so the row is not of the day although its text
        // begins with that date.
        QTest::newRow("offset moves it to the day before in UTC") << "2024-05-01T01:00:00+03:00" << false;
        // 22:00 at -03:00 is 01:00 UTC on 2 May, past the day in the other direction.
        QTest::newRow("offset moves it to the day after in UTC") << "2024-05-01T22:00:00-03:00" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("not a date") << "jana" << false;
        QTest::newRow("day first") << "01-05-2024 10:20:30" << false;
    }
    void createdToday()
    {
        QFETCH(QString, createdAt);
        QFETCH(bool, today);
        // The day is passed in, so the outcome does not depend on the clock of the machine.
        QCOMPARE(dashboard_rules::isCreatedOn(json::str(createdAt), QDate(2024, 5, 1)), today);
    }

    void offeringsText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // 2345678 divided by a million is 2.345678, shown with one decimal as 2.3M.
        QTest::newRow("millions") << 2345678.0 << "2.3M";
        QTest::newRow("one million") << 1000000.0 << "1.0M";
        // The unit is chosen before rounding: 999999 is below a million, so it is divided by 1000,
        // and 999.999 rounds to 1000.0k.
        QTest::newRow("just under a million") << 999999.0 << "1000.0k";
        QTest::newRow("thousands") << 1500.0 << "1.5k";
        QTest::newRow("one thousand") << 1000.0 << "1.0k";
        // Below a thousand the fraction is cut off, not rounded: 999.9 gives 999, not 1000.
        QTest::newRow("under a thousand keeps the whole part") << 999.9 << "999";
        // The limits are compared with the signed value, so a negative total is below a thousand
        // however large it is, and is written out in full.
        QTest::newRow("negative") << -2500.0 << "-2500";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void offeringsText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(dashboard_rules::offeringsText(value), text);
    }

    void offeringsFromBody_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text"); // "<none>": the previous text stays
        QTest::newRow("number") << R"({"jumla_kiasi":2345678})" << "2.3M";
        QTest::newRow("numeric text") << R"({"jumla_kiasi":"1500.50"})" << "1.5k";
        // A value that is present but no number gives 0, whereas null or an absent key gives
        // nothing.
        QTest::newRow("text that is no number") << R"({"jumla_kiasi":"elfu moja"})" << "0";
        QTest::newRow("null") << R"({"jumla_kiasi":null})" << "<none>";
        QTest::newRow("absent") << R"({"success":true})" << "<none>";
        QTest::newRow("a list") << R"([{"jumla_kiasi":5}])" << "<none>";
        // A total beyond the 64-bit range counts as not a number; one beyond a double is no JSON.
        QTest::newRow("below the 64-bit range") << R"({"jumla_kiasi":-1e19})" << "0";
        // The range check applies to numeric text as well as to numbers.
        QTest::newRow("text below the 64-bit range") << R"({"jumla_kiasi":"-1e300"})" << "0";
        // 1e309 is above the largest double, about 1.8e308, so the whole body fails to parse and
        // there is no total to read.
        QTest::newRow("beyond a double") << R"({"jumla_kiasi":1e309})" << "<none>";
        // This is exactly -2^63, the lowest value still in range. A double holds it without loss,
        // so all its digits come back.
        QTest::newRow("lowest 64-bit whole") << R"({"jumla_kiasi":-9223372036854775808})" << "-9223372036854775808";
    }
    void offeringsFromBody()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QCOMPARE(dashboard_rules::offeringsTextFromBody(body).value_or(QStringLiteral("<none>")), text);
    }

    void memberCardCount_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("count") << R"({"count":"42"})" << 42;
        // "12.0" is not a whole count, and as with countFromReply the first key present decides:
        // the 5 under count_total is not used.
        QTest::newRow("count not whole") << R"({"count":"12.0","count_total":5})" << 0;
        QTest::newRow("count_total") << R"({"count_total":9})" << 9;
        QTest::newRow("data list") << R"({"data":[1,2,3]})" << 3;
        QTest::newRow("top-level list") << "[1,2]" << 2;
        // Unlike countFromReply this has no "none" result, so a body with nothing usable counts as
        // 0.
        QTest::newRow("nothing usable") << R"({"total":5})" << 0;
    }
    void memberCardCount()
    {
        QFETCH(QString, body);
        QFETCH(int, count);
        QCOMPARE(dashboard_rules::memberCountFromBody(body), qint64(count));
    }
};

// Drives a real dashboard against the fake servers. Replies arrive through the event loop, so the
// tests check the loading texts right after open and wait for the later ones with waitUntil.
class TestDashboard : public QObject {
    Q_OBJECT
private slots:
    void init() { resetApplicationState(); }
    // Qt Test calls this even after a failed check has returned early from a test, so queue,
    // session and theme do not leak into whatever runs next.
    void cleanup() { resetApplicationState(); }

    void countsAskTheCandidatesInOrder()
    {
        DashboardWindow w;
        FakeServer& p = w.servers.primary;
        // The same script serves the member count and the lists of members; the query tells them
        // apart. The empty list keeps the other requests from supplying a figure.
        p.route(QStringLiteral("fetch_members.php"), [](const RecordedRequest& r) {
            if (r.query.hasQueryItem(QStringLiteral("count_only")))
                return FakeReply::json(Json{{"count", 42}});
            return FakeReply::json(Json{{"data", Json::array()}});
        });
        // "12.0" is not an acceptable count, so the national figure has to come from the next
        // candidate, which answers 5 for the level KITAIFA.
        p.route(QStringLiteral("get_mali_kitaifa.php"), FakeReply::json(Json{{"count", "12.0"}}));
        p.route(QStringLiteral("get_mali_zote.php"), [](const RecordedRequest& r) {
            if (r.query.queryItemValue(QStringLiteral("level")) == QLatin1String("KITAIFA"))
                return FakeReply::json(Json{{"count", 5}});
            // For another level the reply holds a count that is no number, so this candidate does
            // not help the sub-zone figure.
            return FakeReply::json(Json{{"count", "x"}});
        });
        // Status 500 rules out the 1 in the body. The report script is asked next, and its list of
        // three rows gives 3.
        p.route(QStringLiteral("get_mali_kanda.php"), FakeReply::json(Json{{"count", 1}}, 500));
        p.route(QStringLiteral("get_mali_kanda_report.php"), FakeReply::json(Json{{"data", Json::array({1, 2, 3})}}));
        // No candidate for the sub-zone gives a usable count, so all four are tried and the chip
        // ends at "-".
        p.route(QStringLiteral("get_mali_kanda_ndogo.php"), FakeReply::text("<html>"));
        p.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json{{"count_rows", "7"}}));

        w.open();
        // No event has been processed since open, so no reply can have arrived and the chips still
        // show their dots.
        QCOMPARE(w.text("chipMembers"), QStringLiteral("WANAJUMUIYA: ..."));
        QCOMPARE(w.text("chipNationalAssets"), QStringLiteral("MALI TAIFA: ..."));
        // Branch assets are asked for last, as the list of requests below shows, so once this chip
        // has a figure the other asset chips have theirs.
        QVERIFY(waitUntil([&] { return !w.text("chipBranchAssets").endsWith(QLatin1String("...")); }));
        QCOMPARE(w.text("chipMembers"), QStringLiteral("WANAJUMUIYA: 42"));
        QCOMPARE(w.text("chipNationalAssets"), QStringLiteral("MALI TAIFA: 5"));
        QCOMPARE(w.text("chipZoneAssets"), QStringLiteral("MALI KANDA: 3"));
        QCOMPARE(w.text("chipSubZoneAssets"), QStringLiteral("MALI KANDA NDOGO: -"));
        QCOMPARE(w.text("chipBranchAssets"), QStringLiteral("MALI TAWI: 7"));

        // The raw query is kept so that the encoding is compared too: the blank in the level must
        // go out as %20.
        QStringList asked;
        for (const RecordedRequest& r : p.requests())
            if (r.script.startsWith(QLatin1String("get_mali_")))
                asked << r.script + QLatin1Char('?') + r.rawQuery;
        // The candidates are asked one after another, and a level stops at its first usable count:
        // two requests for the nation, two for the zone, four for the sub-zone and one for the
        // branch, nine in all.
        QCOMPARE(asked, (QStringList{
                            "get_mali_kitaifa.php?count_only=1",
                            "get_mali_zote.php?level=KITAIFA&count_only=1",
                            "get_mali_kanda.php?count_only=1",
                            "get_mali_kanda_report.php?count_only=1",
                            "get_mali_kanda_ndogo.php?count_only=1",
                            "get_mali_kanda_ndogo_report.php?count_only=1",
                            "get_mali_zote.php?level=KANDA%20NDOGO&count_only=1",
                            "get_mali_kanda_ndogo.php?limit=1",
                            "get_mali_tawi.php?count_only=1",
                        }));
        // A primary failure is asked again of the secondary server under its api folder.
        const auto fallback = w.servers.secondary.requestsTo(QStringLiteral("get_mali_kanda.php"));
        // The one primary request that failed was repeated once at the secondary before the next
        // candidate was tried.
        QCOMPARE(fallback.size(), 1);
        QCOMPARE(fallback.first().path, QStringLiteral("/kdt/new/api/get_mali_kanda.php"));

        // The next tick: the member count keeps its value when no count comes, the asset
        // counts take the new result.
        p.clearRoutes();
        // Only the branch script has a route again. Its count changes from 7 to 8, so the wait
        // below cannot be satisfied by the old figure.
        p.route(QStringLiteral("get_mali_tawi.php"), FakeReply::json(Json{{"count", 8}}));
        const int before = p.requests().size();
        w.tick("metricsTimer");
        QVERIFY(waitUntil([&] { return w.text("chipBranchAssets") == QLatin1String("MALI TAWI: 8"); }));
        QVERIFY(p.requests().size() > before);
        QCOMPARE(w.text("chipMembers"), QStringLiteral("WANAJUMUIYA: 42"));
        // The national chip drops its earlier 5 for "-", while the member chip above keeps its 42.
        QCOMPARE(w.text("chipNationalAssets"), QStringLiteral("MALI TAIFA: -"));
    }

    void bothServersDown()
    {
        DashboardWindow w;
        // The wildcard route drops every connection on both servers, so neither the first try nor
        // the repeat at the secondary gets an answer.
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary})
            s->route(QStringLiteral("*"), FakeReply::drop());
        w.open();
        QCOMPARE(w.text("todayRegistrationsText"), QStringLiteral("Inapakia idadi ya leo..."));
        QCOMPARE(w.text("offeringsStatCardValue"), QStringLiteral("..."));
        // The chips, the two cards and today's text are loaded separately and may finish in any
        // order, so the wait covers one sign of each.
        QVERIFY(waitUntil([&] { return !w.text("chipBranchAssets").endsWith(QLatin1String("..."))
                                       && w.text("offeringsStatCardValue") != QLatin1String("...")
                                       && w.text("membersStatCardValue") != QLatin1String("...")
                                       && !w.text("todayRegistrationsText").startsWith(QLatin1String("Inapakia")); }));
        // When nothing can be loaded, the cards, the member chip and today's text fall back to 0,
        // while the asset chips show "-".
        QCOMPARE(w.text("offeringsStatCardValue"), QStringLiteral("0"));
        QCOMPARE(w.text("membersStatCardValue"), QStringLiteral("0"));
        QCOMPARE(w.text("chipMembers"), QStringLiteral("WANAJUMUIYA: 0"));
        for (const char* chip : {"chipNationalAssets", "chipZoneAssets", "chipSubZoneAssets", "chipBranchAssets"})
            QVERIFY2(w.text(chip).endsWith(QLatin1String(": -")), chip);
        QCOMPARE(w.text("todayRegistrationsText"), QStringLiteral("0 WANAJUMUIYA wamesajiliwa leo"));
        // Failed loads show in the labels alone; no message is raised for them.
        QVERIFY(w.messages.isEmpty());
    }

    void todayCountsOnlyRowsCreatedToday_data()
    {
        QTest::addColumn<bool>("underData");
        QTest::newRow("rows under data") << true;
        QTest::newRow("rows as a top-level list") << false;
    }
    void todayCountsOnlyRowsCreatedToday()
    {
        QFETCH(bool, underData);
        // Fixed before the page opens, because today's rows are fetched and judged at opening. The
        // reset in cleanup releases the date again.
        DashboardPage::setTodayForTesting(QDate(2024, 5, 1));
        DashboardWindow w;
        // Only ids 1 and 2 carry the fixed day. The others are a day early, empty, not a date or
        // without the field; the last is a bare string with the right date, which must be skipped
        // because it is not an object.
        Json rows = Json::array({Json{{"id", 1}, {"created_at", "2024-05-01 10:20:30"}},
                                 Json{{"id", 2}, {"created_at", "2024-05-01T08:00:00"}},
                                 Json{{"id", 3}, {"created_at", "2024-04-30 10:00:00"}},
                                 Json{{"id", 4}, {"created_at", ""}},
                                 Json{{"id", 5}, {"created_at", "kesho"}},
                                 Json{{"id", 6}},
                                 Json("2024-05-01 10:20:30")});
        const Json body = underData ? Json{{"success", true}, {"data", rows}} : rows;
        w.servers.primary.route(QStringLiteral("fetch_members.php"), [body](const RecordedRequest& r) {
            // The limit of 2000 marks the request for today's rows; the other member requests get
            // a plain count of 7, so a mix-up of the two would show.
            if (r.query.queryItemValue(QStringLiteral("limit")) == QLatin1String("2000"))
                return FakeReply::json(body);
            return FakeReply::json(Json{{"count", 7}});
        });
        w.open();
        QVERIFY(waitUntil([&] { return w.text("todayRegistrationsText") == QLatin1String("2 WANAJUMUIYA wamesajiliwa leo"); }));
        // Fetched only at opening: the timers do not ask again.
        w.tick("metricsTimer");
        w.tick("pendingTimer");
        // There is nothing visible to wait for when no request is expected, so the event loop runs
        // for a moment to let a wrong one arrive.
        QTest::qWait(100);
        int listRequests = 0;
        for (const RecordedRequest& r : w.servers.primary.requestsTo(QStringLiteral("fetch_members.php")))
            listRequests += r.query.queryItemValue(QStringLiteral("limit")) == QLatin1String("2000");
        // Each comparison in the loop adds 1 or 0, so this is the number of row requests, not of
        // all member requests.
        QCOMPARE(listRequests, 1);
    }

    void offeringsAndMemberCards()
    {
        DashboardWindow w;
        // The route reads this variable by reference at each request, so assigning a new total
        // changes the next reply without setting another route.
        double total = 2345678;
        w.servers.primary.route(QStringLiteral("pata_jumla_sadaka.php"),
                                [&total](const RecordedRequest&) { return FakeReply::json(Json{{"jumla_kiasi", total}}); });
        w.servers.primary.route(QStringLiteral("fetch_members.php"), FakeReply::json(Json{{"count", "42"}}));
        w.open();
        QVERIFY(waitUntil([&] { return w.text("offeringsStatCardValue") == QLatin1String("2.3M"); }));
        QVERIFY(waitUntil([&] { return w.text("membersStatCardValue") == QLatin1String("42"); }));

        total = 1500;
        // The timer is fired by hand. 1500 is shown as 1.5k, which differs from 2.3M, so the wait
        // ends only on the new reply.
        w.tick("sadakaTimer");
        QVERIFY(waitUntil([&] { return w.text("offeringsStatCardValue") == QLatin1String("1.5k"); }));
        // A failing refresh keeps the last total.
        w.servers.primary.route(QStringLiteral("pata_jumla_sadaka.php"), FakeReply::json(Json{{"success", false}}, 500));
        // Requests already at the secondary are counted first. After the 500 from the primary the
        // request is repeated there, so one more than this number shows that the refresh has gone
        // through both servers.
        const int asked = w.servers.secondary.countTo(QStringLiteral("pata_jumla_sadaka.php"));
        w.tick("sadakaTimer");
        QVERIFY(w.servers.secondary.waitForRequestsTo(QStringLiteral("pata_jumla_sadaka.php"), asked + 1));
        // The expected outcome is that nothing changes, so there is no text to wait for; the pause
        // lets the last reply be handled before the check.
        QTest::qWait(50);
        QCOMPARE(w.text("offeringsStatCardValue"), QStringLiteral("1.5k"));
    }

    // The members card and the members chip show one figure, whatever else the count reply
    // carries (a page of rows beside the count, a count under another key).
    void memberCardAndChipShowOneFigure_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("figure");
        // Here the count must win over the three rows. countFromReply would take the list first
        // and give 3, so neither the card nor the chip can use that order for members.
        QTest::newRow("a count and a page of rows") << R"({"success":true,"count":2968,"data":[{"id":1},{"id":2},{"id":3}]})" << "2968";
        QTest::newRow("count_total and rows") << R"({"count_total":"2968","data":[{"id":1}]})" << "2968";
        // With no count key the length of the list is used, so both show 2.
        QTest::newRow("rows only") << R"({"data":[{"id":1},{"id":2}]})" << "2";
    }
    void memberCardAndChipShowOneFigure()
    {
        QFETCH(QString, body);
        QFETCH(QString, figure);
        DashboardWindow w;
        w.servers.primary.route(QStringLiteral("fetch_members.php"), [body](const RecordedRequest& r) {
            // Only the count request gets the body under test. Other member requests get an empty
            // list, so their rows cannot be mistaken for the figure.
            if (r.query.hasQueryItem(QStringLiteral("count_only")))
                return FakeReply::json(Json::parse(body.toStdString()));
            return FakeReply::json(Json{{"data", Json::array()}});
        });
        w.open();
        // Card and chip are filled separately, so both have to leave their dots before they can be
        // compared.
        QVERIFY(waitUntil([&] { return !w.text("chipMembers").endsWith(QLatin1String("..."))
                                       && w.text("membersStatCardValue") != QLatin1String("..."); }));
        QCOMPARE(w.text("membersStatCardValue"), figure);
        QCOMPARE(w.text("chipMembers"), QStringLiteral("WANAJUMUIYA: ") + figure);
    }

    void pendingButton()
    {
        DashboardWindow w;
        const QString endpoint = w.servers.primary.url(QStringLiteral("register_member.php"));
        // The entries are queued before the dashboard opens, so its first reading of the queue
        // already gives 2.
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"firstname", "Neema"}}, endpoint, QStringLiteral("registration")));
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"firstname", "Baraka"}}, endpoint, QStringLiteral("registration")));
        // The server accepts one of the two queued names and refuses the other, so a replay sends
        // exactly one entry and keeps the second for the next press.
        w.servers.primary.route(QStringLiteral("register_member.php"), [](const RecordedRequest& r) {
            const bool ok = json::text(json::field(r.json(), "firstname")) == QLatin1String("Neema");
            return FakeReply::json(Json{{"success", ok}});
        });
        w.open();
        auto* button = w.find<QToolButton>("pendingButton");
        QVERIFY(waitUntil([&] { return button->text() == QLatin1String("Pending: 2"); }));

        // One of the two is accepted.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.last().text, QStringLiteral("Sync imefanyika: taarifa 1 zimetumwa."));
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Success);
        // Checked without waiting: the button must already show the new number when the message
        // appears.
        QCOMPARE(button->text(), QStringLiteral("Pending: 1"));

        // Nothing more goes through.
        QTest::mouseClick(button, Qt::LeftButton);
        // The remaining entry is refused again. Nothing was sent, so the message changes to a
        // warning and the entry stays queued.
        QVERIFY(w.waitForMessages(2));
        QCOMPARE(w.messages.last().text, QStringLiteral("Hakuna taarifa mpya zilizotumwa sasa."));
        QCOMPARE(w.messages.last().kind, SnackBar::Kind::Warning);

        // A new entry shows at the next tick.
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"firstname", "Rehema"}}, endpoint, QStringLiteral("registration")));
        // Adding to the queue does not change the button by itself. It still shows 1 until the
        // timer reads the queue again and finds the refused entry and the new one.
        QCOMPARE(button->text(), QStringLiteral("Pending: 1"));
        w.tick("pendingTimer");
        QVERIFY(waitUntil([&] { return button->text() == QLatin1String("Pending: 2"); }));
    }

    // A press whose replay sets an entry aside (the primary read it and dropped the connection)
    // says no "nothing sent" over the window's notice naming it; the entry stays pending and a
    // second press posts it no more.
    void pendingButtonLeavesEntriesToCheckToTheNotice()
    {
        DashboardWindow w;
        const QString endpoint = w.servers.primary.url(QStringLiteral("register_member.php"));
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"firstname", "Neema"}}, endpoint, QStringLiteral("registration")));
        // The request is received and recorded before the connection drops, so the sender cannot
        // know whether the entry was taken.
        w.servers.primary.route(QStringLiteral("register_member.php"), FakeReply::drop());
        w.open();
        auto* button = w.find<QToolButton>("pendingButton");
        QVERIFY(waitUntil([&] { return button->text() == QLatin1String("Pending: 1"); }));
        // The spy is connected before the press, so a replay that ends quickly is not missed.
        QSignalSpy finished(&OfflineSyncService::instance(), &OfflineSyncService::replayFinished);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return finished.size() == 1; }));
        // The signal may come while the service still counts as replaying, so the test also waits
        // for it to be idle before reading its state.
        QVERIFY(waitUntil([&] { return !OfflineSyncService::instance().isReplaying(); }));
        // One post only: an entry whose answer was lost is not tried again within the same replay.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("register_member.php")), 1);
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.isEmpty() ? QString() : w.messages.last().text));
        // Taking the notice also empties it, so it names the entry once. The entry itself stays in
        // the queue, as the button shows.
        QCOMPARE(OfflineSyncService::instance().takeMayHaveArrivedNotice().size(), 1);
        QCOMPARE(button->text(), QStringLiteral("Pending: 1"));
        // A second press asks first; left unsent, nothing is posted, and there is nothing new
        // to send.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return w.navigator->topOverlay() != nullptr; }));
        QTest::mouseClick(w.navigator->topOverlay()->findChild<QPushButton*>(QStringLiteral("resendSetAsideNo")), Qt::LeftButton);
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.last().text, QStringLiteral("Hakuna taarifa mpya zilizotumwa sasa."));
        // Still 1, the post from the first press: declining sends the set-aside entry to no one.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("register_member.php")), 1);
    }

    // A press while an entry is set aside asks whether it goes again: only "Tuma tena" (by the
    // mouse or Enter on the focused button) posts it, once; "Usitume", Escape or Enter on
    // "Usitume" leave it queued and set aside. The other entries go either way.
    void pendingButtonAsksBeforeSendingSetAsideAgain_data()
    {
        QTest::addColumn<QString>("answer"); // how the dialog is answered
        QTest::addColumn<bool>("resent");
        QTest::addColumn<bool>("dropAgain"); // the primary drops the connection once more
        QTest::newRow("Usitume pressed") << "click no" << false << false;
        QTest::newRow("Escape") << "escape" << false << false;
        QTest::newRow("Enter on Usitume after Tab and back") << "tab back enter" << false << false;
        QTest::newRow("Tuma tena pressed") << "click yes" << true << false;
        QTest::newRow("Enter on Tuma tena after Tab") << "tab enter" << true << false;
        QTest::newRow("Tuma tena, no whole answer again") << "click yes" << true << true;
    }
    void pendingButtonAsksBeforeSendingSetAsideAgain()
    {
        QFETCH(QString, answer);
        QFETCH(bool, resent);
        QFETCH(bool, dropAgain);
        DashboardWindow w;
        OfflineSyncService& queue = OfflineSyncService::instance();
        // The queue is one shared object that outlives the tests, and a notice left from before
        // would add to the one counted below.
        queue.takeMayHaveArrivedNotice(); // what the cases before left untaken
        const QString script = QStringLiteral("register_member.php");
        const QString endpoint = w.servers.primary.url(script);
        // Neema's replay gets no whole answer: she is set aside.
        runTask(queue.enqueueJsonPost(Json{{"firstname", "Neema"}}, endpoint, QStringLiteral("registration")));
        w.servers.primary.route(script, FakeReply::drop());
        // This replay runs before the dashboard exists, so the first entry is already set aside
        // when the page opens. The second is queued afterwards and has not been tried yet.
        runTask(queue.syncPending());
        const QStringList aside = queue.takeMayHaveArrivedNotice();
        QCOMPARE(aside.size(), 1);
        runTask(queue.enqueueJsonPost(Json{{"firstname", "Baraka"}}, endpoint, QStringLiteral("registration")));
        // From here the server accepts everything, except that with dropAgain the set-aside entry
        // loses its answer a second time.
        w.servers.primary.route(script, [dropAgain](const RecordedRequest& r) {
            if (dropAgain && json::text(json::field(r.json(), "firstname")) == QLatin1String("Neema"))
                return FakeReply::drop();
            return FakeReply::json(Json{{"success", true}});
        });
        // Counts the posts for one name from the server's own record, so dropped requests are
        // included.
        auto postsOf = [&w, &script](const char* name) {
            const QList<RecordedRequest> sent = w.servers.primary.requestsTo(script);
            return std::count_if(sent.begin(), sent.end(), [name](const RecordedRequest& r) {
                return json::text(json::field(r.json(), "firstname")) == QLatin1String(name);
            });
        };
        // The dropped first try counts as one. That is why the checks further down expect 2 after
        // a resend and 1 without.
        QCOMPARE(postsOf("Neema"), 1);

        w.open();
        // Focus and key presses work only in an active window, and the answers by keyboard depend
        // on both.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto* button = w.find<QToolButton>("pendingButton");
        QVERIFY(waitUntil([&] { return button->text() == QLatin1String("Pending: 2"); }));
        // Connected after the replay above has ended, so its size counts only what the button
        // starts.
        QSignalSpy finished(&queue, &OfflineSyncService::replayFinished);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return w.navigator->topOverlay() != nullptr; }));
        QWidget* dialog = w.navigator->topOverlay();
        QCOMPARE(dialog->objectName(), QStringLiteral("resendSetAsideDialog"));
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
        auto* text = dialog->findChild<QLabel*>(QStringLiteral("dialogText"));
        QVERIFY(title && text);
        QCOMPARE(title->text(), QStringLiteral("Taarifa zinazoweza kuwa zimefika"));
        QCOMPARE(text->text(), QStringLiteral("Taarifa 1 zilizohifadhiwa huenda tayari zimefika kwenye server bila jibu kamili: %1. "
                                              "Hakiki kwenye server kwanza; ukizituma tena na zilikuwa zimefika, zitarudiwa.")
                                   .arg(aside.first()));
        // Plain text, because the label includes text taken from queued entries, which must not be
        // read as markup.
        QCOMPARE(text->textFormat(), Qt::PlainText);
        // Nothing goes while the question is open.
        QCOMPARE(finished.size(), 0);
        auto* no = dialog->findChild<QPushButton*>(QStringLiteral("resendSetAsideNo"));
        auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("resendSetAsideYes"));
        QVERIFY(no && yes);
        QCOMPARE(no->text(), QStringLiteral("Usitume"));
        QCOMPARE(yes->text(), QStringLiteral("Tuma tena"));
        // The button that sends nothing has the focus at first, so pressing Enter without looking
        // cannot post the entry twice.
        QCOMPARE(QApplication::focusWidget(), no);
        if (answer == QLatin1String("click no")) {
            QTest::mouseClick(no, Qt::LeftButton);
        } else if (answer == QLatin1String("click yes")) {
            QTest::mouseClick(yes, Qt::LeftButton);
        } else if (answer == QLatin1String("escape")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            // Tab moves from "Usitume" to "Tuma tena". The focus is checked at each step, so Enter
            // is known to reach the button that the row is about.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), yes);
            if (answer == QLatin1String("tab back enter")) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
                QCOMPARE(QApplication::focusWidget(), no);
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        // A replay runs whatever the answer is, because the second entry goes either way; so the
        // same wait serves all the rows.
        QVERIFY(waitUntil([&] { return finished.size() == 1 && !queue.isReplaying(); }));
        QVERIFY(waitUntil([&] { return w.navigator->topOverlay() == nullptr; }));
        QCOMPARE(postsOf("Baraka"), 1);
        QCOMPARE(postsOf("Neema"), resent ? 2 : 1);
        // The entry remains set aside if it was not sent again, or if its second answer was lost
        // as well.
        const bool stillAside = !resent || dropAgain;
        // The first notice was already taken above, so a new one is expected only after another
        // lost answer, and it must name the same entry.
        QCOMPARE(queue.takeMayHaveArrivedNotice(), dropAgain ? aside : QStringList());
        // With a second lost answer the notice stands in for the message, so none is waited for in
        // that row.
        if (!dropAgain) {
            QVERIFY(w.waitForMessages(1));
            // The number includes the second entry, which always goes: 2 when the set-aside one
            // was accepted too, otherwise 1.
            QCOMPARE(w.messages.last().text, QStringLiteral("Sync imefanyika: taarifa %1 zimetumwa.").arg(resent ? 2 : 1));
        }
        QVERIFY(waitUntil([&] { return button->text() == (stillAside ? QLatin1String("Pending: 1") : QLatin1String("Pending: 0")); }));

        // The next press asks again while Neema is still set aside, and posts nothing unasked.
        const qsizetype shown = w.messages.size();
        QTest::mouseClick(button, Qt::LeftButton);
        // Once nothing is set aside the press asks no question, so there is no dialog to close.
        if (stillAside) {
            QVERIFY(waitUntil([&] { return w.navigator->topOverlay() != nullptr; }));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QVERIFY(w.waitForMessages(int(shown) + 1));
        QCOMPARE(w.messages.last().text, QStringLiteral("Hakuna taarifa mpya zilizotumwa sasa."));
        // The same numbers as before the press: with the question declined or not asked, neither
        // entry is posted again.
        QCOMPARE(postsOf("Neema"), resent ? 2 : 1);
        QCOMPARE(postsOf("Baraka"), 1);
    }

    void pendingButtonWhileAnotherReplayRuns()
    {
        DashboardWindow w;
        const QString endpoint = w.servers.primary.url(QStringLiteral("register_member.php"));
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"firstname", "Neema"}}, endpoint, QStringLiteral("registration")));
        // The reply is held back for 600 ms, which keeps the first replay running while the button
        // is pressed.
        w.servers.primary.route(QStringLiteral("register_member.php"), FakeReply::json(Json{{"success", true}}).after(600));
        w.open();
        auto* button = w.find<QToolButton>("pendingButton");
        QVERIFY(waitUntil([&] { return button->text() == QLatin1String("Pending: 1"); }));
        // The start-up replay is still running when the button is pressed.
        bool done = false;
        // The flag is passed as a parameter because a coroutine copies its parameters into its own
        // frame. A capture would live in the temporary lambda, which is gone once this statement
        // ends, before the coroutine resumes.
        [](bool* flag) -> QCoro::Task<void> {
            co_await OfflineSyncService::instance().syncPending();
            *flag = true;
        }(&done);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(w.waitForMessages(1));
        // A press during another replay sends nothing of its own and says so at once, without
        // waiting for the slow reply.
        QCOMPARE(w.messages.last().text, QStringLiteral("Hakuna taarifa mpya zilizotumwa sasa."));
        // The coroutine writes to the local flag when it finishes, so the test must not return
        // before that.
        QVERIFY(waitUntil([&] { return done; }));
    }

    // The greeting uses the first word of the name, so "Asha Ali Mussa" gives "Asha"; a user
    // record without a name is greeted as "User".
    void welcomeAndName_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("greeting");
        QTest::addColumn<QString>("overlay");
        QTest::newRow("first name") << QByteArray(R"({"id":7,"name":"Asha Ali Mussa"})") << "Karibu, Asha" << "Karibu, Asha! 👋";
        QTest::newRow("no name") << QByteArray(R"({"id":7})") << "Karibu, User" << "Karibu, User! 👋";
        QTest::newRow("one word") << QByteArray(R"({"name":"Juma"})") << "Karibu, Juma" << "Karibu, Juma! 👋";
    }
    void welcomeAndName()
    {
        QFETCH(QByteArray, user);
        QFETCH(QString, greeting);
        QFETCH(QString, overlay);
        DashboardWindow w;
        w.open(Json::parse(user.toStdString()));
        QCOMPARE(w.text("welcomeLabel"), greeting);
        QWidget* welcome = w.find<QWidget>("welcomeOverlay");
        QVERIFY(welcome && welcome->isVisible());
        // The overlay's text is read from a property instead of a child label.
        QCOMPARE(welcome->property("welcomeText").toString(), overlay);
        // Two seconds after the animation the overlay goes.
        w.tick("welcomeTimer");
        QVERIFY(!welcome->isVisible());
    }

    void settingsDecideTitleAndBanner_data()
    {
        QTest::addColumn<bool>("maintenance");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("banner");
        // The message is set although maintenance is off, which shows that the switch decides and
        // not the text.
        QTest::newRow("no maintenance") << false << "Imefungwa" << "";
        // The blanks around the message are trimmed. A message of blanks alone, as in the next
        // row, is empty after that and gives way to the built-in text.
        QTest::newRow("maintenance with a message") << true << "  Seva inaboreshwa leo.  " << "Seva inaboreshwa leo.";
        QTest::newRow("maintenance without a message") << true << "   "
                                                       << "Mfumo upo kwenye maboresho kwa muda. Tafadhali subiri.";
    }
    void settingsDecideTitleAndBanner()
    {
        QFETCH(bool, maintenance);
        QFETCH(QString, message);
        QFETCH(QString, banner);
        DashboardWindow w;
        SystemSettings settings;
        settings.app_title = QStringLiteral("KELMO Mbeya");
        settings.maintenance_mode = maintenance;
        settings.maintenance_message = message;
        settings.enable_assets = false;
        // Both servers return the same settings, so the result does not depend on which of them
        // answers.
        for (FakeServer* s : {&w.servers.primary, &w.servers.secondary}) {
            s->route(QStringLiteral("get_system_settings.php"), FakeReply::json(Json{{"success", true}, {"data", settings.toJson()}}));
            s->route(QStringLiteral("set_system_settings.php"), FakeReply::json(Json{{"success", true}}));
        }
        runTask(SystemSettingsService::save(settings));
        w.open();
        // The title comes from the settings, so once it shows they have been applied and the
        // checks below need no wait of their own.
        QVERIFY(waitUntil([&] { return w.text("appBarTitle") == QLatin1String("KELMO Mbeya"); }));
        QVERIFY(!w.find<QProgressBar>("settingsProgress")->isVisible());
        auto* bannerLabel = w.find<QLabel>("maintenanceBanner");
        QCOMPARE(bannerLabel->isVisible(), maintenance);
        if (maintenance)
            QCOMPARE(bannerLabel->text(), banner);
        // The asset chips follow the asset switch; the member chip always shows.
        QVERIFY(w.find<QLabel>("chipMembers")->isVisible());
        // enable_assets was set to false above, which hides this chip whether maintenance is on or
        // off.
        QVERIFY(!w.find<QLabel>("chipNationalAssets")->isVisible());
    }

    void themeSwitch()
    {
        DashboardWindow w;
        w.open();
        auto* button = w.find<QToolButton>("themeButton");
        // The tooltip names the mode that a press would switch to, not the current one: in the
        // light theme it reads "Dark Mode".
        QCOMPARE(button->toolTip(), QStringLiteral("Dark Mode"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(ThemeProvider::instance().isDark());
        QCOMPARE(button->toolTip(), QStringLiteral("Light Mode"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!ThemeProvider::instance().isDark());
        QCOMPARE(button->toolTip(), QStringLiteral("Dark Mode"));
    }

    void signOutReturnsToTheSignInScreen()
    {
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"), demoUser()));
        // The entry is meant to stay queued, so its endpoint is a local port instead of one of the
        // fake servers.
        runTask(OfflineSyncService::instance().enqueueJsonPost(Json{{"a", 1}}, QStringLiteral("http://127.0.0.1:1/x.php"), QStringLiteral("registration")));
        DashboardWindow w;
        // Session and inactivity control are switched on first; otherwise the checks after
        // sign-out would pass without it doing anything.
        AppSession::instance().setCurrentUser(demoUser());
        SessionInactivityController::instance().setEnabled(true);
        w.open();
        // A page is put on top and taken off again, so the sign-out starts from a dashboard that
        // has been returned to.
        w.navigator->push(new QWidget());
        w.navigator->popPage(w.navigator->currentPage());
        QTest::mouseClick(w.find<QToolButton>("signOutButton"), Qt::LeftButton);
        QVERIFY(qobject_cast<LoginPage*>(w.navigator->currentPage()));
        // One page only: the sign-in screen replaces the dashboard instead of lying on top of it,
        // so there is no way back to the page of the signed-out user.
        QCOMPARE(w.navigator->pageCount(), 1);
        QVERIFY(!AppSession::instance().currentUser());
        QVERIFY(!SessionInactivityController::instance().isEnabled());
        // The kept sign-in and the queue stay.
        QVERIFY(runTask(OfflineAuthService::tryOfflineLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"))));
        // Signing out ends the session but discards neither the offline sign-in nor unsent
        // entries; one is still pending.
        QCOMPARE(runTask(OfflineSyncService::instance().pendingCount()), 1);
    }

    void closedDashboardAsksNoFurtherCountCandidates()
    {
        DashboardWindow w;
        // The first national candidate answers without a count, so an open dashboard would go on
        // to the second one. The user signs out while that request is at the server, so the
        // answer always arrives after the dashboard closed, however slow the machine.
        bool signedOut = false;
        // The handler runs when the request reaches the server, which makes it the place to sign
        // out between a request and its reply.
        w.servers.primary.route(QStringLiteral("get_mali_kitaifa.php"), [&](const RecordedRequest&) {
            // Guards against a second click: if the script were asked again, the sign-out button
            // would already be gone.
            if (!signedOut) {
                signedOut = true;
                QTest::mouseClick(w.find<QToolButton>("signOutButton"), Qt::LeftButton);
            }
            // An empty object holds no count, so an open dashboard would move on to the next
            // candidate; the delay brings the reply in after the sign-out.
            return FakeReply::json(Json::object()).after(100);
        });
        w.open();
        QVERIFY(w.servers.primary.waitForRequestsTo(QStringLiteral("get_mali_kitaifa.php"), 1));
        QVERIFY(signedOut);
        QVERIFY(qobject_cast<LoginPage*>(w.navigator->currentPage()));
        // Well beyond the 100 ms delay, so the reply has arrived and a follow-up request would
        // have had time to show.
        QTest::qWait(500);
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("get_mali_kitaifa.php")), 1);
        // The second national candidate and the first zone candidate are both checked, so neither
        // the rest of this level nor the next level is asked for.
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("get_mali_zote.php")), 0);
        QCOMPARE(w.servers.primary.countTo(QStringLiteral("get_mali_kanda.php")), 0);
    }

    void entriesFollowRightsAndSettings()
    {
        // A table of two entries: the screen is created only when its card is pressed.
        int made = 0;
        QList<ScreenEntry> table;
        // The demo user holds members_report, so this card is expected to show. The second entry
        // needs user_mgmt, which the user lacks.
        table.append({.id = QStringLiteral("MembersReport"), .keys = {QStringLiteral("members_report")},
                      .settingsSwitch = &SystemSettings::enable_reports, .quickPosition = 1,
                      .quickLabel = {QString(), QStringLiteral("Ripoti ya Wanajumuiya")},
                      .factory = [&made](const ScreenArgs&) -> QWidget* {
                          // Counts how often the screen is built, to show that opening the
                          // dashboard alone does not build it.
                          ++made;
                          auto* p = new QWidget();
                          p->setObjectName(QStringLiteral("membersReportPage"));
                          return p;
                      }});
        table.append({.id = QStringLiteral("UserManagement"), .keys = {QStringLiteral("user_mgmt")}, .quickPosition = 2,
                      .quickLabel = {QString(), QStringLiteral("Watumiaji")},
                      .factory = [](const ScreenArgs&) -> QWidget* { return new QWidget(); }});
        // The table is shared by the whole process. The guard below puts the real one back even if
        // a check returns early, and since it is declared before the window it does so after the
        // dashboard is gone.
        installScreenCatalogue(table);
        struct Restore {
            ~Restore() { app_catalogue::install(); }
        } restore;

        DashboardWindow w;
        DashboardPage* page = w.open();
        auto* allowed = w.find<QAbstractButton>("quickMembersReport");
        auto* refused = w.find<QAbstractButton>("quickUserManagement");
        // Both cards exist as widgets; the right decides only whether they are visible.
        QVERIFY(allowed && refused);
        QVERIFY(allowed->isVisible());
        QVERIFY(!refused->isVisible());
        QCOMPARE(made, 0);
        w.tick("welcomeTimer");
        QTest::mouseClick(allowed, Qt::LeftButton);
        // One press builds the screen once and pushes it over the dashboard, which stays as the
        // first page underneath.
        QCOMPARE(made, 1);
        QCOMPARE(w.navigator->pageCount(), 2);
        QCOMPARE(w.navigator->currentPage()->objectName(), QStringLiteral("membersReportPage"));
        QCOMPARE(w.navigator->pages().first(), page);
    }

    void announcementsAreReadFromTheStore()
    {
        // Each announcement is stored as its own JSON text in a list. The first has no isRead,
        // which is read as false and written out explicitly by toJson.
        KeyValueStore::instance().setStringList(QStringLiteral("announcements"),
            {QStringLiteral(R"({"id":"1","title":"Mkutano","message":"Jumamosi","sender":"Katibu","timestamp":"2024-05-01T10:00:00.000"})"),
             QStringLiteral(R"({"id":"2","title":"Sadaka","message":"Asanteni","sender":"Mweka hazina","timestamp":"2024-05-02T09:30:00","isRead":true})")});
        DashboardWindow w;
        DashboardPage* page = w.open();
        QCOMPARE(page->announcements().size(), 2);
        QCOMPARE(page->announcements().at(1).isRead, true);
        // The whole object is compared, so the timestamp must come back with its three decimals,
        // exactly as it was stored.
        QCOMPARE(page->announcements().at(0).toJson(),
                 (Json{{"id", "1"}, {"title", "Mkutano"}, {"message", "Jumamosi"}, {"sender", "Katibu"},
                       {"timestamp", "2024-05-01T10:00:00.000"}, {"isRead", false}}));

        // One bad item leaves the list empty; the dashboard still opens.
        KeyValueStore::instance().setStringList(QStringLiteral("announcements"),
            {QStringLiteral(R"({"id":"1","title":"Mkutano","message":"Jumamosi","sender":"Katibu","timestamp":"2024-05-01T10:00:00"})"),
             QStringLiteral(R"({"id":"2","title":"Sadaka","message":"Asanteni","sender":"Mweka hazina","timestamp":"jana"})")});
        // A second dashboard is opened because the list is read when a page opens. "jana" is not a
        // timestamp, and that one item also discards the valid one before it.
        DashboardPage* second = w.open();
        QVERIFY(second->announcements().isEmpty());
    }
};

KELMO_TEST(TestDashboardRules)
KELMO_TEST(TestDashboard)
#include "tst_dashboard.moc"

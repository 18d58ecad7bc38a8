// The feedback report used as a user: nothing is fetched before "Omba Ripoti"; the two
// requests with zone and name; the fail-over over the four bases and the load failures; the
// zone selector; the name filter; the list paged by 80; the tiles of both versions; deletion by
// right; the public form link; the analysis cards and the extra-comments view.
#include "feedback_fixture.h"
#include "support/test_registry.h"
#include <QApplication>
#include <QScrollBar>
#include <QScrollArea>

using namespace feedback_testing;

namespace {
// A legacy row with the rating "Nzuri". Tests that are about names or paging need no more than an
// id and a name.
Json named(qint64 id, const QString& name, const QString& region = QStringLiteral("MBEYA"))
{
    return feedback_samples::legacyRow(id, name, region, QStringLiteral("Nzuri"));
}
} // namespace

class FeedbackPageTest : public QObject {
    Q_OBJECT

private slots:
    // The count covers requests to any address, so even an analysis fetched early would fail the
    // test. Body 0 is the state before the request; other tests meet 2 for a failed first load and
    // 3 for the report.
    void nothingIsFetchedBeforeTheRequest()
    {
        Fixture f;
        f.open();
        QTest::qWait(50);
        QCOMPARE(f.servers.primary.requests().size(), 0);
        QCOMPARE(f.bodyIndex(), 0);
        QCOMPARE(f.text(QStringLiteral("requestTitle")), QStringLiteral("Ripoti ya maoni haijapakiwa bado."));
        // The app-bar export has nothing to export yet.
        f.click(QStringLiteral("exportPdfButton"));
        QVERIFY(f.waitForMessage(QStringLiteral("Hakuna maoni ya ku-export kwa sasa.")));
        QVERIFY(f.pdfs(f.folders.downloadsPath()).isEmpty());
    }

    // Walks one page through zone, typing, submitting, clearing and back to all zones, and after
    // each step compares the last address sent. The steps build on each other: the zone chosen
    // first has to stay in the list addresses until "Zote" is chosen.
    void requestsCarryZoneAndName()
    {
        Fixture f;
        // The fixture answers with these two rows whatever the zone, so the tile counts below
        // depend on the name filter alone.
        f.rows = Json::array({named(1, QStringLiteral("Asha")), named(2, QStringLiteral("Baraka"), QStringLiteral("KATI"))});
        f.analyticsData = Json{{"summary", {{"total", 2}, {"legacyTotal", 2}}},
                               {"denomination", Json::array({Json{{"label", "KUSINI KATI"}}, Json{{"label", "MBEYA"}}})}};
        f.open();
        f.request();
        QCOMPARE(f.lastQuery(isAnalytics), QStringLiteral("/get_katiba_feedback_analytics.php?"));
        QCOMPARE(f.lastQuery(isList), QStringLiteral("/get_katiba_feedback.php?limit=500"));
        // No header on the GETs but what the transport adds.
        for (const RecordedRequest& r : f.servers.primary.requests())
            QVERIFY(r.header("Content-Type").isEmpty());

        // Choosing a zone starts a new load by itself, and both requests must carry it. The wait
        // is needed before the last addresses are read.
        f.chooseZone(QStringLiteral("KUSINI KATI"));
        f.waitIdle();
        QCOMPARE(f.lastQuery(isAnalytics), QStringLiteral("/get_katiba_feedback_analytics.php?&kanda=KUSINI%20KATI"));
        QCOMPARE(f.lastQuery(isList), QStringLiteral("/get_katiba_feedback.php?limit=500&kanda=KUSINI%20KATI"));

        // Typing filters on the screen only; submitting sends q.
        const int before = f.count(isList);
        // " bar " is trimmed and matched without case against "Baraka". The unchanged request
        // count shows that this happens on the rows already loaded.
        f.typeSearch(QStringLiteral(" bar "));
        QCOMPARE(f.count(isList), before);
        QCOMPARE(f.tileTitles(), QStringList{QStringLiteral("Baraka")});
        f.submitSearch();
        f.waitIdle();
        QCOMPARE(f.lastQuery(isList), QStringLiteral("/get_katiba_feedback.php?limit=500&kanda=KUSINI%20KATI&q=bar"));

        // The clear button empties the filter and reloads without q.
        QAction* clear = f.page->findChild<QAction*>(QStringLiteral("clearSearchAction"));
        QVERIFY(clear->isVisible());
        clear->trigger();
        f.waitIdle();
        QCOMPARE(f.lastQuery(isList), QStringLiteral("/get_katiba_feedback.php?limit=500&kanda=KUSINI%20KATI"));
        // The clear button follows the text in the field, so it has to be hidden again once the
        // field is empty.
        QVERIFY(!clear->isVisible());
        // A filter of spaces passes every row and shows no clear button.
        f.typeSearch(QStringLiteral("   "));
        QCOMPARE(f.tiles().size(), 2);
        QVERIFY(!clear->isVisible());

        // Back to all zones.
        f.chooseZone(QStringLiteral("Zote"));
        f.waitIdle();
        QCOMPARE(f.lastQuery(isAnalytics), QStringLiteral("/get_katiba_feedback_analytics.php?"));
    }

    void failOverAndLoadFailures_data()
    {
        // The four numbers follow the order of the bases: root, its php_api folder, the API
        // address, and the php_api folder under that.
        QTest::addColumn<QList<int>>("statuses");  // per base: status, or 0 for a dropped connection
        QTest::addColumn<QString>("expected");     // "" = loaded; else the start of the failure text
        QTest::addColumn<QString>("usedPrefix");   // the base the list came from
        QTest::newRow("first base answers") << QList<int>{200, 200, 200, 200} << "" << "/get_katiba";
        QTest::newRow("404 passed over") << QList<int>{404, 200, 200, 200} << "" << "/php_api/";
        QTest::newRow("dropped passed over") << QList<int>{0, 0, 200, 200} << "" << "/kdt/new/api/get";
        // A 404 means that the script is not at this base and the next is tried. A 500 means that
        // it was found and failed, so the load ends there although later bases would answer. The
        // %1 stands for the server root and is filled in when the text is compared.
        QTest::newRow("500 ends the fail-over") << QList<int>{404, 500, 200, 200}
                                                << "Kuna tatizo: Exception: Imeshindikana kupata taarifa kutoka server (analytics=500, list=500). URL: analytics=%1/php_api/get_katiba_feedback_analytics.php?, list=%1/php_api/get_katiba_feedback.php?limit=500. Majibu: "
                                                << "/php_api/";
        // When the scripts are found nowhere, the failure names the last base tried.
        QTest::newRow("all 404") << QList<int>{404, 404, 404, 404}
                                 << "Kuna tatizo: Exception: Imeshindikana kupata taarifa kutoka server (analytics=404, list=404). URL: analytics=%1/kdt/new/api/php_api/get_katiba_feedback_analytics.php?"
                                 << "/kdt/new/api/php_api/";
        // The later connections drop without a status, so the failure reports the 404, the last
        // real answer that came.
        QTest::newRow("404 then dropped") << QList<int>{404, 0, 0, 0} << "Kuna tatizo: Exception: Imeshindikana kupata taarifa kutoka server (analytics=404, list=404)" << "/get";
    }
    void failOverAndLoadFailures()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QString, expected);
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha"))});
        // The longest prefix must come first, because a path under "/kdt/new/api/php_api/" also
        // begins with "/kdt/new/api/" and every path begins with "/".
        const QStringList prefixes{QStringLiteral("/kdt/new/api/php_api/"), QStringLiteral("/kdt/new/api/"), QStringLiteral("/php_api/"),
                                   QStringLiteral("/")};
        auto handler = [&f, statuses, prefixes](const RecordedRequest& r, bool list) {
            int base = 3;
            for (int i = 0; i < prefixes.size(); ++i)
                if (r.path.startsWith(prefixes[i])) {
                    // The list runs opposite to the order of the statuses, so index 2,
                    // "/php_api/", is base 1.
                    base = 3 - i;
                    break;
                }
            const int status = statuses[base];
            if (status == 0)
                return FakeReply::drop();
            if (status != 200)
                return FakeReply::text("<html>Not here, with a long body that the failure text cuts at one hundred and twenty characters so it stays readable on the screen</html>", status);
            return FakeReply::json(list ? listReply(f.rows) : analyticsReply(feedback_samples::analytics(f.rows)));
        };
        // The same rule serves both requests, so analysis and list fail over alike and the failure
        // text shows the same status for both.
        f.listHandler = [handler](const RecordedRequest& r) { return handler(r, true); };
        f.analyticsHandler = [handler](const RecordedRequest& r) { return handler(r, false); };
        f.open();
        f.request();
        // The root's closing slash is cut off because the expected texts have their own slash
        // after %1.
        const QString root = f.servers.primary.url().chopped(1);
        if (expected.isEmpty()) {
            QCOMPARE(f.bodyIndex(), 3);
            QCOMPARE(f.tiles().size(), 1);
        } else {
            QCOMPARE(f.bodyIndex(), 2);
            const QString shown = f.text(QStringLiteral("loadErrorText"));
            QVERIFY2(shown.startsWith(expected.arg(root)), qPrintable(shown));
            // The 8 is the length of "Majibu: ". What follows is the start of the reply, cut at
            // 120 characters, as the page sent by the handler is longer than that.
            if (shown.contains(QLatin1String("Majibu: <html>")))
                QCOMPARE(shown.mid(shown.indexOf(QLatin1String("Majibu: ")) + 8).size(), 120);
        }
        QFETCH(QString, usedPrefix);
        bool found = false;
        for (const RecordedRequest& r : f.servers.primary.requests())
            found = found || (isList(r) && r.path.startsWith(usedPrefix));
        // The address must have been asked at the base the table names; a load that showed the
        // right tiles from another base would fail here.
        QVERIFY(found);
    }

    void badRepliesFailTheLoadAndKeepTheRows()
    {
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha"))});
        f.open();
        f.request();
        QCOMPARE(f.tiles().size(), 1);
        // A list element that is not an object.
        f.listHandler = [](const RecordedRequest&) { return FakeReply::json(Json{{"data", Json::array({1})}}); };
        f.chooseZone(QStringLiteral("KATI"));
        f.waitIdle();
        // The report stays, the failure said above it.
        QCOMPARE(f.bodyIndex(), 3);
        QVERIFY(f.find(QStringLiteral("reloadErrorBar"))->isVisible());
        // A body that is not JSON: the screen says the answer could not be read.
        f.listHandler = [](const RecordedRequest&) { return FakeReply::text("<html>oops</html>"); };
        QTest::keyClick(f.page, Qt::Key_F5);
        f.waitIdle();
        QCOMPARE(f.text(QStringLiteral("reloadErrorText")), QStringLiteral("Kuna tatizo: Jibu la server halikuweza kusomwa."));
        // The rows of the last good load stay and the export still uses them, under their zone.
        f.click(QStringLiteral("exportPdfButton"));
        // The selector has moved to "KATI", but that load failed and the row held still comes from
        // the load of all zones. The PDF must name the zone its rows belong to, hence "Zote"
        // below.
        QVERIFY(f.waitForMessageStarting(QStringLiteral("Export imekamilika (1 maoni).")));
        const QString text = pdfText(f.pdfs(f.folders.downloadsPath()).last());
        QVERIFY2(text.contains(QLatin1String("Kanda: Zote")), qPrintable(text));
    }

    void theReloadButtonRetriesAfterAFailure()
    {
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha"))});
        bool failing = true;
        // The flag is captured by reference, so changing it below makes the next request succeed
        // without a new handler.
        f.listHandler = [&f, &failing](const RecordedRequest&) {
            return failing ? FakeReply::text("server error", 500) : FakeReply::json(listReply(f.rows));
        };
        f.open();
        // Before the first request there is nothing to refresh, so the button is disabled.
        QVERIFY(!f.find<QAbstractButton>(QStringLiteral("refreshButton"))->isEnabled());
        f.request();
        QCOMPARE(f.bodyIndex(), 2);
        // A 500 ends the fail-over at the first base, so the failed load asked for the list once.
        QCOMPARE(f.count(isList), 1);
        failing = false;
        // A mouse user retries from the bar, without F5.
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(f.count(isList), 2);
        QCOMPARE(f.bodyIndex(), 3);
        QCOMPARE(f.tileTitles(), QStringList{QStringLiteral("Asha")});
    }

    void aRequestThatNeverAnswersEnds()
    {
        Fixture f;
        f.listHandler = [](const RecordedRequest&) { return FakeReply::noAnswer(); };
        // The bound holds for the whole class, not for one page, so it has to be short before the
        // load starts and be put back afterwards.
        KatibaFeedbackReportPage::setRequestTimeoutForTesting(std::chrono::milliseconds(300));
        f.open();
        f.click(QStringLiteral("requestReportButton"));
        QVERIFY(f.loading());
        // No export can be started while a load runs.
        QVERIFY(!f.find<QAbstractButton>(QStringLiteral("exportPdfButton"))->isEnabled());
        // Four bases with the request's bound each; the screen ends the load with a failure.
        const bool ended = testing_support::waitUntil([&] { return !f.loading(); }, 10000);
        // Put back before the check, because a failed QVERIFY returns at once and would leave the
        // short bound to later tests.
        KatibaFeedbackReportPage::setRequestTimeoutForTesting(std::chrono::seconds(30));
        QVERIFY(ended);
        QCOMPARE(f.bodyIndex(), 2);
        // One request for each base: a timeout is passed over like a dropped connection, and no
        // base is asked twice.
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("get_katiba_feedback.php")), 4);
    }

    void zoneSelectorFollowsTheChoices()
    {
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha"))});
        // Of the four labels two remain: "MASHARIKI" repeats the first in another case and "n/a"
        // is no zone. The selector puts "Zote" before the sorted names.
        f.analyticsData = Json{{"summary", {{"total", 1}}},
                               {"denomination", Json::array({Json{{"label", "Mashariki"}}, Json{{"label", "MASHARIKI"}}, Json{{"label", "n/a"}},
                                                             Json{{"label", "KATI"}}})}};
        f.open();
        f.request();
        QCOMPARE(f.zoneItems(), (QStringList{QStringLiteral("Zote"), QStringLiteral("KATI"), QStringLiteral("Mashariki")}));
        f.chooseZone(QStringLiteral("Mashariki"));
        f.waitIdle();
        QCOMPARE(f.find<QComboBox>(QStringLiteral("zoneSelector"))->currentText(), QStringLiteral("Mashariki"));
        // The next reply lacks the zone: the selector shows Zote, the requests keep the zone.
        f.analyticsData = Json{{"summary", {{"total", 1}}}, {"denomination", Json::array({Json{{"label", "KATI"}}})}};
        QTest::keyClick(f.page, Qt::Key_F5);
        f.waitIdle();
        QCOMPARE(f.find<QComboBox>(QStringLiteral("zoneSelector"))->currentText(), QStringLiteral("Zote"));
        // The second reload is the real check. By now the selector shows "Zote", and the address
        // must still carry the zone chosen by the user.
        QTest::keyClick(f.page, Qt::Key_F5);
        f.waitIdle();
        QCOMPARE(f.lastQuery(isList), QStringLiteral("/get_katiba_feedback.php?limit=500&kanda=Mashariki"));
    }

    void listPagesByEighty()
    {
        Fixture f;
        Json rows = Json::array();
        // 81 rows are one more than a page, the smallest number that brings up the button.
        for (int i = 1; i <= 81; ++i)
            rows.push_back(named(i, QStringLiteral("Mtu ") + QString::number(i)));
        f.rows = rows;
        f.open();
        f.request();
        QCOMPARE(f.tiles().size(), 80);
        QCOMPARE(f.text(QStringLiteral("showMoreButton")), QStringLiteral("Onesha zaidi (80/81)"));
        f.click(QStringLiteral("showMoreButton"));
        QCOMPARE(f.tiles().size(), 81);
        // The button still exists and is only hidden, so it is found first and then asked for its
        // visibility.
        QVERIFY(!f.find<QPushButton>(QStringLiteral("showMoreButton"))->isVisible());
        // An edit of the search field brings the count back to 80.
        f.typeSearch(QStringLiteral("Mtu"));
        // "Mtu" matches all 81 rows, so 80 tiles can only come from the page count being set back,
        // not from the filter.
        QCOMPARE(f.tiles().size(), 80);
        f.typeSearch(QStringLiteral("hakuna"));
        QCOMPARE(f.tiles().size(), 0);
        QCOMPARE(f.text(QStringLiteral("feedbackListEmpty")), QStringLiteral("Hakuna maoni yanayolingana na jina: hakuna"));
    }

    // With no rows loaded the text speaks of an empty list even when a filter is typed. The text
    // about no matching name, seen in listPagesByEighty, is for rows that exist but do not match.
    void emptyList()
    {
        Fixture f;
        f.open();
        f.request();
        QCOMPARE(f.text(QStringLiteral("feedbackListEmpty")), QStringLiteral("Bado hakuna maoni yaliyowasilishwa."));
        f.typeSearch(QStringLiteral("x"));
        QCOMPARE(f.text(QStringLiteral("feedbackListEmpty")), QStringLiteral("Bado hakuna maoni yaliyowasilishwa."));
    }

    // The list shows what the field says: an edit that narrows a submitted search filters the
    // rows loaded for it; one that widens it (or names someone else) loads the list again,
    // without `q`, as the clear button does, and the field keeps the focus.
    void anEditBeyondTheSubmittedSearchReloads_data()
    {
        QTest::addColumn<QString>("submitted");
        QTest::addColumn<bool>("selectAll");   // else the keys go at the end of the text
        QTest::addColumn<int>("backspaces");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<QStringList>("titles");
        const QStringList all{"Asha", "Juma Mtemvu 3", "Juma Mtemvu 4", "Baraka"};
        QTest::newRow("cleared by Ctrl+A, Backspace") << "Mtemvu 3" << true << 1 << "" << true << all;
        // The first Backspace leaves "Mtemvu ", which trims to a wider search and loads the list.
        // The second leaves "Mtemvu", and the rows loaded without `q` serve it, so one load is
        // expected for two keys.
        QTest::newRow("shortened") << "Mtemvu 3" << false << 2 << "" << true << QStringList{"Juma Mtemvu 3", "Juma Mtemvu 4"};
        // The first letter replaces the selected text and already leaves the submitted search, so
        // the load starts there. The other three letters only filter.
        QTest::newRow("another name") << "Mtemvu 3" << true << 0 << "asha" << true << QStringList{"Asha"};
        // Rows that match "Mtemvu 3" are among those that match "Mtemvu", so the rows held are
        // enough.
        QTest::newRow("lengthened") << "Mtemvu" << false << 0 << " 3" << false << QStringList{"Juma Mtemvu 3"};
        QTest::newRow("a blank after it") << "Mtemvu 3" << false << 0 << " " << false << QStringList{"Juma Mtemvu 3"};
        // The search was submitted with a blank at its end but sent trimmed. Taking the blank away
        // changes nothing in the trimmed text, so it is no widening.
        QTest::newRow("then the blank taken back") << "Mtemvu 3 " << false << 1 << "" << false << QStringList{"Juma Mtemvu 3"};
    }
    void anEditBeyondTheSubmittedSearchReloads()
    {
        QFETCH(QString, submitted);
        QFETCH(bool, selectAll);
        QFETCH(int, backspaces);
        QFETCH(QString, typed);
        QFETCH(bool, reloads);
        QFETCH(QStringList, titles);
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha")), named(2, QStringLiteral("Juma Mtemvu 3")),
                              named(3, QStringLiteral("Juma Mtemvu 4")), named(4, QStringLiteral("Baraka"))});
        // The replies have to follow `q` here. With the full list in each reply, a page that
        // forgot to reload would still show the right titles.
        f.answerByQuery();
        f.open();
        f.request();
        f.typeSearch(submitted);
        f.submitSearch();
        f.waitIdle();
        QVERIFY(f.lastQuery(isList).endsWith(QStringLiteral("&q=") + submitted.trimmed().replace(QLatin1Char(' '), QStringLiteral("%20"))));
        // Counted after the submitted search has finished, so the difference below comes from the
        // edit alone.
        const int loads = f.count(isList);

        auto* field = f.find<QLineEdit>(QStringLiteral("nameSearchField"));
        // The keys are sent as a user would press them, so the field must have the focus back
        // after the load.
        QVERIFY(testing_support::waitUntil([&] { return field->hasFocus(); }));
        // Either selects the whole text, so that the next key replaces it, or puts the cursor at
        // the end, where Backspace takes the last character.
        QTest::keyClick(field, selectAll ? Qt::Key_A : Qt::Key_End, selectAll ? Qt::ControlModifier : Qt::NoModifier);
        for (int i = 0; i < backspaces; ++i)
            QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        f.waitIdle();
        // Even an edit of several keys may load only once.
        QCOMPARE(f.count(isList), loads + (reloads ? 1 : 0));
        if (reloads)
            QCOMPARE(f.lastQuery(isList), QStringLiteral("/get_katiba_feedback.php?limit=500"));
        QCOMPARE(f.tileTitles(), titles);
        QVERIFY(testing_support::waitUntil([&] { return QApplication::focusWidget() == field; }));
        // Whatever was loaded, the rows shown follow the field; rows loaded without `q` are
        // filtered as the user types, with no request.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // After a reload the rows held are those without `q`, so this new name is found with no
        // further request. Where the edit did not reload, the rows are still those of the
        // submitted search and this text does load, so the count is checked only in the other
        // case.
        QTest::keyClicks(field, QStringLiteral("mtemvu 4"));
        f.waitIdle();
        QCOMPARE(f.tileTitles(), QStringList{QStringLiteral("Juma Mtemvu 4")});
        if (reloads)
            QCOMPARE(f.count(isList), loads + 1);
    }

    // The only match of a submitted search deleted: clearing the field by keys lists the others
    // again, and typing finds them.
    void afterDeletingTheOnlyMatchClearingTheFieldListsTheRest()
    {
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha")), named(2, QStringLiteral("Juma Mtemvu 3")), named(3, QStringLiteral("Baraka"))});
        f.answerByQuery();
        // The route removes the row whose id came in the request from the fixture's rows, so the
        // reload after the deletion no longer gets it.
        f.servers.primary.route(QStringLiteral("delete_katiba_feedback.php"), [&f](const RecordedRequest& r) {
            Json kept = Json::array();
            for (const Json& row : f.rows)
                if (row["id"] != r.json()["id"])
                    kept.push_back(row);
            f.rows = kept;
            return FakeReply::json(Json{{"success", true}});
        });
        f.open(user(12, QStringLiteral("admin")));
        f.request();
        f.typeSearch(QStringLiteral("Mtemvu 3"));
        f.submitSearch();
        f.waitIdle();
        QCOMPARE(f.tileTitles(), QStringList{QStringLiteral("Juma Mtemvu 3")});
        f.click(f.expand(0)->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton")));
        f.answer(true);
        QVERIFY(f.waitForMessage(QStringLiteral("Maoni yamefutwa.")));
        // The reload after the deletion still carries the submitted name, which now matches
        // nothing, so the list is empty while the server holds two other rows.
        QVERIFY(testing_support::waitUntil([&] { return f.tiles().isEmpty() && !f.loading(); }));
        QCOMPARE(f.text(QStringLiteral("feedbackListEmpty")), QStringLiteral("Bado hakuna maoni yaliyowasilishwa."));

        auto* field = f.find<QLineEdit>(QStringLiteral("nameSearchField"));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Emptying the field by keys widens the search and must load again; filtering the empty
        // list held would show nothing.
        QTest::keyClick(field, Qt::Key_Backspace);
        f.waitIdle();
        QCOMPARE(f.tileTitles(), (QStringList{"Asha", "Baraka"}));
        QTest::keyClicks(field, QStringLiteral("bar"));
        // Read without a wait: the rows are all loaded, so the filter works at once.
        QCOMPARE(f.tileTitles(), QStringList{QStringLiteral("Baraka")});
    }

    // Keys typed while the report reloads reach the field, which stays shown with the rows
    // held (filtered as typed); an edit that widens the search again while a reload runs loads
    // once more, and the last load's rows are shown. A reload that fails keeps the field and
    // the rows, says why above them and offers "Jaribu tena"; the field can still be cleared.
    void keysTypedWhileTheReportReloadsAreKept_data()
    {
        QTest::addColumn<QString>("submitted");
        QTest::addColumn<QList<int>>("keys");      // after End: Backspace (0) or a letter
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("titles");    // once the last load has come
        QTest::addColumn<bool>("fails");
        // "Asha" becomes "Ash" and then "As". The first key starts a reload without `q` and the
        // second arrives while it is held, so the titles at the end must follow "As", which finds
        // "Asante" too.
        QTest::newRow("two backspaces") << "Asha" << QList<int>{0, 0} << "As" << QStringList{"Asha", "Asante"} << false;
        // "Mwak" was loaded with "Mwakilema" alone. Backspace widens it to "Mwa", then the letters
        // narrow it to "Mwayz", a row that only the new load brings.
        QTest::newRow("backspace, then letters") << "Mwak" << QList<int>{0, 'y', 'z'} << "Mwayz" << QStringList{"Mwayz"} << false;
        // With no new rows, the one held from the submitted search stays, and it still matches
        // "As".
        QTest::newRow("the reload fails") << "Asha" << QList<int>{0, 0} << "As" << QStringList{"Asha"} << true;
    }
    void keysTypedWhileTheReportReloadsAreKept()
    {
        QFETCH(QString, submitted);
        QFETCH(QList<int>, keys);
        QFETCH(QString, field);
        QFETCH(QStringList, titles);
        QFETCH(bool, fails);
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha")), named(2, QStringLiteral("Asante")), named(3, QStringLiteral("Mwakilema")),
                              named(4, QStringLiteral("Mwayz"))});
        f.answerByQuery();
        f.open();
        f.request();
        f.typeSearch(submitted);
        f.submitSearch();
        f.waitIdle();
        QCOMPARE(f.tiles().size(), 1);
        const int loads = f.count(isList);

        // The server is slow from now on: every key below arrives while a reload is held.
        const auto byQuery = f.listHandler;
        f.listHandler = [&f, byQuery, fails](const RecordedRequest& r) {
            return fails ? FakeReply::text("server error", 500).after(600) : byQuery(r).after(600);
        };
        auto* edit = f.find<QLineEdit>(QStringLiteral("nameSearchField"));
        QVERIFY(testing_support::waitUntil([&] { return edit->hasFocus(); }));
        QTest::keyClick(edit, Qt::Key_End);
        for (int key : keys) {
            // The keys go to whatever has the focus, not straight to the field. If a reload took
            // the focus away, the letters would be lost here as they would be for a user.
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            if (key == 0)
                QTest::keyClick(focus, Qt::Key_Backspace);
            else
                QTest::keyClicks(focus, QString(QChar(key)));
        }
        // The request has arrived but its reply is held for 600 ms, so the checks that follow see
        // the page in the middle of a reload.
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("get_katiba_feedback.php"), loads + 1));
        QCOMPARE(edit->text(), field);
        QVERIFY(edit->isVisible());
        QCOMPARE(QApplication::focusWidget(), edit);
        // The same checks run again once the load has ended, since showing the new rows could also
        // disturb the text or the focus.
        f.waitIdle();
        QCOMPARE(edit->text(), field);
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(f.tileTitles(), titles);
        QCOMPARE(f.find(QStringLiteral("reloadErrorBar"))->isVisible(), fails);
        if (!fails)
            return;
        // The first 12 characters are the fixed start of the failure text; the rest depends on the
        // failure.
        QCOMPARE(f.text(QStringLiteral("reloadErrorText")).left(12), QStringLiteral("Kuna tatizo:"));
        // "Jaribu tena" loads again; the field can be cleared by keys, and that loads too.
        f.listHandler = byQuery;
        const int before = f.count(isList);
        f.click(QStringLiteral("reloadRetryButton"));
        f.waitIdle();
        QCOMPARE(f.count(isList), before + 1);
        QVERIFY(!f.find(QStringLiteral("reloadErrorBar"))->isVisible());
        QCOMPARE(f.tileTitles(), (QStringList{"Asha", "Asante"}));
        // The press on the retry button may have taken the focus, so it is put back before the
        // keys.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        f.waitIdle();
        QCOMPARE(f.tiles().size(), 4);
    }

    // Checks the three kinds of title, the two kinds of subtitle, and the lines of an opened V2
    // tile and a legacy one.
    void tilesOfBothVersions()
    {
        Fixture f;
        // form_version and custom_key are not among the lines expected below: an opened tile shows
        // the questionnaire's known keys and no others.
        Json answers{{"form_version", "KATIBA_V2"}, {"full_name", " Zuhura Şükrü "}, {"region", "Mbeya"}, {"gender", "Ke"},
                     {"governance_satisfaction", "Ndiyo"}, {"custom_key", "x"}};
        Json v2 = feedback_samples::v2Row(1, answers, QStringLiteral("2026-11-02 09:15:00"));
        Json noName = feedback_samples::v2Row(2, Json{{"gender", "Me"}}, QStringLiteral("2026-11-03 10:00:00"));
        // The column has a name but the answers do not. The title of a V2 tile then is the name of
        // the form, not "Row name", unlike personName, which falls back to the column.
        noName["full_name"] = "Row name";
        Json legacy = named(3, QString());
        legacy["region"] = "DODOMA";
        legacy["gender"] = "";
        f.rows = Json::array({v2, noName, legacy});
        f.open();
        f.request();
        QCOMPARE(f.tileTitles(), (QStringList{QStringLiteral("Zuhura Şükrü"), QStringLiteral("Maoni ya Katiba (Fomu Mpya V2)"),
                                              QStringLiteral("Bila jina")}));
        QStringList subtitles;
        for (QWidget* tile : f.tiles())
            subtitles << tile->findChild<QLabel*>(QStringLiteral("tileSubtitle"))->text();
        // A V2 tile shows region and time, and drops the separator when the region is missing. A
        // legacy tile shows region and rating.
        QCOMPARE(subtitles, (QStringList{QStringLiteral("Mbeya | 2026-11-02 09:15:00"), QStringLiteral("2026-11-03 10:00:00"),
                                         QStringLiteral("DODOMA | Nzuri")}));
        // The lines follow the order of the questionnaire, not of the answers, under a heading for
        // each step. Questions without an answer have no line.
        QCOMPARE(f.lines(f.expand(0)),
                 (QStringList{QStringLiteral("== Hatua 1/2: Maswali ya Msingi"), QStringLiteral("Jina Kamili: Zuhura Şükrü"),
                              QStringLiteral("Jinsia: Ke"), QStringLiteral("Mkoa: Mbeya"), QStringLiteral("== Hatua 2/2: Maoni ya Kina ya Katiba"),
                              QStringLiteral("Ridhika na muundo wa uongozi: Ndiyo")}));
        const QStringList legacyLines = f.lines(f.expand(2));
        // A legacy tile does the opposite of a V2 one: a blank answer keeps its line and shows
        // "-", so the number of lines stays fixed.
        QCOMPARE(legacyLines.first(), QStringLiteral("Jinsia: -"));
        QCOMPARE(legacyLines.size(), 11);
        QVERIFY(legacyLines.contains(QStringLiteral("Kifungu cha kuboresha: Ibara ya 12")));
        QVERIFY(legacyLines.last().startsWith(QStringLiteral("Muda wa kutuma: 2026-11-")));
    }

    void aRowOpensFromItsWholeHeader()
    {
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha")), named(2, QStringLiteral("Baraka"))});
        f.open();
        f.request();
        QWidget* tile = f.tiles().value(0);
        QVERIFY(tile);
        // The press lands on a label inside the header, so it has to reach the header from there;
        // the next press uses the other label to close the row.
        QTest::mouseClick(tile->findChild<QLabel*>(QStringLiteral("tileTitle")), Qt::LeftButton);
        QVERIFY(!f.lines(tile).isEmpty());
        auto* print = tile->findChild<QPushButton*>(QStringLiteral("singlePdfButton"));
        QVERIFY(print);
        QVERIFY(print->isVisible());
        QTest::mouseClick(tile->findChild<QLabel*>(QStringLiteral("tileSubtitle")), Qt::LeftButton);
        // A closed row keeps its buttons hidden, so the pointer stays valid and the visibility
        // tells whether the row is open.
        QVERIFY(!print->isVisible());
        // Enter on the focused header opens it again.
        auto* header = tile->findChild<QToolButton*>(QStringLiteral("tileHeader"));
        header->setFocus();
        QTest::keyClick(header, Qt::Key_Return);
        QVERIFY(print->isVisible());
    }

    // Qt puts new widgets at the end of the tab order. Rows built by a reload, buttons made when a
    // row opens and rows added by "Onesha zaidi" are all created late, so the page has to put them
    // in their places itself.
    void tabOrderFollowsTheRows()
    {
        Fixture f;
        Json rows = Json::array();
        for (int i = 1; i <= 81; ++i)
            rows.push_back(named(i, QStringLiteral("Mtu ") + QString::number(i)));
        f.rows = rows;
        f.open();
        f.request();
        QWidget* window = f.page->window();
        auto* search = f.find<QLineEdit>(QStringLiteral("nameSearchField"));
        // The tile is looked up at each call, because a reload builds the rows again and an older
        // pointer would be dead.
        auto headerOf = [&](int index) { return f.tiles().value(index)->findChild<QToolButton*>(QStringLiteral("tileHeader")); };
        // Puts the focus on the given widget, presses Tab and returns where the window's focus
        // went.
        auto tabFrom = [&](QWidget* from) {
            from->setFocus(Qt::TabFocusReason);
            QTest::keyClick(from, Qt::Key_Tab);
            return window->focusWidget();
        };
        // After a load (the first, and a reload that builds the rows again) the first row follows the search field.
        QCOMPARE(tabFrom(search), headerOf(0));
        f.click(QStringLiteral("refreshButton"));
        f.waitIdle();
        QCOMPARE(tabFrom(search), headerOf(0));
        // An opened row's buttons come right after its header, then the next row.
        QWidget* tile = f.expand(0);
        auto* print = tile->findChild<QPushButton*>(QStringLiteral("singlePdfButton"));
        auto* remove = tile->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton"));
        QCOMPARE(print->text(), QStringLiteral("Print/PDF ya Maoni Haya"));
        QCOMPARE(tabFrom(headerOf(0)), print);
        QCOMPARE(tabFrom(print), remove);
        QCOMPARE(tabFrom(remove), headerOf(1));
        // Rows shown by "Onesha zaidi" follow the rows before them.
        f.click(QStringLiteral("showMoreButton"));
        // Index 79 is the last row of the first page and index 80 the one just added.
        QCOMPARE(tabFrom(headerOf(79)), headerOf(80));
    }

    void deletionRights_data()
    {
        // The user is given as JSON text, so the rows can vary the type of the id or leave it out.
        QTest::addColumn<QString>("userJson");
        QTest::addColumn<bool>("buttonShown");
        QTest::addColumn<QString>("message");  // "" = the confirmation opens
        QTest::newRow("admin any case") << R"({"id":4,"role":"AdMiN"})" << true << "";
        // The permissions are a list divided by commas, with blanks round a key ignored. An id
        // given as text counts if it is numeric.
        QTest::newRow("key with blanks") << R"({"id":"5","role":"user","permissions":"reports, katiba_feedback_delete ,x"})" << true << "";
        // "katiba_feedback" is only the beginning of the key needed. A search for part of the text
        // would be wrong here; whole keys must be compared.
        QTest::newRow("no key") << R"({"id":5,"role":"user","permissions":"katiba_feedback"})" << false << "";
        // The role decides whether the button is shown, but the request has to name who deletes.
        // Without a numeric id the press is refused before the question is asked.
        QTest::newRow("admin without numeric id") << R"({"id":"abc","role":"admin"})" << true << "Huna ruhusa ya kufuta maoni haya.";
        QTest::newRow("admin without id") << R"({"role":"admin"})" << true << "Huna ruhusa ya kufuta maoni haya.";
    }
    void deletionRights()
    {
        QFETCH(QString, userJson);
        QFETCH(bool, buttonShown);
        QFETCH(QString, message);
        Fixture f;
        f.rows = Json::array({named(7, QStringLiteral("Asha"))});
        f.open(json::tryParse(userJson).value());
        f.request();
        QWidget* tile = f.expand(0);
        auto* remove = tile->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton"));
        QCOMPARE(remove != nullptr, buttonShown);
        if (!remove)
            return;
        f.click(remove);
        if (!message.isEmpty()) {
            QVERIFY(f.waitForMessage(message));
            QVERIFY(f.dialog() == nullptr);
            return;
        }
        // Answering no must end it: nothing may reach the delete script.
        f.answer(false);
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_katiba_feedback.php")), 0);
    }

    void deletionBodyAndReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reloads");
        // The server's own message is shown when it sends one; the replies without a message get
        // the page's text.
        QTest::newRow("success") << 200 << QByteArray(R"({"success":true,"message":"Imefutwa."})") << "Imefutwa." << true;
        QTest::newRow("success false") << 200 << QByteArray(R"({"success":false,"message":"Hairuhusiwi"})")
                                       << "Kuna tatizo la kufuta maoni: Exception: Hairuhusiwi" << false;
        // The body alone does not decide. With a status outside 2xx the deletion counts as failed
        // and the list is not loaded again.
        QTest::newRow("success true but 403") << 403 << QByteArray(R"({"success":true})")
                                              << "Kuna tatizo la kufuta maoni: Exception: Imeshindikana kufuta maoni." << false;
        // Only the JSON value true counts as success, not the text "true".
        QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true"})")
                                         << "Kuna tatizo la kufuta maoni: Exception: Imeshindikana kufuta maoni." << false;
        // A 2xx whose answer cannot be read: the script ran there; the list reloads.
        const QString mayBeGone = QStringLiteral("Hatukupata jibu kamili la server: huenda maoni haya tayari yamefutwa. "
                                                 "Pakia upya orodha kuona kama bado yapo kabla ya kufuta tena.");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << mayBeGone << true;
        // PHP may print a warning before the script's answer. The whole body is then no JSON,
        // although a success object stands at its end, so the page says that the row may be gone
        // and does not call it a failure.
        QTest::newRow("warning before the JSON")
            << 200 << QByteArray("<br />\n<b>Warning</b>:  Undefined array key \"x\"<br />\n{\"success\":true}") << mayBeGone << true;
        QTest::newRow("empty") << 200 << QByteArray() << mayBeGone << true;
    }
    void deletionBodyAndReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(bool, reloads);
        Fixture f;
        f.rows = Json::array({named(7, QStringLiteral("Asha"))});
        f.servers.primary.route(QStringLiteral("delete_katiba_feedback.php"), [status, reply](const RecordedRequest& r) {
            // Only the root answers; the other bases are not reached unless it says 404.
            return FakeReply::text(reply, status, "application/json");
        });
        f.open(user(12, QStringLiteral("admin")));
        f.request();
        // Counted before the deletion, so that a reload shows as exactly one more.
        const int loads = f.count(isList);
        f.click(f.expand(0)->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton")));
        QVERIFY(testing_support::waitUntil([&] { return f.dialog() != nullptr; }));
        QCOMPARE(f.dialog()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Futa Maoni"));
        QCOMPARE(f.dialog()->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("Una uhakika unataka kufuta maoni haya? Huwezi kuyarejesha."));
        f.answer(true);
        QVERIFY2(f.waitForMessage(message), qPrintable(f.messages.join(QLatin1Char('|'))));
        const QList<RecordedRequest> sent = f.servers.primary.requestsTo(QStringLiteral("delete_katiba_feedback.php"));
        // One request only: a deletion that got an answer, even an unreadable one, must not be
        // tried again at another base.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().path, QStringLiteral("/delete_katiba_feedback.php"));
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        // The body is compared as text, so the order of the keys and the number types count: the
        // row's id first, then the id of the user signed in.
        QCOMPARE(QString::fromUtf8(sent.first().body), QStringLiteral(R"({"id":7,"requester_user_id":12})"));
        if (reloads)
            QVERIFY(testing_support::waitUntil([&] { return f.count(isList) == loads + 1 && !f.loading(); }));
        else {
            // Gives a reload that should not happen a little time to show itself before the count
            // is compared.
            QTest::qWait(50);
            QCOMPARE(f.count(isList), loads);
        }
    }

    // While a deletion waits for its slow reply, the delete button asks nothing and sends
    // nothing more.
    void aSecondDeletionWhileOneRunsIsIgnored()
    {
        Fixture f;
        f.rows = Json::array({named(7, QStringLiteral("Asha"))});
        // The reply is held for half a second to leave time for the second press, and it is a
        // refusal, so the list is not loaded again and the button stays the same widget
        // throughout.
        f.servers.primary.route(QStringLiteral("delete_katiba_feedback.php"),
                                FakeReply::json({{"success", false}, {"message", "Hairuhusiwi"}}).after(500));
        f.open(user(12, QStringLiteral("admin")));
        f.request();
        auto* remove = f.expand(0)->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton"));
        f.click(remove);
        f.answer(true);
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("delete_katiba_feedback.php"), 1));
        f.click(remove);
        // A question opened by the press would come up once the events are handled, so they run
        // before the check.
        QCoreApplication::processEvents();
        QVERIFY(!f.dialog());
        QVERIFY(f.waitForMessage(QStringLiteral("Kuna tatizo la kufuta maoni: Exception: Hairuhusiwi")));
        QCOMPARE(f.servers.primary.countTo(QStringLiteral("delete_katiba_feedback.php")), 1);
        // After the reply the button asks again.
        f.click(remove);
        f.answer(false);
    }

    // After a deletion the list is loaded again: no other submission is opened in the deleted
    // one's place, by the focus that was on its delete button or by a press (or a key) that
    // followed the confirmation, and nothing is scrolled to beyond the row in its place. The
    // focus goes to that row (the next one, else the one before), in sight, and Tab goes on
    // from there, not from the top of the page.
    void afterADeletionNothingElseOpens_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("focusedRow");
        QTest::addColumn<QString>("afterTab");
        // Of three rows the second goes, so "Mtu 3" moves up into its place. An empty last column
        // means that Tab must leave the list.
        QTest::newRow("second row, confirmed by mouse") << false << 1 << "Mtu 3" << "";
        QTest::newRow("second row, confirmed by Enter") << true << 1 << "Mtu 3" << "";
        // Nothing follows the last row, so the focus goes to the one before it.
        QTest::newRow("last row, confirmed by Enter") << true << 2 << "Mtu 2" << "";
        // "Mtu 2" takes the place of the first row and still has "Mtu 3" after it, so Tab must go
        // there.
        QTest::newRow("first row, confirmed by mouse") << false << 0 << "Mtu 2" << "Mtu 3";
        QTest::newRow("first row, confirmed by Enter") << true << 0 << "Mtu 2" << "Mtu 3";
    }
    void afterADeletionNothingElseOpens()
    {
        QFETCH(bool, byKeyboard);
        QFETCH(int, index);
        QFETCH(QString, focusedRow);
        QFETCH(QString, afterTab);
        Fixture f;
        for (int i = 1; i <= 3; ++i)
            f.rows.push_back(named(i, QStringLiteral("Mtu ") + QString::number(i)));
        f.servers.primary.route(QStringLiteral("delete_katiba_feedback.php"), [&f, index](const RecordedRequest&) {
            // The row is removed before the reply goes out, so the reload that the reply causes
            // already gets two rows.
            f.rows.erase(f.rows.begin() + index);
            return FakeReply::json(Json{{"success", true}, {"message", "Imefutwa."}});
        });
        f.open(user(12, QStringLiteral("admin")));
        f.request();
        auto* remove = f.expand(index)->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton"));
        auto* scroll = f.find<QScrollArea>(QStringLiteral("reportScroll"));
        // The button is focused (and so brought into sight) first, as it is again when the
        // question closes: the place the list keeps is the one the deletion was confirmed at.
        remove->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        // Read after the events have run, as bringing the focused button into sight moves the bar.
        const int scrolled = scroll->verticalScrollBar()->value();
        if (byKeyboard) {
            remove->setFocus(Qt::TabFocusReason);
            QTest::keyClick(remove, Qt::Key_Return);
            QVERIFY(testing_support::waitUntil([&] { return f.dialog() != nullptr; }));
            auto* yes = f.dialog()->findChild<QPushButton*>(QStringLiteral("confirmYes"));
            yes->setFocus(Qt::TabFocusReason);
            QTest::keyClick(yes, Qt::Key_Return);
        } else {
            f.click(remove);
            f.answer(true);
        }
        QVERIFY(f.waitForMessage(QStringLiteral("Imefutwa.")));
        // The two list requests are the first load and the one after the deletion.
        QVERIFY(testing_support::waitUntil([&] { return f.count(isList) == 2 && !f.loading(); }));
        QCOMPARE(f.tiles().size(), 2);
        // Finds a header by the title of its row, among the tiles present at that moment. The
        // reload replaces the tiles, so a pointer taken before it could not be used.
        const auto header = [&](const QString& title) -> QWidget* {
            for (QWidget* tile : f.tiles())
                if (tile->findChild<QLabel*>(QStringLiteral("tileTitle"))->text() == title)
                    return tile->findChild<QToolButton*>(QStringLiteral("tileHeader"));
            return nullptr;
        };
        // Both rectangles are brought to the navigator's coordinates, and the widget must lie
        // wholly inside the visible part of the scroll area.
        const auto inSight = [&](QWidget* w) {
            const QRect seen(scroll->viewport()->mapTo(&f.navigator, QPoint(0, 0)), scroll->viewport()->size());
            return w && w->isVisible() && seen.contains(QRect(w->mapTo(&f.navigator, QPoint(0, 0)), w->size()));
        };
        // The focus is on the row in the deleted one's place, in sight.
        QVERIFY(testing_support::waitUntil([&] { return QApplication::focusWidget() == header(focusedRow); }));
        QVERIFY(testing_support::waitUntil([&] { return inSight(QApplication::focusWidget()); }));
        // Any focus change still waiting in the event queue runs now, and the second comparison
        // catches it if it moves the focus on.
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), header(focusedRow));
        // A header is checked while its row is open.
        const auto noneOpen = [&] {
            for (QWidget* tile : f.tiles())
                if (tile->findChild<QToolButton*>(QStringLiteral("tileHeader"))->isChecked())
                    return false;
            return true;
        };
        QVERIFY(noneOpen());
        QVERIFY(!f.navigator.topOverlay());
        // The list keeps its place, as far as the row in focus lets it.
        if (scroll->verticalScrollBar()->value() != std::min(scrolled, scroll->verticalScrollBar()->maximum())) {
            // With one row less the bar may not reach its old value, hence the smaller of the two.
            // If the list stands elsewhere, it is moved to the old place, and the focused row must
            // be out of sight there: that is the one accepted reason for having scrolled.
            scroll->verticalScrollBar()->setValue(std::min(scrolled, scroll->verticalScrollBar()->maximum()));
            QVERIFY2(!inSight(header(focusedRow)), "scrolled although the row in focus was in sight");
        }
        // Tab goes on from the row in place: to the next row, or past the list (never back to
        // the top of the page); it opens nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next);
        if (!afterTab.isEmpty())
            QCOMPARE(next, header(afterTab));
        else
            QVERIFY2(!f.find<QWidget>(QStringLiteral("zoneCard"))->isAncestorOf(next) && next->objectName() != QLatin1String("nameSearchField"),
                     qPrintable(next->objectName()));
        QVERIFY(noneOpen());
    }

    // The last row deleted: the focus goes to the search field above the empty list.
    void afterDeletingTheOnlyRowTheSearchFieldHasTheFocus()
    {
        Fixture f;
        f.rows.push_back(named(1, QStringLiteral("Mtu 1")));
        f.servers.primary.route(QStringLiteral("delete_katiba_feedback.php"), [&f](const RecordedRequest&) {
            // The next load gets no rows, so there is no neighbour to take the focus.
            f.rows = Json::array();
            return FakeReply::json(Json{{"success", true}});
        });
        f.open(user(12, QStringLiteral("admin")));
        f.request();
        auto* remove = f.expand(0)->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton"));
        remove->setFocus(Qt::TabFocusReason);
        QTest::keyClick(remove, Qt::Key_Return);
        QVERIFY(testing_support::waitUntil([&] { return f.dialog() != nullptr; }));
        auto* yes = f.dialog()->findChild<QPushButton*>(QStringLiteral("confirmYes"));
        yes->setFocus(Qt::TabFocusReason);
        QTest::keyClick(yes, Qt::Key_Return);
        // The reply has no message, so the page's own text is expected, where the test above got
        // the server's.
        QVERIFY(f.waitForMessage(QStringLiteral("Maoni yamefutwa.")));
        QVERIFY(testing_support::waitUntil([&] { return f.count(isList) == 2 && !f.loading(); }));
        QVERIFY(testing_support::waitUntil([&] { return QApplication::focusWidget() == f.find<QWidget>(QStringLiteral("nameSearchField")); }));
    }

    // After "Omba Ripoti" (pressed by Enter) the report's first control has the focus, not the
    // scroll area round the report.
    void afterTheFirstLoadAControlHasTheFocus()
    {
        Fixture f;
        f.rows.push_back(named(1, QStringLiteral("Mtu 1")));
        f.open();
        auto* request = f.find<QPushButton>(QStringLiteral("requestReportButton"));
        // The key goes to the button only once the page has given it the focus by itself, which is
        // part of what a keyboard user relies on.
        QVERIFY(testing_support::waitUntil([&] { return request->hasFocus(); }));
        QTest::keyClick(request, Qt::Key_Return);
        f.waitIdle();
        QVERIFY(testing_support::waitUntil([&] { return QApplication::focusWidget() == f.find<QWidget>(QStringLiteral("zoneSelector")); }));
        QVERIFY(QApplication::focusWidget()->isVisible());
    }

    // A row with an unusable id is still listed and can be opened. The deletion is refused with
    // its own message, since the request could not name the row.
    void deletionOfARowWithoutNumericId()
    {
        Fixture f;
        Json row = named(1, QStringLiteral("Asha"));
        row["id"] = "abc";
        f.rows = Json::array({row});
        f.open();
        f.request();
        QCOMPARE(f.tiles().size(), 1);
        f.click(f.expand(0)->findChild<QPushButton*>(QStringLiteral("deleteFeedbackButton")));
        QVERIFY(f.waitForMessage(QStringLiteral("ID ya maoni si sahihi.")));
    }

    void publicFormLink_data()
    {
        // One number for each attempt to open an address, in order; the second column says how
        // many attempts are expected.
        QTest::addColumn<QList<int>>("answers");  // 0 refused, 1 opened, 2 error
        QTest::addColumn<int>("opened");
        QTest::addColumn<bool>("message");
        QTest::newRow("form opens") << QList<int>{1} << 1 << false;
        // When the form's address is refused, the server root is tried as the second and last
        // address.
        QTest::newRow("root next") << QList<int>{0, 1} << 2 << false;
        QTest::newRow("both refused") << QList<int>{0, 0} << 2 << true;
        // An error from the platform is not the same as a refusal: the root is not tried and no
        // message appears.
        QTest::newRow("platform error") << QList<int>{2} << 1 << false;
    }
    void publicFormLink()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, opened);
        QFETCH(bool, message);
        Fixture f;
        QList<FakeUrlOpener::Answer> script;
        for (int a : answers)
            script << (a == 0 ? FakeUrlOpener::Answer::Refused : a == 1 ? FakeUrlOpener::Answer::Opened : FakeUrlOpener::Answer::Error);
        // The script is set before the button is pressed, so each attempt finds its answer ready.
        f.opener.script(script);
        f.open();
        f.request();
        QCOMPARE(f.text(QStringLiteral("publicFormAddress")), f.servers.primary.url(QStringLiteral("katiba_feedback_form.html")));
        f.click(QStringLiteral("openPublicFormButton"));
        QVERIFY(testing_support::waitUntil([&] { return f.opener.opened.size() == opened; }));
        QCOMPARE(f.opener.opened.first().toString(), f.servers.primary.url(QStringLiteral("katiba_feedback_form.html")));
        if (opened > 1)
            QCOMPARE(f.opener.opened[1].toString(), f.servers.primary.url());
        // The message would come after the last attempt, so a short wait is needed, above all for
        // the rows that expect none.
        QTest::qWait(30);
        QCOMPARE(f.messages.contains(QStringLiteral("Imeshindikana kufungua link ya fomu.")), message);
    }

    void analysisCards()
    {
        Fixture f;
        f.rows = Json::array({named(1, QStringLiteral("Asha"))});
        // No V2 submissions, so no V2 cards may appear. The legacy shares are taken of the total
        // 10, not of legacyTotal: 2 of 10 is 20.0%. "hasRead" is no list, and its card says that
        // there is no data.
        f.analyticsData = json::tryParse(QStringLiteral(R"({"summary":{"total":10,"v2Total":0,"legacyTotal":4},
            "overall":[{"label":"Nzuri","total":2},{"total":1}],"hasRead":"x"})")).value();
        f.open();
        f.request();
        QCOMPARE(f.text(QStringLiteral("metricTotalValue")), QStringLiteral("10"));
        QCOMPARE(f.text(QStringLiteral("metricV2Value")), QStringLiteral("0"));
        QCOMPARE(f.text(QStringLiteral("metricLegacyValue")), QStringLiteral("4"));
        QVERIFY(f.find(QStringLiteral("v2Group_governanceSatisfaction")) == nullptr);
        QWidget* overall = f.find(QStringLiteral("legacyGroup_overall"));
        QVERIFY(overall);
        QStringList chips;
        for (QLabel* chip : overall->findChildren<QLabel*>(QStringLiteral("countChip")))
            chips << chip->text();
        QCOMPARE(chips, (QStringList{QStringLiteral("Nzuri: 2 (20.0%)"), QStringLiteral("N/A: 1 (10.0%)")}));
        QVERIFY(f.find(QStringLiteral("legacyGroup_hasRead"))->findChild<QLabel*>(QStringLiteral("groupNoData")));

        // Now the shares of a V2 card are taken of v2Total: 3 of 8 is 37.5%, where the total of 9
        // would give 33.3%.
        f.analyticsData = json::tryParse(QStringLiteral(R"({"summary":{"total":9,"v2Total":8,"legacyTotal":0},
            "v2":{"knowKelmoFlag":[{"label":"Ndiyo","total":3}]}})")).value();
        QTest::keyClick(f.page, Qt::Key_F5);
        f.waitIdle();
        // A legacy card may be gone or just hidden; both are accepted. isVisibleTo asks whether it
        // would show with the page, whether or not the page itself is on the screen.
        QVERIFY(f.find(QStringLiteral("legacyGroup_overall")) == nullptr || !f.find(QStringLiteral("legacyGroup_overall"))->isVisibleTo(f.page));
        QWidget* flag = f.find(QStringLiteral("v2Group_knowKelmoFlag"));
        QVERIFY(flag);
        QCOMPARE(flag->findChild<QLabel*>(QStringLiteral("countChip"))->text(), QStringLiteral("Ndiyo: 3 (37.5%)"));
        // The analysis has no entry for this group, yet its card is there once, as the V2 cards
        // come as a set when there are V2 submissions.
        QCOMPARE(f.findAll<QWidget>(QStringLiteral("v2Group_governanceSatisfaction")).size(), 1);
    }

    void extraCommentsView()
    {
        Fixture f;
        Json rows = Json::array();
        // 100 rows with a comment fill more than one page of 80, and the row added after them has
        // none, so a title that counted all rows would say 101.
        for (int i = 1; i <= 100; ++i) {
            Json row = named(i, QStringLiteral("Mtu ") + QString::number(i));
            row["extra_comments"] = "Maoni " + std::to_string(i);
            rows.push_back(row);
        }
        rows.push_back(named(101, QStringLiteral("Bila maoni")));
        f.rows = rows;
        f.open();
        f.request();
        f.click(QStringLiteral("extraCommentsButton"));
        QVERIFY(f.find(QStringLiteral("extraCommentsSheet")));
        QCOMPARE(f.text(QStringLiteral("extraCommentsTitle")), QStringLiteral("Ripoti ya Maoni ya Ziada (100)"));
        QCOMPARE(f.findAll<QWidget>(QStringLiteral("extraCommentEntry")).size(), 80);
        QCOMPARE(f.text(QStringLiteral("extraShowMoreButton")), QStringLiteral("Onesha zaidi (80/100)"));
        f.click(QStringLiteral("extraShowMoreButton"));
        QCOMPARE(f.findAll<QWidget>(QStringLiteral("extraCommentEntry")).size(), 100);
        QVERIFY(!f.find<QPushButton>(QStringLiteral("extraShowMoreButton"))->isVisible());
        QWidget* first = f.findAll<QWidget>(QStringLiteral("extraCommentEntry")).first();
        // The 8 characters are the region and the separator after it.
        QCOMPARE(first->findChild<QLabel*>(QStringLiteral("extraCommentMeta"))->text().left(8), QStringLiteral("MBEYA | "));
        f.click(QStringLiteral("extraCommentsClose"));
        QVERIFY(testing_support::waitUntil([&] { return f.find(QStringLiteral("extraCommentsSheet")) == nullptr; }));

        // With a filter that matches nobody with a comment.
        f.typeSearch(QStringLiteral("Bila maoni"));
        f.click(QStringLiteral("extraCommentsButton"));
        QCOMPARE(f.text(QStringLiteral("extraCommentsEmpty")), QStringLiteral("Hakuna maoni ya ziada kwa filter ya sasa."));
    }
};

KELMO_TEST(FeedbackPageTest)
#include "tst_feedback_page.moc"

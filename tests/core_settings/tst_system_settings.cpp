// The system settings record and the service that fetches and saves it, against fake servers.
#include "core/server_config.h"
#include "core/address_walk.h"
#include "core/system_settings_service.h"
#include "platform/app_error.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QTcpServer>
#include <QTest>

using testing_support::runTask;

namespace {

// Parses a JSON literal so that an expected record is compared as a value: line breaks and spacing
// in the test's text do not matter.
Json parsed(const char* text)
{
    return Json::parse(text);
}

// The message of the error that the task ends with, or "(no error)".
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    // Only an AppError is turned into text. An exception outside that family leaves the function,
    // so the test fails instead of comparing a made-up message.
    try {
        // A QCoro task can be moved but not copied, so the caller's task is handed on here and is
        // spent afterwards.
        runTask(std::move(task));
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// What a save ends in: the server's refusal as its text; an answer that cannot be read, and
// one that may have left the settings saved, told as such (their details name the address).
QString saveFailureOf(QCoro::Task<void> task)
{
    // Handlers are tried from top to bottom. The two specific errors must stand before AppError,
    // which would otherwise take them if they derive from it, and the rows of saveReplies could no
    // longer tell a refusal from an unreadable answer.
    try {
        runTask(std::move(task));
    } catch (const OutcomeUnknownError& e) {
        // One error type covers two endings: a 2xx answer that could not be read, so the script
        // did run, and a save whose result is not known at all. doneUnreadable() separates them.
        return e.doneUnreadable() ? QStringLiteral("(answered 2xx, unreadable)") : QStringLiteral("(outcome unknown)");
    } catch (const UnreadableReplyError&) {
        return QStringLiteral("(unreadable)");
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// A loopback port that nothing listens on.
quint16 closedPort()
{
    // Listening on port 0 lets the system choose a free port. Its number has to be read before
    // close(), because a server that is not listening reports port 0.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// The switches are deliberately written in mixed forms (numbers, booleans, English and Swahili
// words in different capitals), so one record exercises the conversions of fromJson. For example
// 1, "Ndiyo" and "1" must come out true, while "no", 0 and "HAPANA" must come out false. The title
// differs from the default "KELMO", which lets a test tell this record from the defaults.
const Json kGoodSettings = {
    {"app_title", "KELMO Kaskazini"},
    {"dashboard_subtitle", "Mfumo"},
    {"maintenance_mode", 1},
    {"maintenance_message", "Matengenezo leo"},
    {"enable_registration", true},
    {"enable_reports", "no"},
    {"enable_assets", 0},
    {"enable_hr", "Ndiyo"},
    {"enable_katiba_feedback", false},
    {"enable_app_updates", "1"},
    {"enable_user_management", "HAPANA"},
};

} // namespace

// Covers the value parser first, then the record's reading and writing, then fetch and save
// against fake servers. The service keeps its last settings in a static cache that outlives a
// single test, so tests that check the cache rely on the reset done around each of them.
class TestSystemSettings : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row as well as each plain test, so every row
    // starts with the default settings in the cache. The final check of saveReplies depends on
    // that.
    void init() { SystemSettingsService::resetCacheForTesting(); }
    void cleanup() { SystemSettingsService::resetCacheForTesting(); }

    // The fallback counts only where the value says nothing. A number is decided by itself: 1 is
    // true and the other numbers tried are false, even with a true fallback. A known word is
    // decided after trimming and without regard to capitals. Unknown text, null, an object or a
    // list gives the fallback.
    void parseBoolTable_data()
    {
        QTest::addColumn<QString>("value"); // JSON text; empty for an absent value
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << false << true;
        QTest::newRow("false") << "false" << true << false;
        QTest::newRow("1") << "1" << false << true;
        QTest::newRow("1.0") << "1.0" << false << true;
        QTest::newRow("0") << "0" << true << false;
        // The fallback is true here and the result still false, which shows that a number never
        // reaches the fallback. The text "2" further down behaves the other way.
        QTest::newRow("2") << "2" << true << false;
        QTest::newRow("0.5") << "0.5" << true << false;
        QTest::newRow("-1") << "-1" << true << false;
        QTest::newRow("text 1") << "\"1\"" << false << true;
        QTest::newRow("text 0") << "\"0\"" << true << false;
        QTest::newRow("text true padded") << "\"  TRUE \"" << false << true;
        QTest::newRow("text yes") << "\"Yes\"" << false << true;
        QTest::newRow("text ndiyo") << "\"Ndiyo\"" << false << true;
        QTest::newRow("text false") << "\"False\"" << true << false;
        QTest::newRow("text no") << "\"no\"" << true << false;
        QTest::newRow("text hapana capitals") << "\"HAPANA\"" << true << false;
        // Paired with the next row: the same text under both fallbacks, so the result can only
        // have come from the fallback.
        QTest::newRow("text 2 fallback true") << "\"2\"" << true << true;
        QTest::newRow("text 2 fallback false") << "\"2\"" << false << false;
        QTest::newRow("empty text") << "\"\"" << true << true;
        QTest::newRow("null") << "null" << true << true;
        QTest::newRow("null, default fallback") << "null" << false << false;
        QTest::newRow("absent") << "" << true << true;
        QTest::newRow("object") << "{\"a\":1}" << true << true;
        QTest::newRow("list") << "[1]" << false << false;
    }
    void parseBoolTable()
    {
        QFETCH(QString, value);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        // Parsing an empty string would throw, so the absent case is passed as a default-made Json
        // value, which is null.
        const Json v = value.isEmpty() ? Json() : Json::parse(value.toStdString());
        QCOMPARE(parseBool(v, fallback), expected);
    }

    // Calls parseBool without its second argument. "kanda" is no known word and so shows the
    // default fallback, while "ndiyo" shows that this default does not override a word that is
    // understood.
    void parseBoolFallbackDefaultsToFalse()
    {
        QCOMPARE(parseBool(Json("kanda")), false);
        QCOMPARE(parseBool(Json("ndiyo")), true);
    }

    // Each switch has its own fallback, which is its default: the text "2" leaves enable_hr true
    // but maintenance_mode false. Text fields accept other JSON kinds and turn them into text.
    void fromJsonReadsEachField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // text form of the field
        QTest::newRow("hr Ndiyo") << "enable_hr" << "\"Ndiyo\"" << "true";
        QTest::newRow("hr HAPANA") << "enable_hr" << "\"HAPANA\"" << "false";
        // As a number, 2 is simply false; the next row has it as text, which is not understood and
        // so falls back to the default of enable_hr, true.
        QTest::newRow("hr 2") << "enable_hr" << "2" << "false";
        QTest::newRow("hr text 2") << "enable_hr" << "\"2\"" << "true";
        QTest::newRow("hr null") << "enable_hr" << "null" << "true";
        QTest::newRow("maintenance text 2") << "maintenance_mode" << "\"2\"" << "false";
        QTest::newRow("maintenance yes") << "maintenance_mode" << "\"yes\"" << "true";
        QTest::newRow("title number") << "app_title" << "123" << "123";
        // The real number keeps its decimal part: the title is "12.0", not "12".
        QTest::newRow("title real") << "app_title" << "12.0" << "12.0";
        // Null counts as missing and gives the default title, whereas the empty text of the next
        // row is a value of its own and is kept.
        QTest::newRow("title null") << "app_title" << "null" << "KELMO";
        QTest::newRow("title empty") << "app_title" << "\"\"" << "";
        QTest::newRow("subtitle null") << "dashboard_subtitle" << "null" << "KELMO Management system";
        QTest::newRow("message bool") << "maintenance_message" << "true" << "true";
    }
    // Builds an object with just the one key, sends it through fromJson and toJson, and compares
    // the text form of that key, so switches and text fields share one table.
    void fromJsonReadsEachField()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Json object = Json::object();
        object[key.toStdString()] = Json::parse(value.toStdString());
        const Json out = SystemSettings::fromJson(object).toJson();
        QCOMPARE(json::text(out[key.toStdString()]), expected);
    }

    // Input that is not an object must give the default record and not throw.
    void fromJsonOfEmptyObjectIsTheDefaults()
    {
        QCOMPARE(SystemSettings::fromJson(Json::object()).toJson(), SystemSettings::defaults().toJson());
        QCOMPARE(SystemSettings::fromJson(Json("not an object")).toJson(), SystemSettings::defaults().toJson());
    }

    // Pins the exact key names, their order and the type of each value. A switch read as 1 or
    // "Ndiyo" has to be written as a real boolean.
    void toJsonHasElevenKeysInOrder()
    {
        const Json j = SystemSettings::fromJson(kGoodSettings).toJson();
        QStringList keys;
        // An iterator is used because the keys are needed, and a plain range loop over a JSON
        // object yields only the values.
        for (auto it = j.begin(); it != j.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The extra parentheses keep the commas of the braced list from being taken as separate
        // macro arguments.
        QCOMPARE(keys, (QStringList{"app_title", "dashboard_subtitle", "maintenance_mode", "maintenance_message",
                                    "enable_registration", "enable_reports", "enable_assets", "enable_hr",
                                    "enable_katiba_feedback", "enable_app_updates", "enable_user_management"}));
        QCOMPARE(j, parsed(R"({"app_title":"KELMO Kaskazini","dashboard_subtitle":"Mfumo","maintenance_mode":true,
            "maintenance_message":"Matengenezo leo","enable_registration":true,"enable_reports":false,
            "enable_assets":false,"enable_hr":true,"enable_katiba_feedback":false,"enable_app_updates":true,
            "enable_user_management":false})"));
        // A record read back from its own JSON is the same record.
        QCOMPARE(SystemSettings::fromJson(j).toJson(), j);
    }

    // Settings may stand at the top level or in an object under "data". When both are there the
    // inner object wins, so "Inner" is expected and not "Outer".
    void fetchReadsTheReply_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hr");
        QTest::newRow("flat object") << R"({"app_title":"A","enable_hr":"0"})" << "A" << false;
        QTest::newRow("data object") << R"({"success":true,"app_title":"Outer","data":{"app_title":"Inner","enable_hr":false}})"
                                     << "Inner" << false;
        // A list under data is no settings record: the outer object is read, missing keys default.
        QTest::newRow("data list") << R"({"app_title":"Outer","data":[{"app_title":"Inner","enable_hr":false}]})"
                                   << "Outer" << true;
        // A null under "data" is passed over: the outer object is read, where "hapana" turns
        // enable_hr off and the missing title becomes "KELMO".
        QTest::newRow("data null") << R"({"success":true,"data":null,"enable_hr":"hapana"})" << "KELMO" << false;
    }
    void fetchReadsTheReply()
    {
        QFETCH(QString, body);
        QFETCH(QString, title);
        QFETCH(bool, hr);
        testing_support::TwoServers servers;
        servers.primary.route("get_system_settings.php", FakeReply::json(Json::parse(body.toStdString())));

        const SystemSettings s = runTask(SystemSettingsService::fetch());
        QCOMPARE(s.app_title, title);
        QCOMPARE(s.enable_hr, hr);
        // A successful fetch also replaces the cache, which is what fetchSafe later falls back on.
        QCOMPARE(SystemSettingsService::cache().toJson(), s.toJson());

        // One GET to the primary and nothing to the secondary: a fetch that succeeds must not ask
        // a second time or elsewhere.
        QCOMPARE(servers.primary.requests().size(), 1);
        const RecordedRequest& r = servers.primary.requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QStringLiteral("/kdt/new/api/get_system_settings.php"));
        QCOMPARE(servers.secondary.requests().size(), 0);
    }

    void fetchFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message"); // the error's message; a trailing '*' matches a prefix
        // The body alone would pass as settings; the status is what makes it fail, and its message
        // hides the body's content.
        QTest::newRow("status 500") << 500 << R"({"success":true,"app_title":"X"})" << "Server error 500";
        QTest::newRow("status 404 html") << 404 << "<html></html>" << "Server error 404";
        // Only the start is compared, since the rest of the message describes the parse failure in
        // detail.
        QTest::newRow("not json") << 200 << "<html>oops</html>" << "FormatException: *";
        QTest::newRow("list") << 200 << R"([{"app_title":"X"}])" << "Response format si sahihi";
        QTest::newRow("text") << 200 << R"("settings")" << "Response format si sahihi";
        // An error envelope is an object too, and without this check it would be read as settings
        // made up of defaults. Its own message is shown if it has one, otherwise the general
        // format message of the next row.
        QTest::newRow("error envelope with message") << 200 << R"({"success":false,"message":"DB haipatikani"})"
                                                     << "DB haipatikani";
        QTest::newRow("error envelope without message") << 200 << R"({"success":false})" << "Response format si sahihi";
    }
    void fetchFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        testing_support::TwoServers servers;
        // A good fetch first: a failed one must leave it in place.
        servers.primary.route("get_system_settings.php", FakeReply::json(kGoodSettings));
        // Fills the cache with settings unlike the defaults. Without this step a failed fetch that
        // wiped the cache could not be told from one that left it alone.
        const SystemSettings good = runTask(SystemSettingsService::fetch());

        // Routing the same script again replaces its reply, so the second fetch meets the failure.
        servers.primary.route("get_system_settings.php", FakeReply::text(body.toUtf8(), status, "application/json"));
        const QString got = failureOf(SystemSettingsService::fetch());
        // chopped(1) drops the star, and what remains must be the start of the message; rows
        // without a star are compared whole.
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(got.startsWith(message.chopped(1)), qPrintable(got));
        else
            QCOMPARE(got, message);
        QCOMPARE(SystemSettingsService::cache().toJson(), good.toJson());

        // fetchSafe answers with the last good settings, not the defaults.
        const SystemSettings safe = runTask(SystemSettingsService::fetchSafe());
        QCOMPARE(safe.toJson(), good.toJson());
        QCOMPARE(safe.enable_assets, false);
    }

    // The case with no earlier good fetch: init has just reset the cache, so fetchSafe has only
    // the defaults to give, while plain fetch reports the failure.
    void fetchSafeWithServerUnreachableGivesDefaults()
    {
        ServerConfig::setForTesting(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()),
                                    QStringLiteral("http://127.0.0.1:%1/kdt/new/api/").arg(closedPort()));
        // The flag proves that fetch threw. Just this error type is caught, so another kind of
        // exception fails the test.
        bool threw = false;
        try {
            runTask(SystemSettingsService::fetch());
        } catch (const NetworkError&) {
            threw = true;
        }
        QVERIFY(threw);
        const SystemSettings s = runTask(SystemSettingsService::fetchSafe());
        QCOMPARE(s.app_title, QStringLiteral("KELMO"));
        QCOMPARE(s.toJson(), SystemSettings::defaults().toJson());
        // The addresses are held for the whole program, so they are put back, or later code would
        // still be sent to the closed ports.
        ServerConfig::resetToBuiltIn();
    }

    // Checks the request as the server receives it, and that an accepted save updates the cache
    // without a new fetch.
    void saveSendsTheRecordAsJson()
    {
        testing_support::TwoServers servers;
        servers.primary.route("set_system_settings.php", FakeReply::json({{"status", "success"}}));
        const SystemSettings s = SystemSettings::fromJson(kGoodSettings);
        runTask(SystemSettingsService::save(s));

        QCOMPARE(servers.primary.requests().size(), 1);
        const RecordedRequest& r = servers.primary.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/kdt/new/api/set_system_settings.php"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // The body is the normalised record, not the raw input: enable_hr, given as "Ndiyo", is
        // sent as true.
        QCOMPARE(r.json(), s.toJson());
        QCOMPARE(SystemSettingsService::cache().toJson(), s.toJson());
        QCOMPARE(servers.secondary.requests().size(), 0);
    }

    // A save succeeds only on a good status together with either "success" as the boolean true or
    // "status" as the text "success". Other readable answers are refusals, shown with the server's
    // message or, lacking one, the general text.
    void saveReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message"); // empty: the save succeeds; '*' at the end: a prefix
        QTest::newRow("success true") << 200 << R"({"success":true})" << "";
        QTest::newRow("status success") << 200 << R"({"status":"success"})" << "";
        // The status outweighs the body: success true under a 500 is still a failed save.
        QTest::newRow("500 with success true") << 500 << R"({"success":true})" << "Imeshindikana kuhifadhi";
        QTest::newRow("500 with message") << 500 << R"({"success":true,"message":"Hitilafu ya DB"})" << "Hitilafu ya DB";
        QTest::newRow("success false with message") << 200 << R"({"success":false,"message":"Huna ruhusa"})" << "Huna ruhusa";
        QTest::newRow("numeric message") << 200 << R"({"success":false,"message":42})" << "42";
        // Stricter than the settings themselves: parseBool takes the text "true" as true, but here
        // it does not confirm a save.
        QTest::newRow("success text true") << 200 << R"({"success":"true"})" << "Imeshindikana kuhifadhi";
        QTest::newRow("status ok") << 200 << R"({"status":"ok"})" << "Imeshindikana kuhifadhi";
        // Answered 2xx: the script ran, whatever its answer.
        QTest::newRow("list") << 200 << R"([true])" << "(answered 2xx, unreadable)";
        QTest::newRow("not json") << 200 << "Saved!" << "(answered 2xx, unreadable)";
        QTest::newRow("empty body") << 200 << "" << "(answered 2xx, unreadable)";
        // The same body under 200 is told as answered but unreadable; under 500 there is no sign
        // that the script finished, so it is an ordinary unreadable reply.
        QTest::newRow("list 500") << 500 << R"([true])" << "(unreadable)";
        QTest::newRow("empty body 500") << 500 << "" << "(unreadable)";
    }
    void saveReplies()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        testing_support::TwoServers servers;
        servers.primary.route("set_system_settings.php", FakeReply::text(body.toUtf8(), status, "application/json"));
        const SystemSettings s = SystemSettings::fromJson(kGoodSettings);
        const QString got = saveFailureOf(SystemSettingsService::save(s));
        if (message.isEmpty()) {
            QCOMPARE(got, QStringLiteral("(no error)"));
            QCOMPARE(SystemSettingsService::cache().toJson(), s.toJson());
            // Success ends here because the checks below expect the opposite: an error text and a
            // cache still holding the defaults.
            return;
        }
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(got.startsWith(message.chopped(1)), qPrintable(got));
        else
            QCOMPARE(got, message);
        // A failed save leaves the cache as it was.
        QCOMPARE(SystemSettingsService::cache().toJson(), SystemSettings::defaults().toJson());
    }

    // The saved record must outlast later failed fetches of three kinds: a dropped connection, a
    // refusal in the body and an error status. No fetch succeeds in this test, so the record can
    // have reached the cache only through save.
    void saveThenFailingFetchKeepsTheSavedSettings()
    {
        testing_support::TwoServers servers;
        servers.primary.route("set_system_settings.php", FakeReply::json({{"success", true}}));
        SystemSettings s;
        // Title and switch are both set away from their defaults ("KELMO" and true), so falling
        // back to the defaults would show.
        s.app_title = QStringLiteral("Imehifadhiwa");
        s.enable_hr = false;
        runTask(SystemSettingsService::save(s));

        servers.primary.route("get_system_settings.php", FakeReply::drop());
        QCOMPARE(runTask(SystemSettingsService::fetchSafe()).toJson(), s.toJson());
        servers.primary.route("get_system_settings.php", FakeReply::json({{"success", false}, {"message", "x"}}));
        QCOMPARE(runTask(SystemSettingsService::fetchSafe()).toJson(), s.toJson());
        servers.primary.route("get_system_settings.php", FakeReply::text("Internal error", 500));
        QCOMPARE(runTask(SystemSettingsService::fetchSafe()).app_title, QStringLiteral("Imehifadhiwa"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below, after
// the class definition it refers to.
KELMO_TEST(TestSystemSettings)
#include "tst_system_settings.moc"

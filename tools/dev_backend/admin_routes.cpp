// Administration scripts of the development back-end: the system settings record and the
// two server-to-server sync scripts.
#include "core/system_settings_service.h"
#include "dev_data.h"
#include "support/fake_server.h"

#include <QHash>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>

namespace {

// What the pretend sync still has to copy, per type; both servers share it.
struct SyncPool {
    qint64 total = 0;  // records missing on one side or the other when the back-end started
    // Grows with each batch from 0 up to `total`; the difference between the two is what remains
    // to be copied.
    qint64 copied = 0;
    // The record counts of the two servers, raised by each batch according to its split. A reply
    // gives them as they were before its batch.
    qint64 mainCount = 0;
    qint64 secondaryCount = 0;
};

// The pools are static, so progress lasts until the process ends and a new registration does not
// reset it. An unknown type would be inserted with zeros, and that could move the entries other
// references point to; the callers use only the two types listed.
SyncPool& pool(const QString& type)
{
    static QHash<QString, SyncPool> pools{
        {QStringLiteral("members"), {2345, 0, 18230, 15885}},
        {QStringLiteral("assets"), {640, 0, 4120, 3480}},
    };
    return pools[type];
}

// Rounds to one decimal: 1000 of 2345 is 426.4 per thousand, rounded to 426 and given as 42.6. An
// empty whole counts as finished, which also avoids dividing by zero.
double percent(qint64 part, qint64 whole)
{
    return whole <= 0 ? 100.0 : std::round(1000.0 * double(part) / double(whole)) / 10.0;
}

Json levelStats(qint64 inserted, double progress)
{
    // Spread a batch over the four asset levels, the branches taking most.
    const qint64 tawi = inserted * 6 / 10;
    const qint64 ndogo = inserted * 2 / 10;
    const qint64 kanda = inserted / 10;
    // Takes what the integer divisions leave over, so the four levels add up to the batch: 427
    // splits into 256, 85, 42 and 44.
    const qint64 kitaifa = inserted - tawi - ndogo - kanda;
    Json levels = Json::object();
    levels["KITAIFA"] = {{"inserted", kitaifa}, {"failed", 0}, {"progress_percent", progress}};
    levels["KANDA"] = {{"inserted", kanda}, {"failed", 0}, {"progress_percent", progress}};
    levels["KANDA NDOGO"] = {{"inserted", ndogo}, {"failed", 0}, {"progress_percent", progress}};
    levels["TAWI"] = {{"inserted", tawi}, {"failed", 0}, {"progress_percent", progress}};
    return levels;
}

FakeReply syncBatch(const QString& type, const RecordedRequest& request)
{
    bool ok = false;
    qint64 limit = request.query.queryItemValue(QStringLiteral("sync_limit")).toLongLong(&ok);
    // A missing, unreadable, zero or negative limit falls back to 1000. The 2345 members then go
    // in batches of 1000, 1000 and 345, and later calls find nothing left.
    if (!ok || limit <= 0)
        limit = 1000;
    SyncPool& p = pool(type);
    const qint64 remaining = p.total - p.copied;
    const qint64 batch = std::min(limit, remaining);
    // Rounded down, the rest going to the secondary server: a batch of 1000 splits into 333 and
    // 667.
    const qint64 toMain = batch / 3;
    const qint64 toSecondary = batch - toMain;
    // Built before the pool is changed below, because the two "before" counts have to show the
    // state ahead of this batch.
    Json reply{
        {"success", true},
        {"message", remaining == 0 ? "Hakuna rekodi zilizokosekana" : "Batch imekamilika"},
        {"main_count_before", p.mainCount},
        {"secondary_count_before", p.secondaryCount},
    };
    p.copied += batch;
    p.mainCount += toMain;
    p.secondaryCount += toSecondary;
    // Worked out after `copied` has grown, so the batch that empties the pool reports 100.
    const double progress = percent(p.copied, p.total);
    Json m2s{{"inserted", toSecondary}, {"failed", 0}, {"skipped_no_key", 0}, {"progress_percent", progress},
             {"success_percent", 100.0}};
    Json s2m{{"inserted", toMain}, {"failed", 0}, {"skipped_no_key", 0}, {"progress_percent", progress},
             {"success_percent", 100.0}};
    if (type == QLatin1String("assets")) {
        m2s["by_level"] = levelStats(toSecondary, progress);
        s2m["by_level"] = levelStats(toMain, progress);
    }
    // `to_sync` still includes this batch, as `remaining` was taken before the copying.
    reply["totals"] = {{"to_sync", remaining}, {"synced", batch}, {"failed", 0}, {"attempted", batch}};
    reply["stats"] = {{"main_to_secondary", m2s}, {"secondary_to_main", s2m}};
    reply["main_status"] = {{"message", "OK"}, {"code", 200}};
    reply["secondary_status"] = {{"message", "OK"}, {"code", 200}};
    // A short pause per batch, so the progress can be watched.
    return FakeReply::json(reply).after(batch > 0 ? 400 : 0);
}

} // namespace

// The settings handlers keep a reference to `data`, so it has to outlive the server's use of them.
// The sync handlers keep their state in pool() instead.
void registerAdminRoutes(FakeServer& server, DevData& data)
{
    // Defaults fill only an empty record, so settings already present are kept.
    if (data.settings.empty())
        data.settings = SystemSettings::defaults().toJson();

    server.route(QStringLiteral("get_system_settings.php"), [&data](const RecordedRequest&) {
        return FakeReply::json({{"success", true}, {"data", data.settings}});
    });

    server.route(QStringLiteral("set_system_settings.php"), [&data](const RecordedRequest& request) {
        const Json body = request.json();
        // Anything but a JSON object is refused with status 400 before the stored settings are
        // touched.
        if (!body.is_object())
            return FakeReply::json({{"success", false}, {"message", "Data si sahihi"}}, 400);
        // Only the known keys are kept, each read as the settings record reads it.
        data.settings = SystemSettings::fromJson(body).toJson();
        return FakeReply::json({{"success", true}, {"message", "Mipangilio imehifadhiwa"}});
    });

    server.route(QStringLiteral("sync_members_between_servers.php"),
                 [](const RecordedRequest& r) { return syncBatch(QStringLiteral("members"), r); });
    server.route(QStringLiteral("sync_assets_between_servers.php"),
                 [](const RecordedRequest& r) { return syncBatch(QStringLiteral("assets"), r); });
}

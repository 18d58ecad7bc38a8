// Constitution feedback scripts of the development back-end: the submissions list (zone and
// name filters, limit), the analysis of the submissions and deletion by a permitted user. The
// primary server keeps the submissions; the secondary has none.
#include "dev_data.h"
#include "support/fake_server.h"
#include "support/feedback_samples.h"

#include <QHash>

namespace {

// Keeps feedback submissions in memory for each server and answers three scripts over them: a
// list, an analysis and a deletion. The list and the analysis pass the rows through the same
// filter, so equal queries select equal submissions, but only the list applies a limit. A deletion
// first checks the requester against the accounts in DevData, then removes the row from the store
// that the other two read.
struct FeedbackStore {
    Json rows = Json::array();
};

FeedbackStore& storeOf(FakeServer& server)
{
    static QHash<FakeServer*, FeedbackStore> stores;
    return stores[&server];
}

// Tries three places in turn: the JSON object held as text in v2_answers_json, then a "key:" line
// in extra_comments, then the row's own field. An empty JSON answer falls through to the next
// place. For the key "region", the line " region: Mbeya " gives "Mbeya".
QString answerOf(const Json& row, const char* key)
{
    const auto answers = json::tryParse(json::text(json::field(row, "v2_answers_json")));
    if (answers && answers->is_object()) {
        const QString value = json::text(json::field(*answers, key));
        if (!value.isEmpty())
            return value;
    }
    const QString prefix = QString::fromLatin1(key) + QLatin1Char(':');
    for (const QString& line : json::text(json::field(row, "extra_comments")).split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(prefix))
            return line.trimmed().mid(prefix.size()).trimmed();
    return json::text(json::field(row, key));
}

// An empty filter lets every row pass. kanda must equal the whole denomination answer, ignoring
// case and outer spaces, while q need only occur inside the name or the region. Rows keep their
// stored order, which the list handler relies on when it walks them backwards.
Json matching(const Json& rows, const RecordedRequest& request)
{
    const QString kanda = request.query.queryItemValue(QStringLiteral("kanda"), QUrl::FullyDecoded).trimmed().toLower();
    const QString q = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed().toLower();
    Json out = Json::array();
    for (const Json& row : rows) {
        if (!kanda.isEmpty() && answerOf(row, "denomination").trimmed().toLower() != kanda)
            continue;
        if (!q.isEmpty() && !answerOf(row, "full_name").toLower().contains(q) && !answerOf(row, "region").toLower().contains(q))
            continue;
        out.push_back(row);
    }
    return out;
}

// The users that may delete: an administrator or a holder of the deletion key.
bool mayDelete(const DevData& data, qint64 userId)
{
    for (const Json& user : data.users) {
        if (json::wholeNumber(json::field(user, "id")) != userId)
            continue;
        if (json::text(json::field(user, "role")).toLower() == QLatin1String("admin"))
            return true;
        for (const QString& key : json::text(json::field(user, "permissions")).split(QLatin1Char(',')))
            if (key.trimmed() == QLatin1String("katiba_feedback_delete"))
                return true;
    }
    // A requester id that belongs to no account also ends here and is refused.
    return false;
}

} // namespace

void registerFeedbackRoutes(FakeServer& server, DevData& data, bool withSamples)
{
    FeedbackStore& store = storeOf(server);
    if (withSamples)
        store.rows = feedback_samples::rows(137);

    server.route(QStringLiteral("get_katiba_feedback.php"), [&store](const RecordedRequest& request) {
        bool ok = false;
        qint64 limit = request.query.queryItemValue(QStringLiteral("limit")).toLongLong(&ok);
        // A missing, unreadable, zero or negative limit becomes 100.
        if (!ok || limit <= 0)
            limit = 100;
        Json rows = matching(store.rows, request);
        // Newest first, as the server lists them.
        Json out = Json::array();
        for (auto it = rows.rbegin(); it != rows.rend() && qint64(out.size()) < limit; ++it)
            out.push_back(*it);
        return FakeReply::json(Json{{"success", true}, {"data", out}});
    });
    server.route(QStringLiteral("get_katiba_feedback_analytics.php"), [&store](const RecordedRequest& request) {
        return FakeReply::json(Json{{"success", true}, {"data", feedback_samples::analytics(matching(store.rows, request))}});
    });
    server.route(QStringLiteral("delete_katiba_feedback.php"), [&store, &data](const RecordedRequest& request) {
        const Json body = request.json();
        const qint64 id = json::wholeNumber(json::field(body, "id"));
        const qint64 requester = json::wholeNumber(json::field(body, "requester_user_id"));
        if (!mayDelete(data, requester))
            return FakeReply::json(Json{{"success", false}, {"message", "Huna ruhusa ya kufuta maoni."}}, 403);
        for (auto it = store.rows.begin(); it != store.rows.end(); ++it) {
            if (json::wholeNumber(json::field(*it, "id")) == id) {
                // Erasing invalidates the iterator, so the handler returns at once instead of
                // continuing the loop.
                store.rows.erase(it);
                return FakeReply::json(Json{{"success", true}, {"message", "Maoni yamefutwa."}});
            }
        }
        return FakeReply::json(Json{{"success", false}, {"message", "Maoni hayakupatikana."}});
    });
}

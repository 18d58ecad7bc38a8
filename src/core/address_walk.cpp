#include "address_walk.h"

#include "dual_server_api.h"
#include "platform/json_values.h"
#include "server_config.h"

#include <QDebug>
#include <QSet>

namespace walk_detail {

std::optional<std::chrono::milliseconds>& walkTimeoutOverride()
{
    static std::optional<std::chrono::milliseconds> timeout;
    return timeout;
}

QString serverKey(const QUrl& url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

enum class ServerState { Open, Refused, MayHoldIt };

struct WalkServers {
    QStringList order;
    QHash<QString, ServerState> states;

    ServerState state(const QString& server) const { return states.value(server, ServerState::Open); }
    void close(const QString& server, ServerState how)
    {
        if (!order.contains(server))
            order << server;
        if (state(server) == ServerState::Open)
            states.insert(server, how);
    }
    void asked(const QString& server)
    {
        if (!order.contains(server))
            order << server;
    }
    // The first server, in the order they were asked, that gave a word of its own or may
    // hold the body: whether it is one that may hold it.
    bool firstWordIsUnknown() const
    {
        for (const QString& s : order) {
            const ServerState st = state(s);
            if (st != ServerState::Open)
                return st == ServerState::MayHoldIt;
        }
        return false;
    }
};

struct Asked {
    std::optional<HttpResponse> reply;
    std::exception_ptr error;
    // The rule's word on the reply, asked once (a rule may parse a large body).
    AddressWalk::Verdict verdict = AddressWalk::Verdict::MoveOn;
};

} // namespace walk_detail


const AddressWalk::Attempt* AddressWalk::Outcome::lastReply() const
{
    for (qsizetype i = attempts.size() - 1; i >= 0; --i)
        if (attempts.at(i).reply)
            return &attempts.at(i);
    return nullptr;
}

std::exception_ptr AddressWalk::Outcome::lastError() const
{
    for (qsizetype i = attempts.size() - 1; i >= 0; --i)
        if (attempts.at(i).error)
            return attempts.at(i).error;
    return nullptr;
}

QList<AddressWalk::Step> AddressWalk::withFailOver(const QStringList& endpoints)
{
    QList<Step> steps;
    for (const QString& endpoint : endpoints) {
        const QUrl primary = DualServerApi::mainUri(endpoint);
        steps.append(Step{primary, DualServerApi::secondaryUriFromMain(primary)});
    }
    return steps;
}

QList<AddressWalk::Step> AddressWalk::direct(const QStringList& addresses)
{
    QList<Step> steps;
    for (const QString& address : addresses)
        steps.append(Step{QUrl(address), QUrl()});
    return steps;
}

QString AddressWalk::serverOf(const QUrl& address)
{
    const QString key = walk_detail::serverKey(address);
    for (const QString& root : {ServerConfig::primaryServerRoot(), ServerConfig::primaryHttpsRoot()})
        if (walk_detail::serverKey(QUrl(root)) == key)
            return QStringLiteral("primary");
    return key;
}

std::chrono::milliseconds AddressWalk::timeoutFor(std::chrono::milliseconds screensOwn)
{
    return walk_detail::walkTimeoutOverride().value_or(screensOwn);
}

void AddressWalk::setTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout)
{
    walk_detail::walkTimeoutOverride() = timeout;
}

AddressWalk::Verdict AddressWalk::jsonObjectWith200(const HttpResponse& reply)
{
    const auto body = json::tryParse(reply.body);
    if (!body || !body->is_object())
        return Verdict::MoveOn;
    if (reply.status == 200)
        return Verdict::Accept;
    return reply.status == 404 ? Verdict::MoveOn : Verdict::Refusal;
}

QCoro::Task<AddressWalk::Outcome> AddressWalk::run(Plan plan)
{
    Outcome outcome;
    QSet<QString> askedAddresses;
    walk_detail::WalkServers servers;
    const Sender send = plan.send ? plan.send : Sender([](HttpRequest r) { return HttpClient::send(std::move(r)); });

    // Asks one address, unless it was asked already or its server is asked no more.
    auto ask = [&](const QUrl& address) -> QCoro::Task<std::optional<walk_detail::Asked>> {
        const QString key = address.toString(QUrl::FullyEncoded);
        const QString server = serverOf(address);
        if (address.isEmpty() || askedAddresses.contains(key) || servers.state(server) != walk_detail::ServerState::Open)
            co_return std::nullopt;
        if (plan.stillWanted && !plan.stillWanted())
            co_return std::nullopt;
        askedAddresses.insert(key);
        servers.asked(server);
        HttpRequest request = plan.request(address);
        request.timeout = timeoutFor(request.timeout);
        const bool hasBody = request.method != "GET" && request.method != "HEAD";
        walk_detail::Asked asked;
        try {
            asked.reply = co_await send(std::move(request));
        } catch (const NetworkError& e) {
            asked.error = std::current_exception();
            if (hasBody && e.outcomeUnknown()) {
                servers.close(server, walk_detail::ServerState::MayHoldIt);
                outcome.unknownDetail = address.toString() + QStringLiteral(": ") + e.message();
                qWarning().noquote() << QStringLiteral("%1: no whole answer from %2 (%3); nothing more goes to that server")
                                            .arg(plan.name, address.toString(), e.message());
            }
        } catch (...) {
            asked.error = std::current_exception();
        }
        if (asked.reply)
            asked.verdict = plan.rule(*asked.reply);
        if (asked.verdict == Verdict::Refusal)
            servers.close(server, walk_detail::ServerState::Refused);
        co_return asked;
    };

    for (const Step& step : plan.steps) {
        if (plan.stillWanted && !plan.stillWanted())
            break;
        std::optional<walk_detail::Asked> first = co_await ask(step.address);
        std::optional<walk_detail::Asked> result = first;
        QUrl from = step.address;
        if (!(first && first->reply && first->reply->status == 200) && !step.failOver.isEmpty()) {
            const bool withBody = plan.request(step.failOver).method != "GET";
            std::optional<walk_detail::Asked> second = co_await ask(step.failOver);
            if (second && (second->reply || !first)) {
                result = second;
                from = step.failOver;
            } else if (second && first && first->reply && !withBody) {
                // A GET keeps the fail-over's error over the first's refusal.
                result = second;
                from = step.failOver;
            }
        }
        if (!result)
            continue;
        outcome.attempts.append(Attempt{from, std::move(result->reply), result->error, result->verdict});
        const Attempt& attempt = outcome.attempts.last();
        if (attempt.verdict == Verdict::Accept) {
            outcome.accepted = true;
            co_return outcome;
        }
        if (attempt.error && plan.errorsEndTheWalk)
            std::rethrow_exception(attempt.error);
    }
    outcome.outcomeUnknown = servers.firstWordIsUnknown();
    co_return outcome;
}

UnreadableReplyError unreadableReply(const QString& where, const QString& detail)
{
    return UnreadableReplyError(where + QStringLiteral(": ") + detail);
}

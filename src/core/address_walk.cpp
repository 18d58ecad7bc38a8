/*
 * Sends a request through a list of addresses until a server accepts it, without repeating a
 * request with a body at a server where it may already have run. run() goes step by step, applies
 * the caller's rule to the replies and keeps a state per server in WalkServers; a server that
 * refused, may hold the body or answered unreadably is asked no more in that walk. The Outcome
 * gathers the attempts, the result and the texts, and replyOrThrow(), throwIfUnknown() and
 * logLine() turn it into a value, an exception or a log line.
 */
#include "address_walk.h"

#include "dual_server_api.h"
#include "platform/json_values.h"
#include "server_config.h"

#include <QDebug>
#include <QSet>

namespace walk_detail {

// One process-wide value, returned by reference so that the setter can write through it. Empty
// means that the request's own timeout applies.
std::optional<std::chrono::milliseconds>& walkTimeoutOverride()
{
    static std::optional<std::chrono::milliseconds> timeout;
    return timeout;
}

// Two addresses are on one server when host and port agree. A missing port is filled in by scheme,
// 443 for https and 80 otherwise, so an https address with :443 written out and one without a port
// give the same key.
QString serverKey(const QUrl& url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// Open is the one state in which a server may still be asked; the other three are final for the
// walk.
enum class ServerState { Open, Refused, MayHoldIt, DoneUnreadable };

// `order` lists the servers as they were first asked, which result() relies on. `states` has
// entries for closed servers alone, and the first closing state stands.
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
    // What the servers said, nothing being accepted: a 2xx that could not be read wins (that
    // server ran the script); otherwise the first server, in the order they were asked, that
    // gave a word of its own or may hold the body.
    AddressWalk::Result result() const
    {
        for (const QString& s : order)
            if (state(s) == ServerState::DoneUnreadable)
                return AddressWalk::Result::DoneUnreadable;
        // A primary that refused and a secondary whose answer was lost give Refused; a primary
        // whose answer was lost and a secondary that refused give Unknown.
        for (const QString& s : order) {
            const ServerState st = state(s);
            if (st == ServerState::Refused)
                return AddressWalk::Result::Refused;
            if (st == ServerState::MayHoldIt)
                return AddressWalk::Result::Unknown;
        }
        return AddressWalk::Result::NotSent;
    }
    QStringList mayHold() const
    {
        QStringList held;
        for (const QString& s : order)
            if (state(s) == ServerState::MayHoldIt || state(s) == ServerState::DoneUnreadable)
                held << s;
        return held;
    }
};

// What came of one address: after the send, either `reply` or `error` is set. Without a reply the
// verdict stays at MoveOn.
struct Asked {
    std::optional<HttpResponse> reply;
    std::exception_ptr error;
    // The rule's word on the reply, asked once (a rule may parse a large body).
    AddressWalk::Verdict verdict = AddressWalk::Verdict::MoveOn;
    bool doneUnreadable = false;
};

// Other methods count as carrying a body, and so as able to change something on the server. The
// comparison is case-sensitive: "get" would count as one of those.
bool isGetOrHead(const QByteArray& method)
{
    return method == "GET" || method == "HEAD";
}

bool is2xx(int status)
{
    return status >= 200 && status <= 299;
}

// A refusal's own text: its `message`, else its `error`.
QString refusalTextOf(const HttpResponse& reply)
{
    const auto body = json::tryParse(reply.body);
    if (!body || !body->is_object())
        return {};
    for (const char* key : {"message", "error"}) {
        const Json& value = json::field(*body, key);
        // A blank `message` does not end the search, so an empty `message` beside an `error` of
        // "Full" gives "Full".
        if (!value.is_null()) {
            const QString text = json::text(value).trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

} // namespace walk_detail


// Returns a pointer into `attempts`, valid while the Outcome lives and the list is unchanged; null
// when no recorded attempt has a reply.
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

// The empty QUrl tells run() that the step has no fail-over.
QList<AddressWalk::Step> AddressWalk::direct(const QStringList& addresses)
{
    QList<Step> steps;
    for (const QString& address : addresses)
        steps.append(Step{QUrl(address), QUrl()});
    return steps;
}

// Gives the primary's two roots one name, so closing that server under one of them closes it under
// the other. An address on neither known server is named by its host and port.
QString AddressWalk::serverOf(const QUrl& address)
{
    const QString key = walk_detail::serverKey(address);
    for (const QString& root : {ServerConfig::primaryServerRoot(), ServerConfig::primaryHttpsRoot()})
        if (walk_detail::serverKey(QUrl(root)) == key)
            return QString::fromLatin1(kPrimary);
    if (walk_detail::serverKey(QUrl(ServerConfig::secondaryApiBase())) == key)
        return QString::fromLatin1(kSecondary);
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

// Accepts exactly 200: a JSON object with 201 is a Refusal here, while a 404 or a body that is no
// object moves on.
AddressWalk::Verdict AddressWalk::jsonObjectWith200(const HttpResponse& reply)
{
    const auto body = json::tryParse(reply.body);
    if (!body || !body->is_object())
        return Verdict::MoveOn;
    if (reply.status == 200)
        return Verdict::Accept;
    return reply.status == 404 ? Verdict::MoveOn : Verdict::Refusal;
}

namespace walk_detail {

// Shared by successFlag() and jsonObjectAccepting(). `accepts` is asked about a 2xx object alone;
// a 404 moves on even with an object, and other statuses with one are a refusal.
AddressWalk::Verdict judgeJsonObject(const HttpResponse& reply, const std::function<bool(const Json&)>& accepts)
{
    const auto body = json::tryParse(reply.body);
    if (!body || !body->is_object())
        return AddressWalk::Verdict::MoveOn;
    if (is2xx(reply.status))
        return accepts(*body) ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::Refusal;
    return reply.status == 404 ? AddressWalk::Verdict::MoveOn : AddressWalk::Verdict::Refusal;
}

bool saysSuccess(const Json& body)
{
    if (json::isTrue(json::field(body, "success")))
        return true;
    const Json& status = json::field(body, "status");
    return status.is_string() && status.get_ref<const std::string&>() == "success";
}

} // namespace walk_detail

AddressWalk::Verdict AddressWalk::successFlag(const HttpResponse& reply)
{
    return walk_detail::judgeJsonObject(reply, walk_detail::saysSuccess);
}

AddressWalk::Rule AddressWalk::jsonObjectAccepting(std::function<bool(const Json&)> accepts)
{
    return [accepts = std::move(accepts)](const HttpResponse& reply) { return walk_detail::judgeJsonObject(reply, accepts); };
}

// Accepts a 2xx object that has no `success` flag. A boolean false refuses before the status is
// looked at, so it does so for a 404 as well; the text "false" or the number 0 does not.
AddressWalk::Verdict AddressWalk::notRefused(const HttpResponse& reply)
{
    const auto body = json::tryParse(reply.body);
    if (!body || !body->is_object())
        return Verdict::MoveOn;
    const Json& success = json::field(*body, "success");
    if (success.is_boolean() && !success.get<bool>())
        return Verdict::Refusal;
    if (walk_detail::is2xx(reply.status))
        return Verdict::Accept;
    return reply.status == 404 ? Verdict::MoveOn : Verdict::Refusal;
}

// Takes the plan by value, so the coroutine owns it through the waits; `ask` refers to the locals
// here and is awaited before they go. Send errors are recorded in the Outcome, unless
// `errorsEndTheWalk` is set and the attempt's error is rethrown.
QCoro::Task<AddressWalk::Outcome> AddressWalk::run(Plan plan)
{
    Outcome outcome;
    QSet<QString> askedAddresses;
    walk_detail::WalkServers servers;
    // The first reply of each server that refused, for its text.
    QHash<QString, HttpResponse> refusals;
    const Sender send = plan.send ? plan.send : Sender([](HttpRequest r) { return HttpClient::send(std::move(r)); });

    // Asks one address, unless it was asked already or its server is asked no more.
    auto ask = [&](const QUrl& address) -> QCoro::Task<std::optional<walk_detail::Asked>> {
        const QString key = address.toString(QUrl::FullyEncoded);
        const QString server = serverOf(address);
        // A skipped address yields no value, which the loop tells apart from a failed attempt. The
        // server test matters for bodies: after a lost answer, another address on the same server
        // could run the script twice.
        if (address.isEmpty() || askedAddresses.contains(key) || servers.state(server) != walk_detail::ServerState::Open)
            co_return std::nullopt;
        if (plan.stillWanted && !plan.stillWanted())
            co_return std::nullopt;
        askedAddresses.insert(key);
        servers.asked(server);
        HttpRequest request = plan.request(address);
        request.timeout = timeoutFor(request.timeout);
        const bool hasBody = !walk_detail::isGetOrHead(request.method);
        walk_detail::Asked asked;
        try {
            asked.reply = co_await send(std::move(request));
        } catch (const NetworkError& e) {
            asked.error = std::current_exception();
            // Without a body, or when the error leaves no doubt about the outcome, the server
            // stays Open and another address on it may be tried.
            if (hasBody && e.outcomeUnknown()) {
                servers.close(server, walk_detail::ServerState::MayHoldIt);
                if (outcome.unknownDetail.isEmpty())
                    outcome.unknownDetail = address.toString() + QStringLiteral(": ") + e.message();
                qWarning().noquote() << QStringLiteral("%1: no whole answer from %2 (%3); nothing more goes to that server")
                                            .arg(plan.name, address.toString(), e.message());
            }
        } catch (...) {
            asked.error = std::current_exception();
        }
        if (asked.reply) {
            const HttpResponse& reply = *asked.reply;
            // A 2xx to a body: the script ran there, whatever it printed.
            const bool ran = hasBody && walk_detail::is2xx(reply.status);
            // When JSON is expected, a 2xx that does not parse is settled without asking the rule.
            // One that parses but that the rule passes over, such as a bare array under an object
            // rule, ends in the same state just below.
            if (ran && plan.expectsJson && !json::tryParse(reply.body))
                asked.doneUnreadable = true;
            else
                asked.verdict = plan.rule(reply);
            if (ran && asked.verdict == Verdict::MoveOn)
                asked.doneUnreadable = true;
            if (asked.doneUnreadable) {
                asked.verdict = Verdict::MoveOn;
                servers.close(server, walk_detail::ServerState::DoneUnreadable);
                const QString detail = QStringLiteral("%1 answered %2 with a body that cannot be read: %3")
                                           .arg(address.toString(), QString::number(reply.status),
                                                reply.body.isEmpty() ? QStringLiteral("(empty)") : reply.body.left(200));
                outcome.unknownDetail = detail;
                qWarning().noquote() << QStringLiteral("%1: %2; nothing is sent again").arg(plan.name, detail);
            }
        }
        if (asked.verdict == Verdict::Refusal) {
            servers.close(server, walk_detail::ServerState::Refused);
            if (!refusals.contains(server))
                refusals.insert(server, *asked.reply);
        }
        co_return asked;
    };

    for (const Step& step : plan.steps) {
        if (plan.stillWanted && !plan.stillWanted())
            break;
        const bool withBody = !walk_detail::isGetOrHead(plan.request(step.address).method);
        std::optional<walk_detail::Asked> first = co_await ask(step.address);
        std::optional<walk_detail::Asked> result = first;
        QUrl from = step.address;
        // The fail-over is asked when the first gives no 200; for a body, no 2xx (the script ran).
        const bool firstAnswered = first && first->reply
            && (first->reply->status == 200 || (withBody && walk_detail::is2xx(first->reply->status)));
        if (!firstAnswered && !step.failOver.isEmpty()) {
            std::optional<walk_detail::Asked> second = co_await ask(step.failOver);
            // The second answer replaces the first when it is a reply or the first was skipped.
            // For a body, a first 500 followed by a fail-over timeout keeps the 500 as the
            // attempt, while a lost answer is still noted in `servers`.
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
        outcome.attempts.append(Attempt{from, std::move(result->reply), result->error, result->verdict, result->doneUnreadable});
        const Attempt& attempt = outcome.attempts.last();
        if (attempt.verdict == Verdict::Accept) {
            outcome.accepted = true;
            outcome.result = Result::Accepted;
            outcome.acceptedBy = serverOf(attempt.address);
            outcome.acceptedJson = json::tryParse(attempt.reply->body);
            outcome.mayHold = servers.mayHold();
            // Other servers may hold the body as well, for example a primary whose answer was lost
            // before the secondary accepted.
            outcome.mayHold.removeAll(outcome.acceptedBy);
            co_return outcome;
        }
        // The script ran at that server: nothing is sent anywhere again.
        if (attempt.doneUnreadable)
            break;
        if (attempt.error && plan.errorsEndTheWalk)
            std::rethrow_exception(attempt.error);
    }
    outcome.result = servers.result();
    outcome.outcomeUnknown = outcome.result == Result::Unknown || outcome.result == Result::DoneUnreadable;
    outcome.mayHold = servers.mayHold();
    if (outcome.result == Result::Refused) {
        // Finds the first refusing server in the order of asking, the same one that made result()
        // say Refused.
        for (const QString& server : servers.order) {
            if (servers.state(server) == walk_detail::ServerState::Refused) {
                outcome.refusalText = walk_detail::refusalTextOf(refusals.value(server));
                break;
            }
        }
    }
    co_return outcome;
}

// Runs a plan of one step without a fail-over. The address handed to the request function is the
// request's own, so it can be ignored; an empty rule falls back to successFlag().
QCoro::Task<AddressWalk::Outcome> AddressWalk::sendOne(HttpRequest request, QString name, Rule rule, bool expectsJson)
{
    Plan plan;
    plan.name = std::move(name);
    plan.expectsJson = expectsJson;
    plan.steps = {Step{request.url, QUrl()}};
    plan.request = [request](const QUrl&) { return request; };
    plan.rule = rule ? std::move(rule) : Rule(successFlag);
    co_return co_await run(std::move(plan));
}

// Returns the JSON of an accepted outcome and throws for the others. With NotSent, the last
// attempt's error comes first, then the last reply as unreadable; a walk without attempts ends in
// "No address was asked".
Json AddressWalk::replyOrThrow(const Outcome& outcome)
{
    switch (outcome.result) {
    case Result::Accepted:
        return outcome.acceptedJson.value_or(Json());
    case Result::Unknown:
    case Result::DoneUnreadable:
        throwIfUnknown(outcome);
        break;
    case Result::Refused: {
        // Stays 0 when no recorded attempt has a reply: for a GET refused with 403 whose fail-over
        // then fails, the list keeps the fail-over's error, while the refusal text is still there.
        int status = 0;
        if (const Attempt* last = outcome.lastReply())
            status = last->reply->status;
        throw RefusedError(outcome.refusalText, status);
    }
    case Result::NotSent:
        break;
    }
    if (!outcome.attempts.isEmpty() && outcome.attempts.last().error)
        std::rethrow_exception(outcome.attempts.last().error);
    if (const Attempt* last = outcome.lastReply())
        throw unreadableReply(QStringLiteral("%1 (status %2)").arg(last->address.toString(), QString::number(last->reply->status)),
                              last->reply->body.left(200));
    if (const std::exception_ptr error = outcome.lastError())
        std::rethrow_exception(error);
    throw NetworkError(QStringLiteral("No address was asked"), Delivery::NotSent);
}

// Returns quietly for Accepted, Refused and NotSent. The flag passed on tells a 2xx that could not
// be read from an answer that was lost.
void AddressWalk::throwIfUnknown(const Outcome& outcome)
{
    if (outcome.result == Result::Unknown || outcome.result == Result::DoneUnreadable)
        throw OutcomeUnknownError(outcome.unknownDetail, outcome.result == Result::DoneUnreadable);
}

QString AddressWalk::logLine(const QString& what, const Outcome& outcome)
{
    switch (outcome.result) {
    case Result::Accepted:
        return QStringLiteral("%1: accepted by %2").arg(what, outcome.acceptedBy);
    case Result::DoneUnreadable:
        return QStringLiteral("%1: answered 2xx, the answer cannot be read (%2)").arg(what, outcome.unknownDetail);
    case Result::Unknown:
        return QStringLiteral("%1: outcome unknown (%2)").arg(what, outcome.unknownDetail);
    case Result::Refused:
        return QStringLiteral("%1: refused: %2").arg(what, outcome.refusalText);
    case Result::NotSent:
        break;
    }
    // An exception_ptr gives no text by itself, so the last attempt's error is rethrown and caught
    // to read it. With a reply in its place, the body is cut to 200 characters to keep the line
    // short.
    QString detail;
    if (!outcome.attempts.isEmpty() && outcome.attempts.last().error) {
        try {
            std::rethrow_exception(outcome.attempts.last().error);
        } catch (const std::exception& e) {
            detail = QString::fromStdString(e.what());
        }
    } else if (const Attempt* last = outcome.lastReply()) {
        detail = QStringLiteral("status %1: %2").arg(QString::number(last->reply->status), last->reply->body.left(200));
    }
    return QStringLiteral("%1: not sent (%2)").arg(what, detail);
}

UnreadableReplyError unreadableReply(const QString& where, const QString& detail)
{
    return UnreadableReplyError(where + QStringLiteral(": ") + detail);
}

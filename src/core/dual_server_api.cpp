#include "dual_server_api.h"

#include "address_walk.h"
#include "platform/app_error.h"
#include "server_config.h"

#include <QDebug>
#include <QStringList>
#include <exception>

using namespace std::chrono_literals;

QString DualServerApi::_normalizeEndpoint(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = s.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? s : s.mid(slash + 1);
}

static QUrl parseUrl(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw PlatformError(QStringLiteral("FormatException: Invalid address: ") + text);
    return url;
}

QUrl DualServerApi::mainUri(const QString& endpoint)
{
    if (endpoint.startsWith(QLatin1String("http://")) || endpoint.startsWith(QLatin1String("https://")))
        return parseUrl(endpoint);
    return parseUrl(ServerConfig::primaryServerRoot() + _normalizeEndpoint(endpoint));
}

QUrl DualServerApi::secondaryUriFromMain(const QUrl& primary)
{
    const QStringList segments = primary.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString last = segments.isEmpty() ? QString() : _normalizeEndpoint(segments.last());
    QUrl url(ServerConfig::secondaryApiBase() + last);
    if (primary.hasQuery())
        url.setQuery(primary.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QString DualServerApi::mainLegacyUrl()
{
    return ServerConfig::primaryServerRoot() + QStringLiteral("register_member.php");
}

QCoro::Task<HttpResponse> DualServerApi::_postJson(QUrl url, Json body, std::chrono::milliseconds timeout)
{
    co_return co_await HttpClient::send(HttpRequest::postJson(url, json::dumpUtf8(body), timeout));
}

bool DualServerApi::isSuccessfulResponse(const HttpResponse& reply)
{
    if (reply.status < 200 || reply.status > 299)
        return false;
    const auto body = json::tryParse(reply.body);
    return body && body->is_object() && json::isTrue(json::field(*body, "success"));
}

void DualServerApi::sendInBackground(HttpRequest request)
{
    // A detached task: it runs on after the caller returns and reports nothing.
    [](HttpRequest r) -> QCoro::Task<void> {
        try {
            co_await HttpClient::send(std::move(r));
        } catch (...) {
        }
    }(std::move(request));
}

namespace {

// The fall-back of getWithFallback and postJsonWithFallback is the walk's fail-over: the
// primary's status 200 wins (for a POST any 2xx: the script ran there); otherwise the
// secondary's reply, whatever its status. When the secondary fails, the primary's error; and
// for a POST the primary's reply too, so that its refusal ("Password ya sasa si sahihi") is not
// turned into the secondary's network error.
QCoro::Task<HttpResponse> withFallback(QUrl primary, QUrl secondary, AddressWalk::MakeRequest make, QString name)
{
    AddressWalk::Plan plan;
    plan.name = std::move(name);
    plan.steps = {AddressWalk::Step{primary, secondary}};
    plan.request = std::move(make);
    // The caller reads the reply: any answer that ends the fail-over is handed over as it is.
    plan.expectsJson = false;
    plan.rule = [](const HttpResponse& reply) {
        return reply.status >= 200 && reply.status <= 299 ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn;
    };
    const AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(plan));
    if (outcome.attempts.isEmpty())
        throw NetworkError(QStringLiteral("No address was asked"), Delivery::NotSent);
    const AddressWalk::Attempt& last = outcome.attempts.last();
    if (last.reply)
        co_return *last.reply;
    std::rethrow_exception(last.error);
}

} // namespace

QCoro::Task<HttpResponse> DualServerApi::getWithFallback(QString endpoint, std::chrono::milliseconds timeout)
{
    const QUrl primary = mainUri(endpoint);
    const QUrl secondary = secondaryUriFromMain(primary);
    // Named: GCC 12 destroys a lambda temporary passed by value to a coroutine one time too many.
    const AddressWalk::MakeRequest make = [timeout](const QUrl& u) {
        HttpRequest r = HttpRequest::get(u, timeout);
        return r;
    };
    co_return co_await withFallback(primary, secondary, make, QStringLiteral("GET ") + endpoint);
}

QCoro::Task<HttpResponse> DualServerApi::postJsonWithFallback(Json body, QString endpoint, std::chrono::milliseconds timeout)
{
    const QUrl primary = mainUri(endpoint);
    const QUrl secondary = secondaryUriFromMain(primary);
    const QByteArray data = json::dumpUtf8(body);
    // A named function: GCC 12 destroys a lambda temporary passed by value to a coroutine one
    // time too many, which here would release the body while the request still sends it.
    const AddressWalk::MakeRequest make = [timeout, data](const QUrl& u) { return HttpRequest::postJson(u, data, timeout); };
    co_return co_await withFallback(primary, secondary, make, QStringLiteral("POST ") + endpoint);
}

namespace {

// The member a body names, for the log: the names and the contact fields it has.
QString memberOf(const Json& body)
{
    QStringList parts;
    for (const char* key : {"firstname", "middlename", "lastname", "phone", "email"}) {
        const QString value = body.is_object() ? json::text(json::field(body, key)).trimmed() : QString();
        if (!value.isEmpty())
            parts << value;
    }
    return parts.isEmpty() ? QStringLiteral("(no name)") : parts.join(QLatin1Char(' '));
}

} // namespace

QCoro::Task<AddressWalk::Outcome> DualServerApi::postMainThenMirror(Json body, QString endpoint, std::chrono::milliseconds timeout)
{
    const QUrl primary = mainUri(endpoint);
    const QUrl secondary = secondaryUriFromMain(primary);
    const QByteArray data = json::dumpUtf8(body);

    AddressWalk::Plan plan;
    plan.name = QStringLiteral("POST ") + endpoint;
    // The primary, then the secondary unless the primary accepted it or answered 2xx (the
    // script ran there): a refusal of the primary is the secondary's turn, as any failure.
    plan.steps = {AddressWalk::Step{primary, QUrl()}, AddressWalk::Step{secondary, QUrl()}};
    plan.request = [data, timeout](const QUrl& u) { return HttpRequest::postJson(u, data, timeout); };
    plan.rule = [](const HttpResponse& reply) {
        if (isSuccessfulResponse(reply))
            return AddressWalk::Verdict::Accept;
        const auto decoded = json::tryParse(reply.body);
        // The script's JSON answer that is not an acceptance is that server's refusal.
        if (decoded && decoded->is_object() && reply.status != 404)
            return AddressWalk::Verdict::Refusal;
        return AddressWalk::Verdict::MoveOn;
    };
    AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(plan));

    // Where the script ran (accepted, or a 2xx that cannot be read), the other server gets its
    // copy, unless that one may hold the body already: a second copy there would be a second
    // member; the members' server sync brings the two servers together.
    QString ranAt;
    if (outcome.result == AddressWalk::Result::Accepted)
        ranAt = outcome.acceptedBy;
    else if (outcome.result == AddressWalk::Result::DoneUnreadable && !outcome.attempts.isEmpty())
        ranAt = AddressWalk::serverOf(outcome.attempts.last().address);
    const QString primaryServer = QString::fromLatin1(AddressWalk::kPrimary);
    if (!ranAt.isEmpty()) {
        const bool toSecondary = ranAt == primaryServer;
        const QUrl other = toSecondary ? secondary : primary;
        const QString otherServer = toSecondary ? QString::fromLatin1(AddressWalk::kSecondary) : primaryServer;
        if (outcome.mayHold.contains(otherServer)) {
            qWarning().noquote() << QStringLiteral("Not copied to the %1 server, which may hold it already (%2): %3")
                                        .arg(otherServer, other.toString(), memberOf(body));
        } else {
            sendInBackground(HttpRequest::postJson(other, data, timeout));
        }
    }
    co_return outcome;
}

QCoro::Task<HttpResponse> DualServerApi::postJsonMainThenMirror(Json body, QString endpoint, std::chrono::milliseconds timeout)
{
    const AddressWalk::Outcome outcome = co_await postMainThenMirror(std::move(body), std::move(endpoint), timeout);
    if (outcome.accepted)
        co_return outcome.acceptedReply();
    // The first refusal carries the message the user must see; an error of the other server
    // must not turn it into a network failure.
    if (outcome.result == AddressWalk::Result::Refused) {
        for (const AddressWalk::Attempt& attempt : outcome.attempts)
            if (attempt.verdict == AddressWalk::Verdict::Refusal)
                co_return *attempt.reply;
    }
    if (outcome.result == AddressWalk::Result::DoneUnreadable)
        co_return *outcome.attempts.last().reply;
    // The first error whose outcome is unknown, else the last error or reply.
    if (outcome.result == AddressWalk::Result::Unknown) {
        for (const AddressWalk::Attempt& attempt : outcome.attempts) {
            if (!attempt.error)
                continue;
            try {
                std::rethrow_exception(attempt.error);
            } catch (const NetworkError& e) {
                if (e.outcomeUnknown())
                    throw;
            } catch (...) {
            }
        }
    }
    if (!outcome.attempts.isEmpty() && outcome.attempts.last().error)
        std::rethrow_exception(outcome.attempts.last().error);
    if (const AddressWalk::Attempt* last = outcome.lastReply())
        co_return *last->reply;
    throw NetworkError(QStringLiteral("No address was asked"), Delivery::NotSent);
}

QCoro::Task<void> DualServerApi::mirrorJsonToSecondary(Json body, QString endpoint, quint64 connectionGroup)
{
    const QUrl secondary = secondaryUriFromMain(mainUri(endpoint));
    HttpRequest request = HttpRequest::postJson(secondary, json::dumpUtf8(body), 20s);
    request.connectionGroup = connectionGroup;
    co_await HttpClient::send(std::move(request));
}

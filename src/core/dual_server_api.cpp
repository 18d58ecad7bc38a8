#include "dual_server_api.h"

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

// The fall-back of getWithFallback and postJsonWithFallback: the primary's status 200 wins;
// otherwise the secondary's reply, whatever its status. When the secondary fails, the
// primary's error; and with `keepPrimaryReply` (a POST) the primary's reply too, so that its
// refusal ("Password ya sasa si sahihi") is not turned into the secondary's network error.
template <typename MakeRequest>
QCoro::Task<HttpResponse> withFallback(QUrl primary, QUrl secondary, MakeRequest make, bool keepPrimaryReply)
{
    std::exception_ptr primaryError;
    std::optional<HttpResponse> primaryReply;
    try {
        HttpResponse reply = co_await HttpClient::send(make(primary));
        if (reply.status == 200)
            co_return reply;
        primaryReply = std::move(reply);
    } catch (...) {
        primaryError = std::current_exception();
    }
    try {
        co_return co_await HttpClient::send(make(secondary));
    } catch (...) {
        if (primaryError)
            std::rethrow_exception(primaryError);
        if (keepPrimaryReply && primaryReply)
            co_return *primaryReply;
        throw;
    }
}

} // namespace

QCoro::Task<HttpResponse> DualServerApi::getWithFallback(QString endpoint, std::chrono::milliseconds timeout)
{
    const QUrl primary = mainUri(endpoint);
    const QUrl secondary = secondaryUriFromMain(primary);
    const auto make = [timeout](const QUrl& u) { return HttpRequest::get(u, timeout); };
    co_return co_await withFallback(primary, secondary, make, false);
}

QCoro::Task<HttpResponse> DualServerApi::postJsonWithFallback(Json body, QString endpoint, std::chrono::milliseconds timeout)
{
    const QUrl primary = mainUri(endpoint);
    const QUrl secondary = secondaryUriFromMain(primary);
    const QByteArray data = json::dumpUtf8(body);
    // A named lambda: GCC 12 destroys a lambda temporary passed by value to a coroutine one
    // time too many, which here would release the body while the request still sends it.
    const auto make = [timeout, data](const QUrl& u) { return HttpRequest::postJson(u, data, timeout); };
    co_return co_await withFallback(primary, secondary, make, true);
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

QCoro::Task<HttpResponse> DualServerApi::postJsonMainThenMirror(Json body, QString endpoint, std::chrono::milliseconds timeout)
{
    const QUrl primary = mainUri(endpoint);
    const QUrl secondary = secondaryUriFromMain(primary);
    const QByteArray data = json::dumpUtf8(body);

    std::optional<HttpResponse> primaryReply;
    std::exception_ptr primaryError;
    // The primary read the body, whole or in part, and no whole answer came: it may hold it.
    bool primaryMayHoldIt = false;
    try {
        primaryReply = co_await HttpClient::send(HttpRequest::postJson(primary, data, timeout));
    } catch (const NetworkError& e) {
        primaryError = std::current_exception();
        primaryMayHoldIt = e.outcomeUnknown();
    } catch (...) {
        primaryError = std::current_exception();
    }
    if (primaryReply && isSuccessfulResponse(*primaryReply)) {
        sendInBackground(HttpRequest::postJson(secondary, data, timeout));
        co_return *primaryReply;
    }

    HttpResponse secondaryReply;
    try {
        secondaryReply = co_await HttpClient::send(HttpRequest::postJson(secondary, data, timeout));
    } catch (...) {
        // The primary's refusal carries the message the user must see; an error of the
        // secondary must not turn it into a network failure.
        if (primaryReply)
            co_return *primaryReply;
        throw;
    }
    if (isSuccessfulResponse(secondaryReply)) {
        if (primaryMayHoldIt) {
            // A second copy on the primary would be a second member there; the members' server
            // sync brings the two servers together.
            qWarning().noquote() << QStringLiteral("Not copied to the primary server, which may hold it already (%1 got no whole answer): %2")
                                        .arg(primary.toString(), memberOf(body));
        } else {
            sendInBackground(HttpRequest::postJson(primary, data, timeout));
        }
        co_return secondaryReply;
    }
    if (primaryReply)
        co_return *primaryReply;
    std::rethrow_exception(primaryError);
}

QCoro::Task<void> DualServerApi::mirrorJsonToSecondary(Json body, QString endpoint, quint64 connectionGroup)
{
    const QUrl secondary = secondaryUriFromMain(mainUri(endpoint));
    HttpRequest request = HttpRequest::postJson(secondary, json::dumpUtf8(body), 20s);
    request.connectionGroup = connectionGroup;
    co_await HttpClient::send(std::move(request));
}

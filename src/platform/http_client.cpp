/*
 * Checks each request, hands it to the backend of the separately loaded network module and turns
 * the outcome that comes back into a response or an exception. Both send paths keep one order:
 * guard the relay, require a usable address, fill in the reply cap, count the request, await the
 * backend, then judge the outcome. The backend is resolved by the first call that needs it and
 * kept from then on. The count, the cap rule and the backend pointer live in function-local
 * statics.
 */
#include "http_client.h"
#include <QScopeGuard>

#include "app_error.h"
#include "module_loader.h"
#include "network_layer.h"
#include "reply_limits.h"

#include <atomic>

namespace {
int& httpRequestsUnderWay()
{
    static int count = 0;
    return count;
}

bool& networkModuleLoaded()
{
    static bool loaded = false;
    return loaded;
}

reply_limits::Rule& currentReplyCapRule()
{
    static reply_limits::Rule rule = nullptr;
    return rule;
}
} // namespace

namespace reply_limits {

void setRule(Rule rule)
{
    currentReplyCapRule() = rule;
}

Rule rule()
{
    return currentReplyCapRule();
}

qint64 forAddress(const QUrl& url)
{
    const Rule rule = currentReplyCapRule();
    // Without a rule, or when the rule gives no value for this address, the cap is kMaxReplyBytes.
    return (rule ? rule(url) : std::nullopt).value_or(kMaxReplyBytes);
}

} // namespace reply_limits

namespace network_layer {

RequestInFlight::RequestInFlight()
{
    ++httpRequestsUnderWay();
}

RequestInFlight::~RequestInFlight()
{
    --httpRequestsUnderWay();
}

bool isLoaded()
{
    return networkModuleLoaded();
}

NetworkBackend& backend()
{
    static NetworkBackend* loaded = nullptr;
    if (!loaded) {
        // Without its module the program reaches no server: the ModuleMissingError goes to the
        // caller, which says that the installation lacks the module (a queued request stays
        // queued, as after any request that did not reach the server).
        auto create = reinterpret_cast<NetworkBackendFn>(
            module_loader::resolve(QString::fromLatin1(kNetworkModuleName), kNetworkBackendSymbol));
        // Assigned only after the symbol resolved: a load that throws leaves `loaded` null, so the
        // next request tries again.
        loaded = create();
        networkModuleLoaded() = true;
    }
    return *loaded;
}

void throwOutcome(const NetworkOutcome& outcome)
{
    using Kind = NetworkOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Done:
        return;
    case Kind::Timeout:
        throw TimeoutError(outcome.message, outcome.delivery);
    case Kind::Network:
        throw NetworkError(outcome.message, outcome.delivery);
    case Kind::TooLarge:
        throw ReplyTooLargeError(outcome.message, outcome.delivery);
    case Kind::Platform:
        throw PlatformError(outcome.message);
    // sendAfter takes NotSent out before it calls here; from any other path it ends as a plain
    // AppError.
    case Kind::App:
    case Kind::NotSent:
        break;
    }
    throw AppError(outcome.message);
}

} // namespace network_layer

int HttpClient::requestsUnderWay()
{
    return httpRequestsUnderWay();
}

quint64 HttpClient::newConnectionGroup()
{
    static std::atomic<quint64> last{0};
    // Incremented before it is returned, so the first group is 1 and 0 keeps meaning no group.
    return ++last;
}

namespace {
void requireAddress(const HttpRequest& request)
{
    // An address such as "lists/1" fails here, having neither scheme nor host.
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PlatformError(QStringLiteral("Invalid address: ") + request.url.toString());
}

// A relay whose request ends (answered, failed or never sent) without the network thread having
// settled it stops: nothing waits on it for ever.
auto stopsItsRelay(const HttpRequest& request)
{
    // The guard keeps its own share of the relay, because the request is moved into the backend
    // before the guard runs.
    return qScopeGuard([relay = request.relay] {
        if (relay)
            relay->stopIfWaiting();
    });
}
} // namespace

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Made before the address check, so that a throw there also releases a request waiting on the
    // relay.
    const auto stopRelay = stopsItsRelay(request);
    requireAddress(request);
    if (!request.maxReplyBytes)
        request.maxReplyBytes = reply_limits::forAddress(request.url);
    // Lives until the coroutine ends, so the count drops on a return and on a throw alike.
    network_layer::RequestInFlight inFlight;
    NetworkReplyResult result = co_await network_layer::backend().send(std::move(request));
    network_layer::throwOutcome(result.outcome);
    co_return std::move(result.response);
}

QCoro::Task<std::optional<HttpResponse>> HttpClient::sendAfter(std::shared_ptr<HttpRelay> previous, HttpRequest request)
{
    const auto stopRelay = stopsItsRelay(request);
    requireAddress(request);
    if (!request.maxReplyBytes)
        request.maxReplyBytes = reply_limits::forAddress(request.url);
    network_layer::RequestInFlight inFlight;
    NetworkReplyResult result = co_await network_layer::backend().sendAfter(std::move(previous), std::move(request));
    // Tested before throwOutcome, which would turn this expected result into an exception.
    if (result.outcome.kind == NetworkOutcome::Kind::NotSent)
        co_return std::nullopt;
    network_layer::throwOutcome(result.outcome);
    co_return std::move(result.response);
}

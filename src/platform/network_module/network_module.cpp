// The network module's entry point: the backend the platform layer's HttpClient, HttpDownload
// and connectivity monitor call once the module is loaded. See network_backend.h.
#include "network_backend.h"

#include "app_error.h"
#include "post_transfer.h"
#include "reply_limits.h"

#include <QNetworkInformation>
#include <QPointer>
#include <exception>

namespace {

// How the exchange that is failing now ended, as the platform side is to throw it again.
NetworkOutcome networkOutcomeOfCurrentException()
{
    using Kind = NetworkOutcome::Kind;
    try {
        throw;
    } catch (const ReplyTooLargeError& e) {
        return {Kind::TooLarge, e.message(), e.delivery()};
    } catch (const TimeoutError& e) {
        return {Kind::Timeout, e.message(), e.delivery()};
    } catch (const NetworkError& e) {
        return {Kind::Network, e.message(), e.delivery()};
    } catch (const PlatformError& e) {
        return {Kind::Platform, e.message()};
    } catch (const AppError& e) {
        return {Kind::App, e.message()};
    } catch (const std::exception& e) {
        return {Kind::App, QString::fromStdString(e.what())};
    } catch (...) {
        return {Kind::App, QStringLiteral("unknown error")};
    }
}

class QtNetworkBackend final : public NetworkBackend {
public:
    QCoro::Task<NetworkReplyResult> send(HttpRequest request) override
    {
        NetworkReplyResult result;
        try {
            // Every request over sockets of our own, one request per connection (see
            // post_transfer.h): a GET or HEAD, and a request that may change something on the
            // server (any other method: a POST with JSON, a form or a multipart upload), sent
            // at most once.
            const bool safe = (request.method == "GET" || request.method == "HEAD") && !request.multipart;
            if (safe)
                result.response = co_await post_transfer::fetch(std::move(request));
            else
                result.response = co_await post_transfer::send(std::move(request));
        } catch (...) {
            result.outcome = networkOutcomeOfCurrentException();
        }
        co_return result;
    }

    QCoro::Task<NetworkReplyResult> sendAfter(std::shared_ptr<HttpRelay> previous, HttpRequest request) override
    {
        NetworkReplyResult result;
        try {
            std::optional<HttpResponse> response = co_await post_transfer::sendAfter(std::move(previous), std::move(request));
            if (response)
                result.response = std::move(*response);
            else
                result.outcome = {NetworkOutcome::Kind::NotSent, QStringLiteral("not sent: the request before it did not go on"),
                                  Delivery::NotSent};
        } catch (...) {
            result.outcome = networkOutcomeOfCurrentException();
        }
        co_return result;
    }

    QCoro::Task<NetworkDownloadResult> download(HttpRequest request, QIODevice& sink) override
    {
        NetworkDownloadResult result;
        try {
            result.result = co_await post_transfer::download(std::move(request), sink);
        } catch (...) {
            result.outcome = networkOutcomeOfCurrentException();
        }
        co_return result;
    }

    QString watchNetworkInformation(QObject* context, std::function<void()> changed) override
    {
        // Loading either backend makes Qt load every one of its backend plugins; the glib one is
        // asked for by name only when the default one fails.
        if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
            QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
        auto* info = QNetworkInformation::instance();
        if (!info)
            return {};
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, context, [changed] { changed(); });
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, context, [changed] { changed(); });
        return info->backendName();
    }

    QList<ConnectionKind> networkInformationKinds() override
    {
        auto* info = QNetworkInformation::instance();
        if (!info)
            return {ConnectionKind::Other};
        if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
            return {ConnectionKind::None};
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet:
            return {ConnectionKind::Ethernet};
        case QNetworkInformation::TransportMedium::WiFi:
            return {ConnectionKind::Wifi};
        case QNetworkInformation::TransportMedium::Cellular:
            return {ConnectionKind::Mobile};
        case QNetworkInformation::TransportMedium::Bluetooth:
            return {ConnectionKind::Bluetooth};
        default:
            return {ConnectionKind::Other};
        }
    }
};

} // namespace

extern "C" Q_DECL_EXPORT NetworkBackend* kelmo_network_backend()
{
    // Lives for the whole run, as the module does.
    static QtNetworkBackend* backend = new QtNetworkBackend();
    return backend;
}

#pragma once
// What the network module offers the platform layer. Qt Network (with what it pulls in: TLS,
// proxies, Kerberos, brotli) and zlib are linked into this module only, and the
// program loads it on the first request, so start-up does not map them. The module and the
// program are built together by the same compiler, so this small abstract class (in Qt Core
// types) crosses the library boundary; the module's only exported symbol is the C function that
// returns it.
//
// No exception crosses the boundary: the module reports how an exchange ended (an outcome kind
// and its text) and the platform side throws the matching error, so callers catch the same
// TimeoutError / NetworkError / AppError types as always.
#include "platform/app_error.h"
#include "platform/connectivity_monitor.h"
#include "platform/http_client.h"
#include "platform/http_download.h"

#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

struct NetworkOutcome {
    enum class Kind {
        Done,     // the exchange ended with a reply (any status)
        Timeout,  // TimeoutError
        Network,  // NetworkError
        TooLarge, // ReplyTooLargeError
        Platform, // PlatformError
        App,      // AppError (or any other failure)
        NotSent,  // a request sent after another (HttpClient::sendAfter) whose relay stopped
    };
    Kind kind = Kind::Done;
    QString message;
    // For the network kinds: whether the request may have reached the server.
    Delivery delivery = Delivery::OutcomeUnknown;
};

struct NetworkReplyResult {
    NetworkOutcome outcome;
    HttpResponse response;
};

struct NetworkDownloadResult {
    NetworkOutcome outcome;
    HttpDownloadResult result;
};

class NetworkBackend {
public:
    virtual ~NetworkBackend() = default;

    // HttpClient::send, over the module's own sockets: a GET or HEAD, or a POST (any method but
    // GET and HEAD, multipart bodies among them), never sent twice.
    virtual QCoro::Task<NetworkReplyResult> send(HttpRequest request) = 0;
    // HttpClient::sendAfter: a request with a body sent once `previous` goes on; the outcome
    // NotSent when it stops.
    virtual QCoro::Task<NetworkReplyResult> sendAfter(std::shared_ptr<HttpRelay> previous, HttpRequest request) = 0;
    // HttpDownload::toDevice, over the module's own sockets as a POST goes. `sink` must outlive
    // the exchange.
    virtual QCoro::Task<NetworkDownloadResult> download(HttpRequest request, QIODevice& sink) = 0;

    // Qt's network information, for the connectivity monitor where the routing tables cannot be
    // read: loads its default backend, else the glib one. Returns the backend's name, empty when
    // none loaded. `changed` is called (while `context` lives) when reachability or medium change.
    virtual QString watchNetworkInformation(QObject* context, std::function<void()> changed) = 0;
    // The kinds Qt's network information reports now ("other" when none loaded or unknown).
    virtual QList<ConnectionKind> networkInformationKinds() = 0;
};

using NetworkBackendFn = NetworkBackend* (*)();
inline constexpr const char* kNetworkBackendSymbol = "kelmo_network_backend";
inline constexpr const char* kNetworkModuleName = "kelmo_network";

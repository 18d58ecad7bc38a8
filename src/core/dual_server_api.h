#pragma once
// Requests that must keep working when one server is down: GET or JSON POST to the primary
// server with fall-back to the secondary, and POST to the primary mirrored to the secondary.
// Stateless; every operation is static.
#include "address_walk.h"
#include "platform/http_client.h"
#include "platform/json_values.h"

#include <QUrl>
#include <chrono>
#include <qcoro/qcorotask.h>

class DualServerApi {
public:
    DualServerApi() = delete;

    static QString _normalizeEndpoint(const QString& text);
    // Throws AppError when the endpoint is not a valid address.
    static QUrl mainUri(const QString& endpoint);
    static QUrl secondaryUriFromMain(const QUrl& primary);
    static QString mainLegacyUrl();

    static QCoro::Task<HttpResponse> _postJson(QUrl url, Json body, std::chrono::milliseconds timeout);

    static QCoro::Task<HttpResponse> getWithFallback(QString endpoint,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
    static QCoro::Task<HttpResponse> postJsonWithFallback(Json body, QString endpoint,
                                                          std::chrono::milliseconds timeout);
    static bool isSuccessfulResponse(const HttpResponse& reply);
    // A POST to the primary, then (not accepted there, no 2xx) to the secondary, copied to the
    // other server where the script ran (accepted there, or answered 2xx that cannot be read),
    // unless that one may hold the body already (outcome unknown there). `timeout`: each POST's.
    // The outcome says what happened (AddressWalk::Result), mayHold which servers may hold it.
    static QCoro::Task<AddressWalk::Outcome> postMainThenMirror(Json body, QString endpoint,
                                                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // postMainThenMirror's acceptance, else the first refusal, else the 2xx that cannot be read;
    // an unknown outcome throws its NetworkError (outcomeUnknown()); else the last error.
    static QCoro::Task<HttpResponse> postJsonMainThenMirror(Json body, QString endpoint,
                                                            std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // With `connectionGroup` (HttpRequest::connectionGroup), the copy goes by that group's
    // connection rules and TLS sessions, as the requests it follows.
    static QCoro::Task<void> mirrorJsonToSecondary(Json body, QString endpoint, quint64 connectionGroup = 0);

    // Sends a request without waiting for it; its reply and any error are ignored.
    static void sendInBackground(HttpRequest request);
};

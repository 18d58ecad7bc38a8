#pragma once
// Inside the network module: the exchanges that go through Qt's network manager (GET and HEAD
// requests). They throw as HttpClient::send is documented to.
#include "app_error.h"
#include "http_client.h"
#include "reply_limits.h"

#include <QNetworkAccessManager>

namespace qt_transfer {

// The manager GET and HEAD requests share. Lives for the whole run; requests
// started in the background finish on it.
QNetworkAccessManager& manager();

// A GET or HEAD on the shared manager, which follows its redirects.
QCoro::Task<HttpResponse> send(HttpRequest request);

// Throws PlatformError for an address no request can go to (not http or https, no host).
void requireSendableAddress(const QUrl& url);

// The errors every exchange fails with when its deadline passes, or its reply passes `cap`.
TimeoutError timeoutError(const HttpRequest& request, Delivery delivery = Delivery::OutcomeUnknown);
ReplyTooLargeError replyTooLargeError(const HttpRequest& request, qint64 cap, Delivery delivery = Delivery::OutcomeUnknown);

} // namespace qt_transfer

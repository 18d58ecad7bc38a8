#pragma once
// Inside the network module: requests that send a body (POSTs: JSON, forms, and multipart
// uploads of documents and photos), over a socket of our own on a thread of their own.
//
// Such a request is sent at most once: once any byte of it was written it is never written
// again, since the server may have read it and acted on it (RFC 9110, 9.2.2). A connection
// that fails before the whole answer came fails the request with NetworkError, and the caller's
// flow decides (the entry stays queued, the screen shows its message).
//
// Each request goes on a connection opened for it that ends with the exchange
// (`Connection: close`), except within a group of requests sent one after another
// (HttpRequest::connectionGroup, the replay of the offline queue): there the next request to
// the same server goes on the connection the previous one left, when its answer came whole,
// HTTP/1.1 without `Connection: close`, under a second ago, and nothing has come on it since
// (not even the server's close); else on a new one, resuming the group's TLS session. A
// request that meets the server's close on a kept connection fails like any other.
//
// The body is handed to the socket whole (its large parts shared, not copied) and the kernel
// takes it as fast as the line allows; Qt's network manager would hand it from the calling
// thread to its own one small block at a time, thousands of hand-overs for an upload of many
// MiB.
//
// HTTP/1.1; through the proxy Qt's network manager would take (https in a tunnel, http sent to
// the proxy in absolute form); TLS through QSslSocket with the usual certificate and host-name
// checks; redirects as HttpClient follows them (any but from https to http), except that 307
// and 308 send the same body on at most 5 times and never to an address it already went to
// ("Too many redirects"); the others continue with a GET through Qt's network manager; the
// deadlines, reply-size caps and errors documented for HttpClient::send.
#include "http_client.h"

#include <qcoro/qcorotask.h>

namespace post_transfer {

QCoro::Task<HttpResponse> send(HttpRequest request);

} // namespace post_transfer

#pragma once
// Inside the network module: every request, over sockets of our own on a thread of their own:
// those that send a body (POSTs: JSON, forms, and multipart uploads of documents and photos),
// GETs and HEADs (fetch), and downloads.
//
// Such a request is sent at most once: once any byte of it was written it is never written
// again, since the server may have read it and acted on it (RFC 9110, 9.2.2). A connection
// that fails before the whole answer came fails the request with NetworkError, and the caller's
// flow decides (the entry stays queued, the screen shows its message).
//
// Each request goes on a connection of its own that ends with the exchange (`Connection:
// close`): HTTP/1.1 cannot pair an answer with its request, so bytes a server writes past its
// answer (or an answer it writes unasked, or a final reply it holds after an interim one) can
// never be taken as the next request's answer. Within a group of requests sent one
// after another (HttpRequest::connectionGroup, the replay of the offline queue), the connection
// for the group's next request to the same server is opened while the current one waits for its
// answer, and a new TLS connection resumes the group's session with that server; such a spare
// is used only when nothing came on it (not even the server's close) and it is under a second
// old, else closed. A request that meets the server's close fails like any other.
//
// The body is handed to the socket whole (its large parts shared, not copied) and the kernel
// takes it as fast as the line allows; Qt's network manager would hand it from the calling
// thread to its own one small block at a time, thousands of hand-overs for an upload of many
// MiB.
//
// HTTP/1.1; through the system's proxy (https in a tunnel, http sent to the proxy in absolute
// form); TLS through QSslSocket with the usual certificate and host-name checks; redirects
// followed (any but from https to http), 307 and 308 sending the same body on at most 5 times
// and never to an address it already went to ("Too many redirects"), the others continuing
// with a GET; the deadlines, reply-size caps and errors documented for HttpClient::send.
//
// GETs and HEADs (fetch) go the same way, one request per connection. Those without a group of
// their own are of one group (the lists a screen loads one after another or side by side):
// connections for the next ones to the same server are opened ahead (one after a lone GET, a
// few while GETs to it come one after another), and TLS sessions resumed, among them. They ask for their replies compressed (gzip, deflate; unless the caller names an
// Accept-Encoding) and decode them, the reply cap bounding the decoded body; they skip interim
// answers (1xx) and read the final reply; they follow redirects (at most 50, never from https
// to http).
//
// Downloads (HttpDownload::toDevice) go the same way, a GET on a connection of its own: the
// reply is read by its own framing, so a length that cannot be read (an empty one among them,
// which Qt's network manager drops unseen) fails the download rather than a body read to the
// close being taken as whole. The body goes to the device as it comes, the socket reading no
// more than HttpDownload::kReadBufferBytes ahead of it; redirects are followed as those of a GET
// (at most 50, never from https to http). The body is written as it came (no Accept-Encoding).
#include "http_client.h"
#include "http_download.h"

#include <QIODevice>

#include <qcoro/qcorotask.h>

namespace post_transfer {

// A request with a body (any method but GET and HEAD).
QCoro::Task<HttpResponse> send(HttpRequest request);
// HttpClient::sendAfter: `request` sent once `previous` goes on; none, nothing sent, when it stops.
QCoro::Task<std::optional<HttpResponse>> sendAfter(std::shared_ptr<HttpRelay> previous, HttpRequest request);

// A GET or HEAD.
QCoro::Task<HttpResponse> fetch(HttpRequest request);

// HttpDownload::toDevice. `device` must outlive the call.
QCoro::Task<HttpDownloadResult> download(HttpRequest request, QIODevice& device);

} // namespace post_transfer

#pragma once
// Requests with a large body (multipart uploads of documents and photos), sent over a socket
// of our own on a thread of their own. Qt's network manager hands the body over from the thread
// that made the request to its network thread one small block at a time, so an upload of many
// MiB costs thousands of hand-overs between threads (slow on a busy machine) and keeps the
// window's thread busy; here the whole body is given to the socket at once and the kernel takes
// it as fast as the line allows.
//
// HTTP/1.1, the connection kept open between consecutive uploads to the same server (a request
// whose kept connection the server closes before any byte of the answer came goes once more on
// a new one); TLS through QSslSocket with the usual certificate and host-name checks; redirects
// as HttpClient follows them (any but from https to http, at most 50; 307 and 308 keep the
// method and body, the others become a GET); the same deadlines, the same reply-size cap and the
// same errors as HttpClient::send.
#include "http_client.h"

namespace http_upload {

QCoro::Task<HttpResponse> send(HttpRequest request);

// The multipart/form-data body in one piece, and its content type.
QByteArray buildMultipart(const QList<MultipartPart>& parts, QByteArray& contentType);

} // namespace http_upload

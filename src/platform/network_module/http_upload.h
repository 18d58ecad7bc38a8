#pragma once
// Requests that send a body (POSTs: JSON, forms, and multipart uploads of documents and photos),
// over a socket of our own on a thread of their own.
//
// Such a request is sent again in one case only, as curl does: it went on a connection kept from
// an earlier exchange, and the server closed (or reset) that connection before any byte of the
// answer came (its close of an idle connection, crossing the request). A request written on a connection
// opened for it is never sent twice: when the server closes it before answering, the request
// fails with NetworkError, since the server may have acted on it. (Qt's network manager sends
// the request again in both cases, so a POST could reach the server twice.)
//
// Qt's network manager also hands a body over from the thread that made the request to its
// network thread one small block at a time, so an upload of many MiB costs thousands of
// hand-overs between threads (slow on a busy machine) and keeps the window's thread busy; here
// the whole body is given to the socket at once and the kernel takes it as fast as the line
// allows.
//
// HTTP/1.1, the connection kept open between consecutive requests to the same server; TLS
// through QSslSocket with the usual certificate and host-name checks; redirects as HttpClient
// follows them (any but from https to http, at most 50; 307 and 308 keep the method and body,
// the others become a GET); the same deadlines, reply-size caps and errors as HttpClient::send.
#include "http_client.h"

namespace http_upload {

QCoro::Task<HttpResponse> send(HttpRequest request);

// The multipart/form-data body in one piece, and its content type.
QByteArray buildMultipart(const QList<MultipartPart>& parts, QByteArray& contentType);

} // namespace http_upload

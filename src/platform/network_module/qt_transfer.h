#pragma once
// Inside the network module: every exchange goes through Qt's network manager. They throw as
// HttpClient::send and HttpDownload::toDevice are documented to.
#include "http_client.h"
#include "http_download.h"

#include <QNetworkAccessManager>

namespace qt_transfer {

// The manager GET and HEAD requests and downloads share. Lives for the whole run; requests
// started in the background finish on it.
QNetworkAccessManager& manager();

// A GET or HEAD on the shared manager; any other method (a POST: JSON, a form, a multipart
// upload) on a manager of its own, sent at most once (see qt_transfer.cpp).
QCoro::Task<HttpResponse> send(HttpRequest request);

QCoro::Task<HttpDownloadResult> toDevice(HttpRequest request, QIODevice& sink);

// The multipart/form-data body as pieces (the part headers, and each large part's data as it
// is, shared rather than copied), and its content type.
QList<QByteArray> multipartPieces(const QList<MultipartPart>& parts, QByteArray& contentType);

} // namespace qt_transfer

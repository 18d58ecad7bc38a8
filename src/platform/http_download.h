#pragma once
// Downloads whose body goes to a device (a file) as it arrives, for replies too large to hold
// in memory. Uses the same address checks, proxy, TLS checks, redirects and deadline rules as
// HttpClient, on a connection of its own; the body is never collected in memory.
#include "http_client.h"

#include <QIODevice>

struct HttpDownloadResult {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 bytesWritten = 0;

    // Header value by name, case-insensitive; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

class HttpDownload {
public:
    // Sends the request and writes the reply's body, whatever its status, to `sink` (open for
    // writing) as it arrives. Throws like HttpClient::send, and also NetworkError when the
    // connection ends before the whole body has arrived and AppError when the sink cannot be
    // written (the request is then aborted). `sink` must outlive the call.
    //
    // The sink is written on a thread of the download's own: a sink that takes its bytes slowly
    // or blocks holds no other request, and the download's deadline still ends its exchange on
    // time; the call itself ends once the sink's write under way (at most 64 KiB) has returned,
    // for the sink is never touched after it. The deadline covers the body's way to the sink: a
    // download completes once the sink has it whole, and with Deadline::HeadersOnly the sink
    // taking bytes counts as the body moving.
    static QCoro::Task<HttpDownloadResult> toDevice(HttpRequest request, QIODevice& sink);

    // How much of the body may be held before it has been written out.
    static constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;
};

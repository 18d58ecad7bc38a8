#include "http_download.h"

#include "app_error.h"

#include <QNetworkReply>
#include <QTimer>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

QByteArray HttpDownloadResult::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QCoro::Task<HttpDownloadResult> HttpDownload::toDevice(HttpRequest request, QIODevice& sink)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw AppError(QStringLiteral("Invalid address: ") + request.url.toString());

    QNetworkRequest req(request.url);
    for (const auto& [key, value] : request.headers)
        req.setRawHeader(key, value);
    req.setTransferTimeout(0);

    QNetworkAccessManager& nam = HttpClient::manager();
    QNetworkReply* reply = request.method == "GET" ? nam.get(req) : nam.sendCustomRequest(req, request.method, request.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
        r->disconnect();
        r->deleteLater();
    });
    reply->setReadBufferSize(kReadBufferBytes);

    HttpDownloadResult result;
    QString writeError;
    auto drain = [&result, &writeError, &sink, reply] {
        if (!writeError.isEmpty())
            return;
        char chunk[64 * 1024];
        for (;;) {
            const qint64 n = reply->read(chunk, sizeof chunk);
            if (n <= 0)
                return;
            if (sink.write(chunk, n) != n) {
                writeError = sink.errorString();
                if (writeError.isEmpty())
                    writeError = QStringLiteral("write failed");
                reply->abort();
                return;
            }
            result.bytesWritten += n;
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, drain);

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    if (request.deadline == HttpRequest::Deadline::HeadersOnly)
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &deadline, &QTimer::stop);
    deadline.start(request.timeout);

    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    deadline.stop();
    drain();

    if (timedOut) {
        throw TimeoutError(QStringLiteral("TimeoutException after %1 s: no reply from %2")
                               .arg(double(request.timeout.count()) / 1000.0)
                               .arg(request.url.host()));
    }
    if (!writeError.isEmpty())
        throw AppError(QStringLiteral("Cannot write the download: ") + writeError);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below 200 are the connection's (refused, closed, TLS, proxy): with a status they
    // mean the body was cut off.
    const int error = int(reply->error());
    if (!statusAttr.isValid() || (error > 0 && error < 200))
        throw NetworkError(reply->errorString());

    result.status = statusAttr.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        result.headers.append(pair);
    // A body shorter than announced is a cut-off download (compressed bodies are announced by
    // their compressed length, so only plain ones are checked).
    bool lengthKnown = false;
    const qint64 announced = result.header("Content-Length").trimmed().toLongLong(&lengthKnown);
    if (lengthKnown && result.header("Content-Encoding").isEmpty() && announced != result.bytesWritten)
        throw NetworkError(QStringLiteral("Connection closed after %1 of %2 bytes").arg(result.bytesWritten).arg(announced));
    co_return result;
}

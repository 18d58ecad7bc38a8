// The exchanges that go through Qt's network manager: GET and HEAD requests (which may be sent
// again safely), and downloads written to a device as they arrive.
#include "qt_transfer.h"

#include "app_error.h"
#include "reply_limits.h"

#include <QNetworkReply>
#include <QTimer>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace qt_transfer {

QNetworkAccessManager& manager()
{
    // Lives for the whole run; requests started in the background finish on it.
    static QNetworkAccessManager* nam = [] {
        auto* m = new QNetworkAccessManager();
        m->setAutoDeleteReplies(false);
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *nam;
}

// Starts the request on the shared manager. Deadlines are ours (the caller's), not Qt's.
static QNetworkReply* startTransfer(const HttpRequest& request)
{
    QNetworkRequest req(request.url);
    for (const auto& [key, value] : request.headers)
        req.setRawHeader(key, value);
    req.setTransferTimeout(0);
    QNetworkAccessManager& nam = manager();
    return request.method == "GET" ? nam.get(req) : nam.sendCustomRequest(req, request.method, request.body);
}

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PlatformError(QStringLiteral("Invalid address: ") + request.url.toString());

    QNetworkReply* reply = startTransfer(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    if (request.deadline == HttpRequest::Deadline::HeadersOnly)
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &deadline, &QTimer::stop);
    if (request.deadline == HttpRequest::Deadline::UploadInactivity) {
        // Every step of the upload restarts the bound; the last one starts the wait for the answer.
        auto uploadDone = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &deadline,
                         [&deadline, uploadDone, timeout = request.timeout](qint64 sent, qint64 total) {
                             if (*uploadDone || sent <= 0)
                                 return;
                             *uploadDone = total > 0 && sent >= total;
                             deadline.start(timeout);
                         });
    }
    deadline.start(request.timeout);

    // The body is taken out of Qt's buffer as it arrives, into one array sized by the announced
    // length, so it is held once; one that grows past the cap is cut off as it arrives: by its
    // announced length, or by what has come so far.
    const qint64 cap = request.maxReplyBytes.value_or(reply_limits::kMaxReplyBytes);
    auto tooLarge = std::make_shared<bool>(false);
    auto received = std::make_shared<QByteArray>();
    const auto cutOff = [tooLarge, received, reply] {
        if (!*tooLarge) {
            *tooLarge = true;
            *received = QByteArray();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cutOff, received, cap] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > cap)
            cutOff();
        else if (known && announced > received->capacity())
            received->reserve(qsizetype(announced));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cutOff, tooLarge, received, cap] {
        if (*tooLarge)
            return;
        if (received->size() + reply->bytesAvailable() > cap) {
            cutOff();
            return;
        }
        received->append(reply->readAll());
    });

    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    deadline.stop();

    if (*tooLarge) {
        throw ReplyTooLargeError(QStringLiteral("Reply too large: more than %1 bytes from %2")
                                     .arg(QString::number(cap), request.url.host()));
    }
    if (timedOut) {
        throw TimeoutError(QStringLiteral("TimeoutException after %1 s: no reply from %2")
                               .arg(double(request.timeout.count()) / 1000.0)
                               .arg(request.url.host()));
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid())
        throw NetworkError(reply->errorString());

    HttpResponse response;
    response.status = statusAttr.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    received->append(reply->readAll());
    if (received->size() > cap)
        throw ReplyTooLargeError(QStringLiteral("Reply too large: more than %1 bytes from %2")
                                     .arg(QString::number(cap), request.url.host()));
    response.rawBody = std::move(*received);
    if (request.decodeText)
        response.body = HttpClient::decodeBody(response.rawBody, response.header("Content-Type"));
    co_return response;
}

QCoro::Task<HttpDownloadResult> toDevice(HttpRequest request, QIODevice& sink)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw AppError(QStringLiteral("Invalid address: ") + request.url.toString());

    QNetworkReply* reply = startTransfer(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
        r->disconnect();
        r->deleteLater();
    });
    reply->setReadBufferSize(HttpDownload::kReadBufferBytes);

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

} // namespace qt_transfer

// Every exchange goes through Qt's network manager.
//
// GET and HEAD requests (which may be sent again safely) and downloads share one manager: their
// connections are kept between requests, and Qt sends such a request again on a new
// connection when a kept one closes under it.
//
// A request that may change something on the server (a POST: JSON, a form, a multipart upload
// of documents and photos) is sent at most once: once any byte of it was written, the HTTP
// layer never sends it again, since the server may have read it and acted on it (RFC 9110,
// 9.2.2). Its body is a device that cannot be rewound, announced by its length and not
// buffered by Qt, so where Qt would send the request again (the connection closed before the
// answer, during the body or after it) it cannot: the exchange fails with ContentReSendError,
// which the caller gets as a NetworkError and its flow decides on (the entry stays queued, the
// screen shows its message). So that this stays rare, such a request never goes on a
// connection that sat idle, where a server's close of the idle connection could cross it: it
// has a manager of its own, whose connection ends with the exchange, and it asks the server to
// close the connection after its answer too. Its redirects are followed here rather than by
// Qt: 307 and 308 send the same body on (a new device over the same bytes), the others
// continue with a GET.
#include "qt_transfer.h"

#include "app_error.h"
#include "reply_limits.h"

#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstring>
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

QList<QByteArray> multipartPieces(const QList<MultipartPart>& parts, QByteArray& contentType)
{
    const QByteArray boundary = "kelmo-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
        + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    // A name or file name cannot end its quoted header value or the header line: a quote, CR and
    // LF are percent-encoded, as browsers do.
    auto quoted = [](const QString& text) {
        return QString(text)
            .replace(QLatin1Char('"'), QStringLiteral("%22"))
            .replace(QLatin1Char('\r'), QStringLiteral("%0D"))
            .replace(QLatin1Char('\n'), QStringLiteral("%0A"))
            .toUtf8();
    };
    QList<QByteArray> pieces;
    QByteArray head;
    for (const auto& part : parts) {
        head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quoted(part.name) + '"';
        if (part.fileName) {
            head += "; filename=\"" + quoted(*part.fileName) + "\"\r\nContent-Type: ";
            head += part.contentType.isEmpty() ? QByteArray("application/octet-stream") : part.contentType;
        }
        head += "\r\n\r\n";
        if (part.data.size() < 4096) {
            head += part.data;
        } else {
            pieces << head << part.data;
            head.clear();
        }
        head += "\r\n";
    }
    head += "--" + boundary + "--\r\n";
    pieces << head;
    contentType = "multipart/form-data; boundary=" + boundary;
    return pieces;
}

namespace {

constexpr int kMaxRedirects = 50;

void requireSendableAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PlatformError(QStringLiteral("Invalid address: ") + url.toString());
}

// A request body read once, front to back, from the pieces it is made of (shared, not
// copied). Sequential and never reset: Qt cannot send it a second time.
class OneWayBody final : public QIODevice {
public:
    OneWayBody(QList<QByteArray> pieces, QObject* parent)
        : QIODevice(parent)
        , m_pieces(std::move(pieces))
    {
        for (const QByteArray& piece : m_pieces)
            m_size += piece.size();
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 length() const { return m_size; }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_size - m_read; }
    bool atEnd() const override { return m_read >= m_size; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_read >= m_size)
            return -1; // the end of a sequential device
        qint64 copied = 0;
        while (copied < maxSize && m_piece < m_pieces.size()) {
            const QByteArray& piece = m_pieces[m_piece];
            const qint64 n = std::min<qint64>(maxSize - copied, piece.size() - m_offset);
            std::memcpy(data + copied, piece.constData() + m_offset, size_t(n));
            copied += n;
            m_offset += n;
            if (m_offset >= piece.size()) {
                ++m_piece;
                m_offset = 0;
            }
        }
        m_read += copied;
        return copied;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QList<QByteArray> m_pieces;
    qint64 m_size = 0;
    qint64 m_read = 0;
    qsizetype m_piece = 0;
    qint64 m_offset = 0;
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// A GET or HEAD (or a download) on the shared manager, which follows its redirects. Deadlines
// are ours (the caller's), not Qt's.
QNetworkReply* startOnSharedManager(const HttpRequest& request)
{
    QNetworkRequest req(request.url);
    for (const auto& [key, value] : request.headers)
        req.setRawHeader(key, value);
    req.setTransferTimeout(0);
    QNetworkAccessManager& nam = manager();
    if (request.method == "GET")
        return nam.get(req);
    if (request.method == "HEAD")
        return nam.head(req);
    return nam.sendCustomRequest(req, request.method, request.body);
}

// Reads the reply to `request` whole, within its deadline and reply cap; `uploadBytes` is the
// length of the body it sends (0: none).
QCoro::Task<HttpResponse> readReply(QNetworkReply* reply, const HttpRequest& request, qint64 uploadBytes = 0)
{
    std::unique_ptr<QNetworkReply, DeleteLater> owner(reply);

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    if (request.deadline == HttpRequest::Deadline::HeadersOnly)
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &deadline, &QTimer::stop);
    if (request.deadline == HttpRequest::Deadline::UploadInactivity && uploadBytes > 0) {
        // Every step of the upload restarts the bound; the last one starts the wait for the
        // answer. (The body's length is ours: Qt reports no total for a body it does not
        // buffer.)
        auto uploadDone = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &deadline,
                         [&deadline, uploadDone, uploadBytes, timeout = request.timeout](qint64 sent, qint64) {
                             if (*uploadDone || sent <= 0)
                                 return;
                             *uploadDone = sent >= uploadBytes;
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
    // Errors below 200 are the connection's (refused, closed, TLS, a body that could not be
    // sent again): with a status they mean the answer was cut off.
    const int error = int(reply->error());
    if (!statusAttr.isValid() || (error > 0 && error < 200))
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

// Sends `request` with the body made of `pieces` once, on a manager of its own (see the head
// of this file), and reads its reply; a redirect is a reply here.
QCoro::Task<HttpResponse> sendBodyOnce(const HttpRequest& request, const QList<QByteArray>& pieces, const QByteArray& contentType)
{
    std::unique_ptr<QNetworkAccessManager, DeleteLater> nam(new QNetworkAccessManager());
    nam->setAutoDeleteReplies(false);
    nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // A child of the manager: it outlives the reply, which reads from it.
    auto* body = new OneWayBody(pieces, nam.get());

    QNetworkRequest req(request.url);
    bool hasType = false;
    for (const auto& [key, value] : request.headers) {
        if (key.compare("Content-Length", Qt::CaseInsensitive) == 0 || key.compare("Host", Qt::CaseInsensitive) == 0
            || key.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        if (key.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            if (!contentType.isEmpty())
                continue; // a multipart body has the type that names its boundary
            hasType = true;
        }
        req.setRawHeader(key, value);
    }
    // A body without a type is a form, as browsers send it.
    if (!hasType && !contentType.isEmpty())
        req.setRawHeader("Content-Type", contentType);
    else if (!hasType && body->length() > 0)
        req.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    req.setHeader(QNetworkRequest::ContentLengthHeader, body->length());
    req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setRawHeader("Connection", "close");
    req.setTransferTimeout(0);
    QNetworkReply* reply = nam->sendCustomRequest(req, request.method, body);
    co_return co_await readReply(reply, request, body->length());
}

// A request with a body, and the redirects it is sent on to (at most 50; none from https to
// http).
QCoro::Task<HttpResponse> sendWithBody(HttpRequest request)
{
    QByteArray contentType;
    const QList<QByteArray> pieces = request.multipart ? multipartPieces(*request.multipart, contentType) : QList<QByteArray>{request.body};
    request.multipart.reset();
    for (int redirects = 0;; ++redirects) {
        HttpResponse response = co_await sendBodyOnce(request, pieces, contentType);
        const int status = response.status;
        const QByteArray location = response.header("Location");
        if ((status != 301 && status != 302 && status != 303 && status != 307 && status != 308) || location.isEmpty())
            co_return response;
        if (redirects >= kMaxRedirects)
            throw NetworkError(QStringLiteral("Too many redirects"));
        const QUrl next = request.url.resolved(QUrl::fromEncoded(location));
        const QString scheme = next.scheme().toLower();
        if (!next.isValid() || next.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || (request.url.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")))
            throw NetworkError(QStringLiteral("Insecure redirect"));
        request.url = next;
        if (status != 307 && status != 308) {
            // The answer to the body was a redirect to a page: that page is fetched, as a
            // browser does.
            request.method = "GET";
            request.body.clear();
            request.headers.removeIf([](const auto& header) { return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
            co_return co_await readReply(startOnSharedManager(request), request);
        }
    }
}

} // namespace

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    requireSendableAddress(request.url);
    if ((request.method == "GET" || request.method == "HEAD") && !request.multipart)
        co_return co_await readReply(startOnSharedManager(request), request);
    co_return co_await sendWithBody(std::move(request));
}
QCoro::Task<HttpDownloadResult> toDevice(HttpRequest request, QIODevice& sink)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw AppError(QStringLiteral("Invalid address: ") + request.url.toString());

    QNetworkReply* reply = startOnSharedManager(request);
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

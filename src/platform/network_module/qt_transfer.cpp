// The exchanges that go through Qt's network manager: GET and HEAD requests (which may be sent
// again safely). They share one manager: their connections are kept between
// requests, and Qt sends such a request again on a new connection when a kept one closes under
// it. A reply whose end Qt may have read otherwise than its server meant leaves that manager,
// with its connections, behind (see requireSoundFraming). Requests that send a body go through
// post_transfer.cpp instead, and so do downloads.
#include "qt_transfer.h"

#include "app_error.h"
#include "http_reply_reader.h"
#include "reply_limits.h"

#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace qt_transfer {

namespace {

QNetworkAccessManager* newManager()
{
    auto* m = new QNetworkAccessManager();
    m->setAutoDeleteReplies(false);
    m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return m;
}

QNetworkAccessManager*& currentManager()
{
    static QNetworkAccessManager* nam = newManager();
    return nam;
}

// New requests go to a new manager from now on, so that none goes on a connection of the one
// `reply` came from; that one is deleted, and its connections closed, once the last reply
// started on it is gone (requests started in the background finish on it).
void retireManagerOf(QNetworkReply* reply)
{
    QNetworkAccessManager* old = reply->manager();
    if (old != currentManager())
        return; // retired already
    currentManager() = newManager();
    // The cookies a server set go on with the requests that follow, as they would have.
    currentManager()->setCookieJar(old->cookieJar());
    const QList<QNetworkReply*> replies = old->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    auto left = std::make_shared<qsizetype>(replies.size());
    for (QNetworkReply* r : replies) {
        // A child of the reply tells its end: the reply's own signals may be disconnected.
        auto* watch = new QObject(r);
        QObject::connect(watch, &QObject::destroyed, old, [old, left] {
            if (--*left == 0)
                old->deleteLater();
        });
    }
}

} // namespace

QNetworkAccessManager& manager()
{
    return *currentManager();
}

void requireSendableAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PlatformError(QStringLiteral("Invalid address: ") + url.toString());
}

TimeoutError timeoutError(const HttpRequest& request, Delivery delivery)
{
    return TimeoutError(QStringLiteral("TimeoutException after %1 s: no reply from %2")
                            .arg(double(request.timeout.count()) / 1000.0)
                            .arg(request.url.host()),
                        delivery);
}

ReplyTooLargeError replyTooLargeError(const HttpRequest& request, qint64 cap, Delivery delivery)
{
    return ReplyTooLargeError(QStringLiteral("Reply too large: more than %1 bytes from %2").arg(QString::number(cap), request.url.host()),
                              delivery);
}

namespace {

// Whether a request Qt's manager failed had left: Qt reports these before it writes the request
// on a connection (none came up, or no TLS session on it); after any other the server may have
// read it.
Delivery deliveryOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return Delivery::NotSent;
    default:
        return Delivery::OutcomeUnknown;
    }
}

// Throws unless the reply's body is the one its head announced: a Content-Length that cannot be
// read is an error (Qt's manager would read such a body to the close and take whatever came),
// and so is a body shorter than its length. Bodies of replies that have none (HEAD, 204, 304)
// and compressed ones (announced by their compressed length) are not measured.
void requireAnnouncedBody(const HttpRequest& request, int status, const QList<QPair<QByteArray, QByteArray>>& headers, qint64 bodyBytes)
{
    qint64 announced = -1;
    bool encoded = false;
    for (const auto& [key, value] : headers) {
        if (key.compare("Content-Encoding", Qt::CaseInsensitive) == 0 && !value.trimmed().isEmpty())
            encoded = true;
        if (key.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const qint64 length = HttpReplyReader::contentLength(value);
        if (length < 0 || (announced >= 0 && length != announced))
            throw NetworkError(QStringLiteral("Invalid reply length from ") + request.url.host());
        announced = length;
    }
    if (announced < 0 || encoded || request.method == "HEAD" || status == 204 || status == 304)
        return;
    if (bodyBytes != announced)
        throw NetworkError(QStringLiteral("Connection closed after %1 of %2 bytes").arg(bodyBytes).arg(announced));
}

bool hasHeader(const QList<QPair<QByteArray, QByteArray>>& headers, QByteArrayView name)
{
    return std::any_of(headers.begin(), headers.end(), [name](const auto& header) { return QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0; });
}

// Throws unless the reply's end is the one its server meant, and leaves the connection it came
// on unused from then on where it may not be. Qt 6.4 takes an interim answer other than 100
// (102 Processing, 103 Early Hints) for the reply: the request would end with its status and no
// body, and the final reply, still to come on the connection, would be read as the answer to
// the next request sent on it. A reply with both a Transfer-Encoding and a Content-Length is
// framed two ways (Qt reads the chunks); an intermediary may have framed it by its length, and
// the bytes in between would be taken for the next reply.
void requireSoundFraming(QNetworkReply* reply, const HttpRequest& request, int status, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QString fault;
    if (status < 200)
        fault = QStringLiteral("Unexpected interim reply %1 from %2").arg(status).arg(request.url.host());
    else if (hasHeader(headers, "Transfer-Encoding") && hasHeader(headers, "Content-Length"))
        fault = QStringLiteral("Reply with both Transfer-Encoding and Content-Length from ") + request.url.host();
    if (fault.isEmpty())
        return;
    retireManagerOf(reply);
    throw NetworkError(fault, Delivery::OutcomeUnknown);
}

// The deadline of an exchange on Qt's manager: the whole exchange, or the head and then each
// pause of the body (HttpRequest::Deadline::HeadersOnly).
void startDeadline(QTimer& deadline, QNetworkReply* reply, const HttpRequest& request)
{
    if (request.deadline == HttpRequest::Deadline::HeadersOnly) {
        const auto restart = [&deadline, timeout = request.timeout] { deadline.start(timeout); };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &deadline, restart);
        QObject::connect(reply, &QNetworkReply::readyRead, &deadline, restart);
    }
    deadline.start(request.timeout);
}


struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// A GET or HEAD on the shared manager, which follows its redirects. Deadlines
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

// Reads the reply to `request` whole, within its deadline and reply cap.
QCoro::Task<HttpResponse> readReply(QNetworkReply* reply, const HttpRequest& request)
{
    std::unique_ptr<QNetworkReply, DeleteLater> owner(reply);

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    startDeadline(deadline, reply, request);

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
        throw replyTooLargeError(request, cap);
    }
    if (timedOut) {
        throw timeoutError(request);
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below 200 are the connection's (refused, closed, TLS, a body that could not be
    // sent again): with a status they mean the answer was cut off.
    const int error = int(reply->error());
    if (!statusAttr.isValid() || (error > 0 && error < 200))
        throw NetworkError(reply->errorString(), deliveryOf(reply->error()));

    HttpResponse response;
    response.status = statusAttr.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    requireSoundFraming(reply, request, response.status, response.headers);
    received->append(reply->readAll());
    if (received->size() > cap)
        throw replyTooLargeError(request, cap);
    requireAnnouncedBody(request, response.status, response.headers, received->size());
    response.rawBody = std::move(*received);
    if (request.decodeText)
        response.body = HttpClient::decodeBody(response.rawBody, response.header("Content-Type"));
    co_return response;
}

} // namespace

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    requireSendableAddress(request.url);
    co_return co_await readReply(startOnSharedManager(request), request);
}

} // namespace qt_transfer

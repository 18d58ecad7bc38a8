#include "http_client.h"

#include "app_error.h"
#include "http_upload.h"
#include "reply_limits.h"

#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

HttpRequest HttpRequest::get(const QUrl& url, std::chrono::milliseconds timeout)
{
    HttpRequest r;
    r.url = url;
    r.timeout = timeout;
    return r;
}

HttpRequest HttpRequest::postJson(const QUrl& url, const QByteArray& jsonUtf8, std::chrono::milliseconds timeout)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = jsonUtf8;
    r.headers = {{"Content-Type", "application/json"}};
    r.timeout = timeout;
    return r;
}

HttpRequest HttpRequest::postForm(const QUrl& url, const QByteArray& formBody, std::chrono::milliseconds timeout)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = formBody;
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    r.timeout = timeout;
    return r;
}

HttpRequest HttpRequest::postMultipart(const QUrl& url, QList<MultipartPart> parts, std::chrono::milliseconds timeout)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.multipart = std::move(parts);
    r.timeout = timeout;
    return r;
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QNetworkAccessManager& HttpClient::manager()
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

QString HttpClient::decodeBody(const QByteArray& raw, const QByteArray& contentType)
{
    QByteArray charset;
    QByteArray mime = contentType;
    const QList<QByteArray> params = contentType.split(';');
    if (!params.isEmpty())
        mime = params.first().trimmed().toLower();
    for (int i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        if (p.toLower().startsWith("charset=")) {
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (charset.isEmpty())
        charset = (mime == "application/json") ? QByteArray("UTF-8") : QByteArray("ISO-8859-1");
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromUtf8(raw);
    return decoder.decode(raw);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PlatformError(QStringLiteral("Invalid address: ") + request.url.toString());

    // A multipart body (documents, photos: many MiB) goes over a socket of our own on the
    // upload thread; see http_upload.h.
    if (request.multipart)
        co_return co_await http_upload::send(std::move(request));

    QNetworkRequest req(request.url);
    for (const auto& [key, value] : request.headers)
        req.setRawHeader(key, value);
    req.setTransferTimeout(0);

    QNetworkAccessManager& nam = manager();
    QNetworkReply* reply = nullptr;
    if (request.method == "GET") {
        reply = nam.get(req);
    } else {
        reply = nam.sendCustomRequest(req, request.method, request.body);
    }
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

    // The body is held in memory until the reply ends, so one that grows past the cap is cut
    // off as it arrives: by its announced length, or by what has come so far.
    auto tooLarge = std::make_shared<bool>(false);
    constexpr qint64 cap = reply_limits::kMaxReplyBytes;
    const auto cutOff = [tooLarge, reply] {
        if (!*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cutOff] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > cap)
            cutOff();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cutOff] {
        if (reply->bytesAvailable() > cap)
            cutOff();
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
    response.rawBody = reply->readAll();
    if (response.rawBody.size() > cap)
        throw ReplyTooLargeError(QStringLiteral("Reply too large: more than %1 bytes from %2")
                                     .arg(QString::number(cap), request.url.host()));
    response.body = decodeBody(response.rawBody, response.header("Content-Type"));
    co_return response;
}

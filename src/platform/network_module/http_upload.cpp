#include "http_upload.h"

#include "app_error.h"
#include "reply_limits.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#endif

namespace http_upload {

namespace {

// The multipart/form-data body as pieces: the part headers, and each part's data as it is
// (shared, not copied).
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

} // namespace

QByteArray buildMultipart(const QList<MultipartPart>& parts, QByteArray& contentType)
{
    QByteArray body;
    for (const QByteArray& piece : multipartPieces(parts, contentType))
        body += piece;
    return body;
}

namespace {

constexpr int kMaxRedirects = 50;

struct Outcome {
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    QPromise<void> promise;
};

// The thread the uploads run on, and an object living there to start them from.
QObject* uploadContext()
{
    static QObject* context = [] {
        auto* thread = new QThread();
        thread->setObjectName(QStringLiteral("kelmo-upload"));
        thread->start();
        auto* c = new QObject();
        c->moveToThread(thread);
        return c;
    }();
    return context;
}

// Connections a server left open after a complete exchange (HTTP/1.1 keeps them by default),
// kept on the upload thread for the next request to the same server: consecutive uploads (a
// replay of the queue) then pay one connection and one TLS handshake in all, not one each. A
// connection is kept only while idle and for a short time; one the server has closed or sent
// anything on meanwhile is dropped.
class UploadConnections : public QObject {
public:
    static UploadConnections& onUploadThread()
    {
        static UploadConnections* pool = new UploadConnections(); // first used on the upload thread
        return *pool;
    }

    static QString originOf(const QUrl& url)
    {
        const QString scheme = url.scheme().toLower();
        return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
            + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
    }

    // An open, idle connection to `origin`, handed over to the caller; none when there is none.
    QTcpSocket* take(const QString& origin)
    {
        for (qsizetype i = m_idle.size() - 1; i >= 0; --i) {
            if (m_idle[i].origin != origin)
                continue;
            QTcpSocket* socket = m_idle.takeAt(i).socket;
            socket->disconnect(this);
            if (usable(socket))
                return socket;
            discard(socket);
        }
        return nullptr;
    }

    void put(const QString& origin, QTcpSocket* socket)
    {
        socket->setParent(this);
        while (m_idle.size() >= kMaxIdle)
            discard(m_idle.takeFirst().socket);
        QElapsedTimer since;
        since.start();
        m_idle.append({origin, socket, since});
        // Closed by the server, or sent something unasked: of no further use.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drop(socket); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { drop(socket); });
        if (!m_expiry.isActive())
            m_expiry.start();
    }

private:
    static constexpr int kMaxIdle = 4;
    static constexpr qint64 kIdleMs = 15000;

    struct Idle {
        QString origin;
        QTcpSocket* socket = nullptr;
        QElapsedTimer since;
    };

    UploadConnections()
    {
        m_expiry.setInterval(1000);
        connect(&m_expiry, &QTimer::timeout, this, [this] {
            for (qsizetype i = m_idle.size() - 1; i >= 0; --i)
                if (m_idle[i].since.elapsed() >= kIdleMs)
                    discard(m_idle.takeAt(i).socket);
            if (m_idle.isEmpty())
                m_expiry.stop();
        });
    }

    // Still connected with nothing to read: a close by the server (or bytes it sent) that the
    // event loop has not reported yet is looked for on the socket itself.
    static bool usable(QTcpSocket* socket)
    {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0)
            return false;
#ifdef Q_OS_UNIX
        char byte = 0;
        const ssize_t n = ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
#else
        return true;
#endif
    }

    void drop(QTcpSocket* socket)
    {
        for (qsizetype i = 0; i < m_idle.size(); ++i)
            if (m_idle[i].socket == socket) {
                m_idle.removeAt(i);
                discard(socket);
                return;
            }
    }

    void discard(QTcpSocket* socket)
    {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    QList<Idle> m_idle;
    QTimer m_expiry;
};

// One request (and the redirects it is sent on to), on the upload thread. Deletes itself when
// it has delivered its outcome.
class Exchange : public QObject {
public:
    Exchange(HttpRequest request, std::shared_ptr<Outcome> outcome)
        : m_request(std::move(request))
        , m_cap(m_request.maxReplyBytes.value_or(reply_limits::kMaxReplyBytes))
        , m_outcome(std::move(outcome))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            fail(std::make_exception_ptr(TimeoutError(QStringLiteral("TimeoutException after %1 s: no reply from %2")
                                                          .arg(double(m_request.timeout.count()) / 1000.0)
                                                          .arg(m_request.url.host()))));
        });
    }

    void start()
    {
        m_method = m_request.method;
        m_body = {m_request.body};
        m_contentType = {};
        if (m_request.multipart) {
            m_body = multipartPieces(*m_request.multipart, m_contentType);
            m_request.multipart.reset();
        }
        m_url = m_request.url;
        m_deadline.start(m_request.timeout);
        connectTo();
    }

private:
    // Sends the request on an idle connection to the server when there is one (unless `fresh`),
    // else on a new one.
    void connectTo(bool fresh = false)
    {
        resetSocket();
        const bool secure = m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        m_headDone = false;
        m_length = -1;
        m_chunked = false;
        m_chunkPos = 0;
        m_chunkBody.clear();
        m_received.clear();
        m_replyStarted = false;
        m_keepAlive = false;
        m_status = 0;
        m_headers.clear();
        m_uploaded = false;
        m_origin = UploadConnections::originOf(m_url);
        if (!fresh) {
            if (QTcpSocket* idle = UploadConnections::onUploadThread().take(m_origin)) {
                idle->setParent(this);
                m_socket = idle;
                m_reused = true;
                wireSocket();
                sendRequest();
                return;
            }
        }
        m_reused = false;
        if (secure) {
            auto* ssl = new QSslSocket(this);
            m_socket = ssl;
            connect(ssl, &QSslSocket::encrypted, this, &Exchange::sendRequest);
            wireSocket();
            ssl->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, &Exchange::sendRequest);
            wireSocket();
            m_socket->connectToHost(m_url.host(), quint16(m_url.port(80)));
        }
    }

    // A kept connection that the server closed (or reset) before any byte of the answer came:
    // it had closed the idle connection as the request went, so the request goes once more on a
    // new connection. True when that is done.
    bool retryOnNewConnection()
    {
        if (!m_reused || m_replyStarted || m_done)
            return false;
        connectTo(true);
        return true;
    }

    void wireSocket()
    {
        if (auto* ssl = qobject_cast<QSslSocket*>(m_socket)) {
            connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
                QStringList texts;
                for (const QSslError& e : errors)
                    texts << e.errorString();
                fail(std::make_exception_ptr(NetworkError(QStringLiteral("SSL handshake failed: ") + texts.join(QStringLiteral(", ")))));
            });
        }
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Exchange::onWritten);
        connect(m_socket, &QTcpSocket::readyRead, this, &Exchange::onReadyRead);
        connect(m_socket, &QTcpSocket::disconnected, this, &Exchange::onClosed);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError) {
                onReadyRead();
                onClosed();
                return;
            }
            if (retryOnNewConnection())
                return;
            fail(std::make_exception_ptr(NetworkError(m_socket->errorString())));
        });
    }

    void resetSocket()
    {
        if (!m_socket)
            return;
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }

    void sendRequest()
    {
        // As other HTTP clients do: no wait for the answer to small segments (the request's
        // last bytes go at once).
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (m_url.hasQuery())
            target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (m_url.port() != -1)
            host += ':' + QByteArray::number(m_url.port());
        QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        bool hasType = false;
        bool hasAgent = false;
        for (const auto& [key, value] : m_request.headers) {
            if (key.compare("Content-Length", Qt::CaseInsensitive) == 0 || key.compare("Host", Qt::CaseInsensitive) == 0
                || key.compare("Connection", Qt::CaseInsensitive) == 0)
                continue;
            if (key.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                if (!m_contentType.isEmpty() || !m_sendsBody)
                    continue;
                hasType = true;
            }
            hasAgent = hasAgent || key.compare("User-Agent", Qt::CaseInsensitive) == 0;
            head += key + ": " + value + "\r\n";
        }
        qint64 length = 0;
        for (const QByteArray& piece : m_body)
            length += piece.size();
        // A body without a type is a form, as browsers and Qt's network manager send it.
        if (m_sendsBody && !hasType && m_contentType.isEmpty() && length > 0)
            m_contentType = "application/x-www-form-urlencoded";
        if (m_sendsBody && !hasType && !m_contentType.isEmpty())
            head += "Content-Type: " + m_contentType + "\r\n";
        if (m_sendsBody)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (!hasAgent)
            head += "User-Agent: Mozilla/5.0\r\n";
        head += "\r\n"; // HTTP/1.1: the connection stays open unless either side says otherwise
        m_socket->write(head);
        if (m_sendsBody)
            for (const QByteArray& piece : m_body)
                m_socket->write(piece); // shared, not copied: the socket takes it as it drains
    }

    void onWritten(qint64)
    {
        if (m_uploaded)
            return;
        const bool allHandedOver = m_socket->bytesToWrite() == 0
            && (!qobject_cast<QSslSocket*>(m_socket) || static_cast<QSslSocket*>(m_socket)->encryptedBytesToWrite() == 0);
        if (m_request.deadline == HttpRequest::Deadline::UploadInactivity)
            m_deadline.start(m_request.timeout); // each step of the upload restarts the bound; the last one starts the wait for the answer
        m_uploaded = allHandedOver;
    }

    void onReadyRead()
    {
        if (!m_socket)
            return;
        const QByteArray arrived = m_socket->readAll();
        if (!arrived.isEmpty())
            m_replyStarted = true;
        m_received += arrived;
        if (!m_headDone) {
            for (;;) {
                const qsizetype end = m_received.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (m_received.size() > 256 * 1024)
                        fail(std::make_exception_ptr(NetworkError(QStringLiteral("Invalid reply header from ") + m_url.host())));
                    return;
                }
                const QList<QByteArray> lines = m_received.left(end).split('\n');
                const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
                bool ok = false;
                const int status = statusLine.value(1).toInt(&ok);
                if (!statusLine.value(0).startsWith("HTTP/") || !ok) {
                    fail(std::make_exception_ptr(NetworkError(QStringLiteral("Invalid reply from ") + m_url.host())));
                    return;
                }
                m_received.remove(0, end + 4);
                if (status >= 100 && status < 200)
                    continue; // an interim answer (100 Continue); the real one follows
                m_status = status;
                for (int i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const qsizetype colon = line.indexOf(':');
                    if (colon > 0)
                        m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                }
                m_keepAlive = statusLine.value(0) == "HTTP/1.1" && !header("Connection").toLower().contains("close");
                m_headDone = true;
                if (m_request.deadline == HttpRequest::Deadline::HeadersOnly)
                    m_deadline.stop();
                bool known = false;
                m_length = header("Content-Length").toLongLong(&known);
                if (!known)
                    m_length = -1;
                m_chunked = header("Transfer-Encoding").toLower().contains("chunked");
                if (m_length > m_cap) {
                    tooLarge();
                    return;
                }
                if (m_length > 0 && !m_chunked)
                    m_received.reserve(qsizetype(m_length));
                break;
            }
        }
        if (!m_chunked && m_received.size() > m_cap) {
            tooLarge();
            return;
        }
        if (m_chunked) {
            if (!decodeChunks())
                return;
        } else if (m_length >= 0) {
            if (m_received.size() < m_length)
                return;
            if (m_received.size() > m_length)
                m_keepAlive = false; // more than the answer came: the connection is not clean
            m_received.truncate(m_length);
        } else if (m_status != 204 && m_status != 304) {
            m_keepAlive = false;
            return; // the body ends when the server closes the connection
        } else if (!m_received.isEmpty()) {
            m_keepAlive = false;
        }
        complete();
    }

    // Moves whole chunks from the received bytes into the body; true once the last chunk came.
    bool decodeChunks()
    {
        for (;;) {
            const qsizetype lineEnd = m_received.indexOf("\r\n", m_chunkPos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const qint64 size = m_received.mid(m_chunkPos, lineEnd - m_chunkPos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail(std::make_exception_ptr(NetworkError(QStringLiteral("Invalid chunked reply from ") + m_url.host())));
                return false;
            }
            if (size == 0) {
                // Kept for the next request only when the last chunk's end (no trailers) came
                // and nothing after it.
                if (m_received.size() != lineEnd + 4 || m_received.mid(lineEnd + 2) != "\r\n")
                    m_keepAlive = false;
                m_received = m_chunkBody;
                m_chunkBody.clear();
                return true;
            }
            if (m_received.size() < lineEnd + 2 + size + 2)
                return false;
            m_chunkBody += m_received.mid(lineEnd + 2, size);
            if (m_chunkBody.size() > m_cap) {
                tooLarge();
                return false;
            }
            m_chunkPos = lineEnd + 2 + size + 2;
            if (m_chunkPos > 1024 * 1024) {
                m_received.remove(0, m_chunkPos);
                m_chunkPos = 0;
            }
        }
    }

    void onClosed()
    {
        if (m_done || !m_socket)
            return;
        if (m_headDone && !m_chunked && m_length < 0) {
            complete();
            return;
        }
        if (retryOnNewConnection())
            return;
        fail(std::make_exception_ptr(NetworkError(QStringLiteral("Connection closed"))));
    }

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : m_headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }

    void tooLarge()
    {
        fail(std::make_exception_ptr(ReplyTooLargeError(QStringLiteral("Reply too large: more than %1 bytes from %2")
                                                            .arg(QString::number(m_cap), m_request.url.host()))));
    }

    void complete()
    {
        if (m_done)
            return;
        keepConnection();
        const QByteArray location = header("Location");
        const bool redirect = m_status == 301 || m_status == 302 || m_status == 303 || m_status == 307 || m_status == 308;
        if (redirect && !location.isEmpty()) {
            const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
            const QString scheme = next.scheme().toLower();
            if (++m_redirects > kMaxRedirects) {
                fail(std::make_exception_ptr(NetworkError(QStringLiteral("Too many redirects"))));
                return;
            }
            if (!next.isValid() || next.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                || (m_url.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))) {
                fail(std::make_exception_ptr(NetworkError(QStringLiteral("Insecure redirect"))));
                return;
            }
            if (m_status != 307 && m_status != 308) {
                m_method = "GET";
                m_sendsBody = false;
                m_body.clear();
            }
            m_url = next;
            connectTo();
            return;
        }
        HttpResponse response;
        response.status = m_status;
        response.headers = m_headers;
        response.rawBody = std::move(m_received);
        if (m_request.decodeText)
            response.body = HttpClient::decodeBody(response.rawBody, response.header("Content-Type"));
        m_outcome->response = std::move(response);
        deliver();
    }

    // Hands the connection to the pool of idle ones when the exchange left it clean: the request
    // sent whole, the answer read whole by its length, and the server keeping it open.
    void keepConnection()
    {
        if (!m_socket || !m_keepAlive || !m_uploaded || m_socket->state() != QAbstractSocket::ConnectedState
            || m_socket->bytesAvailable() > 0 || m_socket->bytesToWrite() > 0)
            return;
        QTcpSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        UploadConnections::onUploadThread().put(m_origin, socket);
    }

    void fail(std::exception_ptr error)
    {
        if (m_done)
            return;
        m_outcome->error = std::move(error);
        deliver();
    }

    void deliver()
    {
        m_done = true;
        m_deadline.stop();
        resetSocket();
        m_body.clear();
        m_outcome->promise.finish();
        deleteLater();
    }

    HttpRequest m_request;
    qint64 m_cap = reply_limits::kMaxReplyBytes;
    std::shared_ptr<Outcome> m_outcome;
    QTimer m_deadline;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_method;
    QList<QByteArray> m_body;
    QByteArray m_contentType;
    bool m_sendsBody = true;
    QUrl m_url;
    int m_redirects = 0;
    bool m_uploaded = false;
    QString m_origin;
    bool m_reused = false;       // the request went on a connection kept from an earlier one
    bool m_replyStarted = false; // a byte of the answer came on this connection
    bool m_keepAlive = false;    // the connection may serve the next request once this answer is read
    bool m_headDone = false;
    QByteArray m_received;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_length = -1;
    bool m_chunked = false;
    qsizetype m_chunkPos = 0;
    QByteArray m_chunkBody;
    bool m_done = false;
};

} // namespace

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    auto outcome = std::make_shared<Outcome>();
    const QFuture<void> done = outcome->promise.future();
    outcome->promise.start();
    auto shared = std::make_shared<HttpRequest>(std::move(request));
    QMetaObject::invokeMethod(
        uploadContext(),
        [shared, outcome] {
            auto* exchange = new Exchange(std::move(*shared), outcome);
            exchange->start();
        },
        Qt::QueuedConnection);
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->response);
}

} // namespace http_upload

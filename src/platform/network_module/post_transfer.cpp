#include "post_transfer.h"

#include "app_error.h"
#include "content_decoding.h"
#include "http_reply_reader.h"
#include "reply_limits.h"
#include "download_sink.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QNetworkProxy>
#include <QPromise>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#endif

namespace post_transfer {

namespace {

// A body follows a redirect (307, 308) at most this many times, and never to an address it
// was already sent to.
constexpr int kMaxRedirects = 5;
// A GET, a HEAD or a download follows at most this many redirects.
constexpr int kMaxReadRedirects = 50;
// The group of the GETs and HEADs that come with no group of their own (the lists a screen
// loads): connections are opened ahead and TLS sessions resumed among them, as in any group.
// HttpClient::newConnectionGroup counts up from 1 and never reaches it.
constexpr quint64 kReadsGroup = std::numeric_limits<quint64>::max();
// The reads' connections opened ahead to one server, at most.
constexpr int kReadSpares = 4;

// The errors every exchange fails with when its deadline passes, or its reply passes `cap`.
TimeoutError timeoutError(const HttpRequest& request, Delivery delivery)
{
    return TimeoutError(QStringLiteral("TimeoutException after %1 s: no reply from %2")
                            .arg(double(request.timeout.count()) / 1000.0)
                            .arg(request.url.host()),
                        delivery);
}

ReplyTooLargeError replyTooLargeError(const HttpRequest& request, qint64 cap, Delivery delivery = Delivery::OutcomeUnknown)
{
    return ReplyTooLargeError(QStringLiteral("Reply too large: more than %1 bytes from %2").arg(QString::number(cap), request.url.host()),
                              delivery);
}

// A header line we would write must stay one header line.
bool fitsOnOneLine(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// Throws PlatformError, before anything is sent, for a request that cannot go as it is: an
// address no request can go to (not http or https, no host), or a header whose name or value
// would not stay one header line (a CR or LF in it would start another header, or end the
// head).
void requireSendable(const HttpRequest& request)
{
    const QUrl& url = request.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PlatformError(QStringLiteral("Invalid address: ") + url.toString());
    for (const auto& [key, value] : request.headers) {
        if (key.isEmpty() || key.contains(':') || key.contains(' ') || !fitsOnOneLine(key) || !fitsOnOneLine(value))
            throw PlatformError(QStringLiteral("Invalid header: ") + QString::fromLatin1(key.toPercentEncoding()));
    }
}

// The address a body was sent to, as compared with the target of a redirect: the same server
// (its port spelt out or not) and the same path and query.
QString sentToAddress(const QUrl& url)
{
    QUrl address = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::NormalizePathSegments);
    const int defaultPort = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (address.port() == defaultPort)
        address.setPort(-1);
    if (address.path().isEmpty())
        address.setPath(QStringLiteral("/"));
    return address.toString(QUrl::FullyEncoded);
}

// The multipart/form-data body as pieces: the part headers, and each large part's data as it
// is (shared, not copied); and its content type.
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

struct Outcome {
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    // A request sent after another whose relay stopped: never sent.
    bool notSent = false;
    QPromise<void> promise;
};

// The thread the exchanges run on, and an object living there to start them from. Lives for
// the whole run, as the network module does.
QObject* uploadContext()
{
    static QObject* context = [] {
        auto* thread = new QThread();
        thread->setObjectName(QStringLiteral("kelmo-upload"));
#ifdef Q_OS_UNIX
        // A write to a connection the server has closed fails with an error here; it never
        // ends the program by SIGPIPE, whatever handler the program has for it.
        QObject::connect(
            thread, &QThread::started, thread,
            [] {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            },
            Qt::DirectConnection);
#endif
        thread->start();
        auto* c = new QObject();
        c->moveToThread(thread);
        return c;
    }();
    return context;
}

// The proxy the system names for this address (its settings, such as the
// http_proxy and https_proxy variables; none for loopback). An https request goes through an
// HTTP proxy in a tunnel (CONNECT), sent in it as to the server itself; an http request is sent
// to the proxy, naming the whole address (absolute form), as Qt's network manager sends its
// requests (many proxies open tunnels to port 443 only).
QNetworkProxy proxyFor(const QUrl& url)
{
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            return QNetworkProxy(QNetworkProxy::HttpProxy, proxy.hostName(), proxy.port(), proxy.user(), proxy.password());
        default:
            break; // one a socket cannot use: the next one offered
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// Where a connection goes: the server, and the proxy on the way.
QByteArray originOf(const QUrl& url, const QNetworkProxy& proxy)
{
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QByteArray origin = (https ? "https://" : "http://") + url.host(QUrl::FullyEncoded).toLatin1() + ':'
        + QByteArray::number(url.port(https ? 443 : 80));
    if (proxy.type() != QNetworkProxy::NoProxy)
        origin += " via " + QByteArray::number(int(proxy.type())) + ' ' + proxy.hostName().toUtf8() + ':'
            + QByteArray::number(proxy.port()) + ' ' + proxy.user().toUtf8();
    return origin;
}

// Where a request's connection goes, and how: the server (or the proxy a plain-http request is
// sent to in absolute form), TLS or not, the proxy on the way.
struct Route {
    QUrl url;
    QNetworkProxy proxy;
    bool https = false;
    // The HTTP proxy a plain-http request is sent to, in absolute form.
    std::optional<QNetworkProxy> viaProxy;
    QByteArray origin;

    explicit Route(const QUrl& target)
        : url(target)
        , proxy(proxyFor(target))
        , https(target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        , origin(originOf(target, proxy))
    {
        if (!https && proxy.type() == QNetworkProxy::HttpProxy)
            viaProxy = proxy;
    }
};

// HTTP/1.1 cannot tell which request an answer belongs to: a server that writes past its own
// answer (a script printing after its Content-Length) has those bytes read as the answer to the
// next request sent on that connection, and an entry refused could leave the queue on an
// acceptance meant for no one. So a connection carries one request only. Within a group of
// requests sent one after another (HttpRequest::connectionGroup, the replay of the offline
// queue), the connection for the group's next request to the same server is opened while the
// current one is under way (a spare), so the next request does not wait for a new connection
// and TLS handshake; a spare has never carried a request, so nothing on it can be another's
// answer. Over TLS, a new connection of the group resumes the group's latest session with that
// server. On the upload thread only; lives for the whole run.
class SpareConnections {
public:
    // A spare not taken this long after it was opened is closed (a server may close a connection
    // that sends nothing for a while, which could cross the request).
    static constexpr int kMaxIdleMs = 1000;

    static SpareConnections& instance()
    {
        static auto* spares = new SpareConnections();
        return *spares;
    }

    // Opens a new connection along `route` (connecting, or connected once its owner gets it);
    // with `group` non-zero, over TLS, it resumes the group's session and notes its own.
    QTcpSocket* open(quint64 group, const Route& route)
    {
        if (route.https) {
            auto* ssl = new QSslSocket();
            if (group != 0) {
                QSslConfiguration config = ssl->sslConfiguration();
                config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
                config.setSessionTicket(session(group, route.origin));
                ssl->setSslConfiguration(config);
                const auto noteSession = [this, ssl, group, origin = route.origin] {
                    setSession(group, origin, ssl->sslConfiguration().sessionTicket());
                };
                QObject::connect(ssl, &QSslSocket::encrypted, ssl, noteSession);
                QObject::connect(ssl, &QSslSocket::newSessionTicketReceived, ssl, noteSession);
            }
            ssl->setProxy(route.proxy);
            ssl->connectToHostEncrypted(route.url.host(), quint16(route.url.port(443)));
            return ssl;
        }
        auto* socket = new QTcpSocket();
        if (route.viaProxy) {
            socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            socket->connectToHost(route.viaProxy->hostName(), route.viaProxy->port());
        } else {
            socket->setProxy(route.proxy);
            socket->connectToHost(route.url.host(), quint16(route.url.port(80)));
        }
        return socket;
    }

    // Opens spares for the group's next requests along `route`, up to `wanted` of them.
    void prepare(quint64 group, const Route& route, int wanted = 1)
    {
        int there = 0;
        for (const Spare& spare : std::as_const(m_spares))
            if (spare.group == group && spare.origin == route.origin)
                ++there;
        for (; there < wanted; ++there)
            openSpare(group, route);
    }

    // The group's spare to `origin`, to be owned by the caller (connected, or still connecting);
    // null when there is none usable (those that can no longer be used are closed).
    QTcpSocket* take(quint64 group, const QByteArray& origin)
    {
        for (qsizetype i = 0; i < m_spares.size();) {
            if (m_spares[i].group != group || m_spares[i].origin != origin) {
                ++i;
                continue;
            }
            const Spare spare = m_spares.takeAt(i);
            delete spare.watch; // with it, its timer and its watch on the socket
            if (isUsable(*spare.socket))
                return spare.socket;
            close(spare.socket);
        }
        return nullptr;
    }

private:
    void openSpare(quint64 group, const Route& route)
    {
        QTcpSocket* socket = open(group, route);
        auto* watch = new QObject(socket);
        const auto discard = [this, socket] {
            for (qsizetype i = 0; i < m_spares.size(); ++i) {
                if (m_spares[i].socket == socket) {
                    m_spares.removeAt(i);
                    close(socket);
                    return;
                }
            }
        };
        // Nothing may come on a connection that has carried no request: anything (bytes, the
        // server's close, an error, a certificate the checks refuse) ends the spare.
        QObject::connect(socket, &QIODevice::readyRead, watch, discard);
        QObject::connect(socket, &QAbstractSocket::disconnected, watch, discard);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, watch, discard);
        if (auto* ssl = qobject_cast<QSslSocket*>(socket))
            QObject::connect(ssl, &QSslSocket::sslErrors, watch, discard);
        QTimer::singleShot(kMaxIdleMs, watch, discard);
        m_spares.append({group, route.origin, socket, watch});
    }

    struct Spare {
        quint64 group;
        QByteArray origin;
        QTcpSocket* socket;
        QObject* watch;
    };

    // The reads' sessions are kept beside those of the latest other group.
    QByteArray session(quint64 group, const QByteArray& origin) const
    {
        if (group == kReadsGroup)
            return m_readSessions.value(origin);
        return group == m_sessionsGroup ? m_sessions.value(origin) : QByteArray();
    }
    void setSession(quint64 group, const QByteArray& origin, const QByteArray& session)
    {
        if (session.isEmpty())
            return;
        if (group == kReadsGroup) {
            m_readSessions.insert(origin, session);
            return;
        }
        if (group != m_sessionsGroup) {
            m_sessions.clear(); // those of an earlier group are not used again
            m_sessionsGroup = group;
        }
        m_sessions.insert(origin, session);
    }

    static void close(QTcpSocket* socket)
    {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }

    // Still connecting, or connected with nothing come on it, not even the server's close
    // (including what the event loop has not delivered yet).
    static bool isUsable(QTcpSocket& socket)
    {
        const auto state = socket.state();
        if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
            return true;
        if (state != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0)
            return false;
        if (auto* ssl = qobject_cast<QSslSocket*>(&socket); ssl && !ssl->isEncrypted())
            return true; // the handshake is under way: its own errors end the exchange
#ifdef Q_OS_UNIX
        char byte;
        const ssize_t peeked = ::recv(int(socket.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
#else
        return true;
#endif
    }

    QList<Spare> m_spares;
    quint64 m_sessionsGroup = 0;
    QHash<QByteArray, QByteArray> m_sessions;
    QHash<QByteArray, QByteArray> m_readSessions;
};

// One request sent once, and its answer read, on the upload thread, on a connection of its own
// (for a request of a group, the spare opened for it, see SpareConnections). Deletes itself
// once it has delivered its outcome.
//
// With a sink (a download), the body of the final reply goes to it as it comes and is never held
// whole; the body of a redirect is dropped. An interim answer other than 100 Continue fails the
// download (a GET skips it and reads the final reply).
class Exchange : public QObject {
public:
    Exchange(HttpRequest request, QList<QByteArray> body, QByteArray contentType, std::shared_ptr<Outcome> outcome,
             std::shared_ptr<DownloadSink> sink = nullptr)
        : m_request(std::move(request))
        , m_body(std::move(body))
        , m_contentType(std::move(contentType))
        , m_cap(sink ? m_request.maxReplyBytes.value_or(std::numeric_limits<qint64>::max())
                     : m_request.maxReplyBytes.value_or(reply_limits::kMaxReplyBytes))
        , m_reader(m_cap, sink != nullptr)
        , m_outcome(std::move(outcome))
        , m_sink(std::move(sink))
    {
        if (m_request.method == "HEAD")
            m_reader.expectNoBody();
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            fail(std::make_exception_ptr(timeoutError(m_request, delivery())));
        });
    }

    void start()
    {
        m_deadline.start(m_request.timeout);
        m_route.emplace(m_request.url);
        const Route& route = *m_route;
        const quint64 group = m_request.connectionGroup;
        m_origin = route.origin;
        m_viaProxy = route.viaProxy;
        QTcpSocket* socket = group != 0 ? SpareConnections::instance().take(group, m_origin) : nullptr;
        if (!socket)
            socket = SpareConnections::instance().open(group, route);
        // The lists a screen loads come in a few chains side by side, each request of a chain
        // started by the answer to the one before it: while reads to the server come one
        // after another (another under way, or one started within the spares' lifetime), a
        // few connections are kept opening for them, so that the next one finds its
        // connection (and TLS session) ready, as on connections kept between requests. A lone
        // GET (a check now and then) has one opened ahead.
        if (group == kReadsGroup) {
            m_countedRead = true;
            ReadsToServer& reads = readsTo()[m_origin];
            const bool burst = reads.underWay > 0 || (reads.lastStart.isValid() && !reads.lastStart.hasExpired(SpareConnections::kMaxIdleMs));
            ++reads.underWay;
            reads.lastStart.start();
            SpareConnections::instance().prepare(group, route, burst ? kReadSpares : 1);
        }
        socket->setParent(this);
        m_socket = socket;
        // A download is read no faster than its sink takes it.
        if (m_sink) {
            m_socket->setReadBufferSize(DownloadSink::kSocketBufferBytes);
            m_sink->attach(this, [this] { onReadyRead(); });
        }
        wireSocket();
        auto* ssl = qobject_cast<QSslSocket*>(socket);
        if (ssl) {
            connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
                QStringList texts;
                for (const QSslError& e : errors)
                    texts << e.errorString();
                fail(std::make_exception_ptr(
                    NetworkError(QStringLiteral("SSL handshake failed: ") + texts.join(QStringLiteral(", ")), delivery())));
            });
        }
        if (ssl ? ssl->isEncrypted() : socket->state() == QAbstractSocket::ConnectedState) {
            sendRequest();
        } else if (ssl) {
            connect(ssl, &QSslSocket::encrypted, this, &Exchange::sendRequest);
        } else {
            connect(socket, &QTcpSocket::connected, this, &Exchange::sendRequest);
        }
    }

private:
    void wireSocket()
    {
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Exchange::onWritten);
        connect(m_socket, &QTcpSocket::readyRead, this, &Exchange::onReadyRead);
        connect(m_socket, &QTcpSocket::disconnected, this, &Exchange::onClosed);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // An answer may have come whole before the connection failed (a server that
            // answers and closes without reading the rest of the body, say): it stands.
            onReadyRead();
            if (m_done)
                return;
            if (error == QAbstractSocket::RemoteHostClosedError) {
                onClosed();
                return;
            }
            fail(std::make_exception_ptr(NetworkError(m_socket->errorString(), delivery())));
        });
    }

    void sendRequest()
    {
        // As other HTTP clients do: no wait for the answer to small segments (the request's
        // last bytes go at once).
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QUrl& url = m_request.url;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (url.port() != -1)
            host += ':' + QByteArray::number(url.port());
        if (m_viaProxy)
            target = "http://" + host + target;
        QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (m_viaProxy && !m_viaProxy->user().isEmpty())
            head += "Proxy-Authorization: Basic " + (m_viaProxy->user() + QLatin1Char(':') + m_viaProxy->password()).toUtf8().toBase64() + "\r\n";
        bool hasType = false;
        bool hasAgent = false;
        bool hasEncoding = false;
        for (const auto& [key, value] : m_request.headers) {
            if (key.isEmpty() || !fitsOnOneLine(key) || !fitsOnOneLine(value) || key.contains(':'))
                continue; // refused before (requireSendable)
            if (key.compare("Content-Length", Qt::CaseInsensitive) == 0 || key.compare("Host", Qt::CaseInsensitive) == 0
                || key.compare("Connection", Qt::CaseInsensitive) == 0 || key.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                continue;
            if (key.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                if (!m_contentType.isEmpty())
                    continue; // a multipart body has the type that names its boundary
                hasType = true;
            }
            hasAgent = hasAgent || key.compare("User-Agent", Qt::CaseInsensitive) == 0;
            hasEncoding = hasEncoding || key.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
            head += key + ": " + value + "\r\n";
        }
        qint64 length = 0;
        for (const QByteArray& piece : m_body)
            length += piece.size();
        // A body without a type is a form, as browsers and Qt's network manager send it.
        if (!hasType && m_contentType.isEmpty() && length > 0)
            m_contentType = "application/x-www-form-urlencoded";
        if (!hasType && !m_contentType.isEmpty())
            head += "Content-Type: " + m_contentType + "\r\n";
        // A GET without a body says nothing of one.
        if (length > 0 || (m_request.method != "GET" && m_request.method != "HEAD"))
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (!hasAgent)
            head += "User-Agent: Mozilla/5.0\r\n";
        // A GET or HEAD asks for its reply compressed, unless its caller names the encodings
        // it takes (then the body is left as it came); a download is written as it comes.
        if (!hasEncoding && !m_sink && (m_request.method == "GET" || m_request.method == "HEAD")) {
            head += QByteArray("Accept-Encoding: ") + content_decoding::kAcceptEncoding + "\r\n";
            m_decodes = true;
        }
        // One request per connection (see SpareConnections).
        head += "Connection: close\r\n\r\n";
        m_headBytes = head.size();
        m_bodyBytes = length;
        m_socket->write(head);
        for (const QByteArray& piece : m_body)
            m_socket->write(piece); // shared, not copied: the socket takes it as it drains
        m_body.clear();
    }

    void onWritten(qint64 bytes)
    {
        m_written += bytes;
        // The request is out: while its answer comes, the group's next request to this server
        // finds its connection being opened.
        if (m_request.connectionGroup != 0 && m_headBytes > 0 && m_written == m_headBytes + m_bodyBytes)
            SpareConnections::instance().prepare(m_request.connectionGroup, *m_route);
        // Each step of the upload restarts the bound; the last one starts the wait for the
        // answer.
        if (m_request.deadline == HttpRequest::Deadline::UploadInactivity && !m_reader.headDone())
            m_deadline.start(m_request.timeout);
    }

    void onReadyRead()
    {
        if (m_done || !m_socket)
            return;
        qint64 moved = 0;
        if (m_sink) {
            moved = m_sink->read(*m_socket, m_reader, [this] { return !isRedirect(); }, false);
        } else {
            const QByteArray bytes = m_socket->readAll();
            m_reader.take(bytes);
            moved = bytes.size();
        }
        // With the headers-only deadline, the body after the head is bounded by inactivity: each
        // byte of it that comes (or that a download's device takes) restarts the bound.
        if (m_reader.headDone() && moved > 0 && m_request.deadline == HttpRequest::Deadline::HeadersOnly)
            m_deadline.start(m_request.timeout);
        settle(m_reader.state());
    }

    void onClosed()
    {
        if (m_done || !m_socket)
            return;
        if (m_sink)
            m_sink->read(*m_socket, m_reader, [this] { return !isRedirect(); }, true);
        else
            m_reader.take(m_socket->readAll());
        if (!writeBody())
            return;
        settle(m_reader.closed());
    }

    bool isRedirect() const
    {
        const int status = m_reader.status();
        return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !m_reader.header("Location").isEmpty();
    }

    // A download's sink took its body so far (it writes the device on a thread of its own, never
    // here); false when the exchange failed.
    bool writeBody()
    {
        if (!m_sink || m_done)
            return !m_done;
        if (m_reader.interimStatus() != 0) {
            fail(std::make_exception_ptr(NetworkError(
                QStringLiteral("Unexpected interim reply %1 from %2").arg(m_reader.interimStatus()).arg(m_request.url.host()), delivery())));
            return false;
        }
        if (const QString error = m_sink->error(); !error.isEmpty()) {
            fail(std::make_exception_ptr(AppError(QStringLiteral("Cannot write the download: ") + error)));
            return false;
        }
        if (m_sink->stopped()) {
            fail(std::make_exception_ptr(AppError(QStringLiteral("Download abandoned"))));
            return false;
        }
        return true;
    }

    void settle(HttpReplyReader::State state)
    {
        if (!writeBody())
            return;
        switch (state) {
        case HttpReplyReader::State::NeedMore:
            return;
        case HttpReplyReader::State::Complete:
            // A download completes once its device has the whole body (the sink wakes it); what
            // the connection does meanwhile changes nothing.
            if (m_sink && !m_sink->drained()) {
                m_socket->disconnect(this);
                return;
            }
            complete();
            return;
        case HttpReplyReader::State::TooLarge:
            fail(std::make_exception_ptr(replyTooLargeError(m_request, m_cap, delivery())));
            return;
        case HttpReplyReader::State::Invalid:
            fail(std::make_exception_ptr(NetworkError(m_reader.error() + QStringLiteral(" from ") + m_request.url.host(), delivery())));
            return;
        }
    }

    void complete()
    {
        HttpResponse response;
        response.status = m_reader.status();
        response.headers = m_reader.headers();
        response.rawBody = m_reader.takeBody();
        if (m_decodes && !response.rawBody.isEmpty()) {
            const QByteArray encoding = response.header("Content-Encoding");
            QByteArray decoded;
            switch (content_decoding::decode(encoding, response.rawBody, m_cap, decoded)) {
            case content_decoding::Result::Decoded:
                response.rawBody = std::move(decoded);
                break;
            case content_decoding::Result::TooLarge:
                fail(std::make_exception_ptr(replyTooLargeError(m_request, m_cap, delivery())));
                return;
            case content_decoding::Result::Unsupported:
                fail(std::make_exception_ptr(NetworkError(
                    QStringLiteral("Reply in an encoding not asked for (%1) from %2").arg(QString::fromLatin1(encoding), m_request.url.host()), delivery())));
                return;
            case content_decoding::Result::Invalid:
                fail(std::make_exception_ptr(NetworkError(QStringLiteral("Invalid compressed reply from ") + m_request.url.host(), delivery())));
                return;
            }
        }
        if (m_request.decodeText)
            response.body = HttpClient::decodeBody(response.rawBody, response.header("Content-Type"));
        m_outcome->response = std::move(response);
        deliver();
    }

    // What a failure now leaves with the server: the socket has taken (handed to the system)
    // no byte of the body yet, or some.
    Delivery delivery() const
    {
        const bool bodyLeft = m_bodyBytes > 0 ? m_written > m_headBytes : m_written > 0;
        return bodyLeft ? Delivery::OutcomeUnknown : Delivery::NotSent;
    }

    void fail(std::exception_ptr error)
    {
        if (m_done)
            return;
        m_outcome->error = std::move(error);
        deliver();
    }

    // The reads to each server: how many are under way, and when the latest started (on the
    // upload thread).
    struct ReadsToServer {
        int underWay = 0;
        QElapsedTimer lastStart;
    };
    static QHash<QByteArray, ReadsToServer>& readsTo()
    {
        static QHash<QByteArray, ReadsToServer> reads;
        return reads;
    }

    void deliver()
    {
        if (std::exchange(m_countedRead, false))
            --readsTo()[m_origin].underWay;
        m_done = true;
        m_deadline.stop();
        if (m_sink)
            m_sink->detach();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        m_body.clear();
        settleRelay();
        m_outcome->promise.finish();
        deleteLater();
    }

    // The request's final answer is judged here, the moment it is whole, and the request sent
    // after it (HttpClient::sendAfter) started at once when the judge lets it go on: the caller's
    // thread takes no turn between the two.
    void settleRelay()
    {
        const std::shared_ptr<HttpRelay> relay = std::exchange(m_request.relay, nullptr);
        if (!relay)
            return;
        bool goOn = false;
        if (!m_outcome->error && m_outcome->response && m_request.judge && !isRedirect()) {
            try {
                goOn = m_request.judge(*m_outcome->response);
            } catch (...) {
                goOn = false;
            }
        }
        if (HttpRelay::Follower follower = relay->settle(goOn))
            follower(goOn);
    }

    HttpRequest m_request;
    QList<QByteArray> m_body;
    QByteArray m_contentType;
    qint64 m_cap;
    HttpReplyReader m_reader;
    std::shared_ptr<Outcome> m_outcome;
    std::shared_ptr<DownloadSink> m_sink;
    QTimer m_deadline;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_origin;
    std::optional<Route> m_route;
    // The HTTP proxy a plain-http request is sent to, in absolute form.
    std::optional<QNetworkProxy> m_viaProxy;
    bool m_done = false;
    // The request asked for a compressed reply: the body is decoded by its Content-Encoding.
    bool m_decodes = false;
    // Counted among the reads under way to its server.
    bool m_countedRead = false;
    qint64 m_headBytes = 0; // the request's head, once it was handed to the socket
    qint64 m_bodyBytes = 0;
    qint64 m_written = 0; // bytes of the request the socket has written
};

// Sends `request` with the body made of `pieces` once, and reads its answer; a redirect is an
// answer here.
QCoro::Task<HttpResponse> sendOnce(const HttpRequest& request, const QList<QByteArray>& pieces, const QByteArray& contentType)
{
    auto outcome = std::make_shared<Outcome>();
    const QFuture<void> done = outcome->promise.future();
    outcome->promise.start();
    QMetaObject::invokeMethod(
        uploadContext(),
        [request, pieces, contentType, outcome] {
            auto* exchange = new Exchange(request, pieces, contentType, outcome);
            exchange->start();
        },
        Qt::QueuedConnection);
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->response);
}

// Sends `request` once `previous` goes on (see HttpRelay), on the upload thread at once then;
// none when it stops. A redirect is an answer here.
QCoro::Task<std::optional<HttpResponse>> sendOnceAfter(const std::shared_ptr<HttpRelay>& previous, const HttpRequest& request,
                                                       const QList<QByteArray>& pieces, const QByteArray& contentType)
{
    auto outcome = std::make_shared<Outcome>();
    const QFuture<void> done = outcome->promise.future();
    outcome->promise.start();
    // With true on the upload thread (from the previous exchange's end, or queued there below).
    auto start = [request, pieces, contentType, outcome](bool goOn) {
        if (!goOn) {
            // Not sent: what waits on this request's own relay is not sent either.
            if (request.relay)
                request.relay->stopIfWaiting();
            outcome->notSent = true;
            outcome->promise.finish();
            return;
        }
        auto* exchange = new Exchange(request, pieces, contentType, outcome);
        exchange->start();
    };
    switch (previous->follow(start)) {
    case HttpRelay::State::Waiting:
        break;
    case HttpRelay::State::GoingOn:
        QMetaObject::invokeMethod(uploadContext(), [start] { start(true); }, Qt::QueuedConnection);
        break;
    case HttpRelay::State::Stopped:
        co_return std::nullopt;
    }
    co_await done;
    if (outcome->notSent)
        co_return std::nullopt;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->response);
}

// Sends the GET `request` once and writes the body of its answer to `sink` as it comes (not
// that of a redirect); a redirect is an answer here.
QCoro::Task<HttpResponse> downloadOnce(const HttpRequest& request, std::shared_ptr<DownloadSink> sink)
{
    auto outcome = std::make_shared<Outcome>();
    const QFuture<void> done = outcome->promise.future();
    outcome->promise.start();
    QMetaObject::invokeMethod(
        uploadContext(),
        [request, outcome, sink] {
            auto* exchange = new Exchange(request, {}, {}, outcome, sink);
            exchange->start();
        },
        Qt::QueuedConnection);
    co_await done;
    if (outcome->error) {
        // The exchange ended on time (its connection closed); the call ends once the device is
        // no longer written, when the write under way returns.
        sink->stop();
        co_await sink->done();
        std::rethrow_exception(outcome->error);
    }
    co_return std::move(*outcome->response);
}

// Throws the network error being handled again as one the server may have acted on: the body
// had reached a server (that answered with a redirect) before this step failed.
[[noreturn]] void rethrowAsOutcomeUnknown()
{
    try {
        throw;
    } catch (const ReplyTooLargeError& e) {
        throw ReplyTooLargeError(e.message(), Delivery::OutcomeUnknown);
    } catch (const TimeoutError& e) {
        throw TimeoutError(e.message(), Delivery::OutcomeUnknown);
    } catch (const NetworkError& e) {
        throw NetworkError(e.message(), Delivery::OutcomeUnknown);
    }
}

// Whether `status` with `location` sends the request on elsewhere.
bool isRedirect(int status, const QByteArray& location)
{
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !location.isEmpty();
}

// Where a redirect from `from` to `location` goes; throws "Insecure redirect" for one that
// cannot be followed (from https to http, or to an address no request can go to).
QUrl redirectTarget(const QUrl& from, const QByteArray& location)
{
    const QUrl next = from.resolved(QUrl::fromEncoded(location));
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || next.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || (from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")))
        throw NetworkError(QStringLiteral("Insecure redirect"));
    return next;
}

} // namespace

QCoro::Task<HttpResponse> fetch(HttpRequest request)
{
    requireSendable(request);
    request.body.clear();
    request.multipart.reset();
    // A read is judged by its caller: its relay stops when it ends (HttpClient::send).
    request.relay.reset();
    request.judge = nullptr;
    if (request.connectionGroup == 0)
        request.connectionGroup = kReadsGroup;
    for (int redirects = 0;; ++redirects) {
        HttpResponse response = co_await sendOnce(request, {}, {});
        const QByteArray location = response.header("Location");
        if (!isRedirect(response.status, location))
            co_return response;
        if (redirects >= kMaxReadRedirects)
            throw NetworkError(QStringLiteral("Too many redirects"));
        request.url = redirectTarget(request.url, location);
    }
}

namespace {
// The body of `request` as the pieces handed to the socket; the request keeps no copy of it.
QList<QByteArray> takeBody(HttpRequest& request, QByteArray& contentType)
{
    requireSendable(request);
    QList<QByteArray> pieces =
        request.multipart ? multipartPieces(*request.multipart, contentType) : QList<QByteArray>{request.body};
    request.multipart.reset();
    request.body.clear();
    return pieces;
}

// After the first answer to a request with a body (`response`): redirects followed, the final
// answer returned. A relay and its judge belong to the first exchange only.
QCoro::Task<HttpResponse> followRedirects(HttpRequest request, const QList<QByteArray>& pieces, const QByteArray& contentType,
                                          HttpResponse response)
{
    request.relay.reset();
    request.judge = nullptr;
    QSet<QString> sentTo{sentToAddress(request.url)};
    for (int redirects = 0;; ++redirects) {
        if (redirects > 0) {
            try {
                response = co_await sendOnce(request, pieces, contentType);
            } catch (const NetworkError&) {
                rethrowAsOutcomeUnknown();
            }
        }
        const int status = response.status;
        const QByteArray location = response.header("Location");
        if (!isRedirect(status, location))
            co_return response;
        if (redirects >= kMaxRedirects)
            throw NetworkError(QStringLiteral("Too many redirects"));
        const QUrl next = redirectTarget(request.url, location);
        if (status == 307 || status == 308) {
            // A loop would have the server take the same body again and again: the body goes to
            // each address once.
            const QString address = sentToAddress(next);
            if (sentTo.contains(address))
                throw NetworkError(QStringLiteral("Too many redirects"));
            sentTo.insert(address);
        }
        request.url = next;
        if (status != 307 && status != 308) {
            // The answer to the body was a redirect to a page: that page is fetched, as a
            // browser does.
            request.method = "GET";
            request.headers.removeIf([](const auto& header) { return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
            request.connectionGroup = 0; // the page is one of the reads
            try {
                co_return co_await fetch(std::move(request));
            } catch (const NetworkError&) {
                rethrowAsOutcomeUnknown();
            }
        }
    }
}
} // namespace

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    QByteArray contentType;
    const QList<QByteArray> pieces = takeBody(request, contentType);
    HttpResponse first = co_await sendOnce(request, pieces, contentType);
    co_return co_await followRedirects(std::move(request), pieces, contentType, std::move(first));
}

QCoro::Task<std::optional<HttpResponse>> sendAfter(std::shared_ptr<HttpRelay> previous, HttpRequest request)
{
    QByteArray contentType;
    const QList<QByteArray> pieces = takeBody(request, contentType);
    std::optional<HttpResponse> first = co_await sendOnceAfter(previous, request, pieces, contentType);
    if (!first)
        co_return std::nullopt;
    co_return co_await followRedirects(std::move(request), pieces, contentType, std::move(*first));
}

QCoro::Task<HttpDownloadResult> download(HttpRequest request, QIODevice& device)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw AppError(QStringLiteral("Invalid address: ") + request.url.toString());
    requireSendable(request);
    request.method = "GET";
    request.body.clear();
    request.multipart.reset();
    // A download is no part of a burst of requests: no connection is opened ahead for it.
    request.connectionGroup = 0;
    auto sink = std::make_shared<DownloadSink>(device);
    // However the call ends, the device is let go first (at once but for the write under way).
    const auto release = qScopeGuard([sink] {
        sink->stop();
        sink->done().waitForFinished();
    });
    for (int redirects = 0;; ++redirects) {
        const HttpResponse response = co_await downloadOnce(request, sink);
        const int status = response.status;
        const QByteArray location = response.header("Location");
        if (!isRedirect(status, location)) {
            HttpDownloadResult result;
            result.status = status;
            result.headers = response.headers;
            sink->finish();
            co_await sink->done();
            result.bytesWritten = sink->written();
            co_return result;
        }
        // As the redirects of a GET are followed.
        if (redirects >= kMaxReadRedirects)
            throw NetworkError(QStringLiteral("Too many redirects"));
        request.url = redirectTarget(request.url, location);
    }
}

} // namespace post_transfer

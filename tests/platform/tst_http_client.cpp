#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/http_download.h"
#include "platform/reply_limits.h"
#include "support/test_helpers.h"
#include "support/loopback_tls.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QThread>
#include <QSemaphore>
#include <numeric>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;


namespace {
// A server that answers every request, once its body has arrived whole, with fixed raw bytes
// (and closes the connection after them when told).
// The bytes hold a whole request: its head and as much body as its Content-Length announces.
bool isWholeRequest(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = bytes.left(end).toLower();
    const qsizetype at = head.indexOf("content-length:");
    const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    return bytes.size() - end - 4 >= length;
}

class RawServer : public QObject {
public:
    QByteArray answer;
    bool closeAfter = false;
    QList<QByteArray> received;
    // `tls`: the server speaks TLS with the loopback certificate (see loopback_tls.h).
    explicit RawServer(bool tls = false)
        : m_tls(tls)
    {
        if (tls) {
            auto* ssl = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(QSslCertificate(QByteArray(kLoopbackCertificatePem)));
            config.setPrivateKey(QSslKey(QByteArray(kLoopbackKeyPem), QSsl::Ec));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(config);
            m_server = ssl;
        } else {
            m_server = new QTcpServer(this);
        }
        m_server->listen(QHostAddress::LocalHost);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = m_server->nextPendingConnection()) {
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                auto carried = std::make_shared<int>(0);
                const auto take = [this, s, buffer, carried] {
                    *buffer += s->readAll();
                    if (!isWholeRequest(*buffer))
                        return;
                    received << *buffer;
                    buffer->clear();
                    mostOnOneConnection = std::max(mostOnOneConnection, ++*carried);
                    s->write(answer);
                    if (closeAfter)
                        s->disconnectFromHost();
                };
                connect(s, &QTcpSocket::readyRead, s, take);
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                take(); // bytes that came with the handshake
            }
        });
    }
    QUrl url(const char* script) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_tls ? "https" : "http").arg(m_server->serverPort()).arg(QLatin1String(script)));
    }
    int connections = 0;
    int mostOnOneConnection = 0; // requests that came on one connection, at most

private:
    bool m_tls;
    QTcpServer* m_server = nullptr;
};

// An HTTP proxy as many are: it forwards requests sent to it in absolute form, and opens tunnels
// (CONNECT host:port) to port 443 only, refusing others. Either goes to `target` on loopback
// whatever host is named. It notes each request's first line.
class HttpProxy : public QTcpServer {
public:
    QStringList requestLines;
    quint16 target = 0;

    HttpProxy()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = nextPendingConnection()) {
                auto head = std::make_shared<QByteArray>();
                auto* upstream = new QTcpSocket(client);
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
                connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, head] {
                    if (upstream->state() != QAbstractSocket::UnconnectedState) {
                        if (upstream->state() == QAbstractSocket::ConnectedState)
                            upstream->write(client->readAll());
                        return;
                    }
                    *head += client->readAll();
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray line = head->left(head->indexOf("\r\n"));
                    requestLines << QString::fromLatin1(line);
                    const bool tunnel = line.startsWith("CONNECT ") && line.split(' ').value(1).endsWith(":443");
                    if (!tunnel && !line.split(' ').value(1).startsWith("http://")) {
                        client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        client->disconnectFromHost();
                        return;
                    }
                    // A tunnel carries what follows its request; a forwarded request goes on whole.
                    const QByteArray rest = tunnel ? head->mid(end + 4) : *head;
                    connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest, tunnel] {
                        if (tunnel)
                            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                        upstream->write(rest);
                        upstream->write(client->readAll());
                    });
                    upstream->connectToHost(QHostAddress::LocalHost, target);
                });
            }
        });
    }
};

// A server that reads each request slowly, `step` bytes for every 10 ms since the connection by
// the clock (a late tick catches up, so an upload lasts as long on a busy machine as on an idle
// one), and stops reading after `stopAfter` bytes when that is set; it answers "ok" once a
// request came whole.
class SlowReader : public QObject {
public:
    qint64 step = 512 * 1024;
    qint64 stopAfter = -1;
    qint64 bytesRead = 0;
    SlowReader()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setReadBufferSize(step);
                s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(step));
                auto buffer = std::make_shared<QByteArray>();
                auto since = std::make_shared<QElapsedTimer>();
                since->start();
                auto* pace = new QTimer(s);
                connect(pace, &QTimer::timeout, s, [this, s, buffer, pace, since] {
                    if (stopAfter >= 0 && bytesRead >= stopAfter)
                        return;
                    const qint64 allowed = step * (since->elapsed() / 10 + 1) - qint64(buffer->size());
                    if (allowed <= 0)
                        return;
                    const QByteArray chunk = s->read(allowed);
                    bytesRead += chunk.size();
                    *buffer += chunk;
                    if (!isWholeRequest(*buffer))
                        return;
                    pace->stop();
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                });
                pace->start(10);
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char* script) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(script))); }

private:
    QTcpServer m_server;
};

// A server that answers each whole request with a head announcing `bodyBytes` bytes and then
// sends the body one byte every `gapMs` (none at all when it is negative), the connection left
// open.
class Trickler : public QObject {
public:
    int gapMs = 100;
    int bodyBytes = 12;
    Trickler()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    if (!isWholeRequest(*buffer) || s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(bodyBytes) + "\r\n\r\n");
                    if (gapMs < 0)
                        return;
                    auto* pace = new QTimer(s);
                    auto left = std::make_shared<int>(bodyBytes);
                    connect(pace, &QTimer::timeout, s, [s, pace, left] {
                        s->write("b");
                        if (--*left == 0)
                            pace->stop();
                    });
                    pace->start(gapMs);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char* script) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(script))); }

private:
    QTcpServer m_server;
};

// A server that answers a request for /first.php with `first`, and holds `pending` back until
// the next request comes on the same connection, where it writes it before that request's own
// answer ("second"), as a server that answers in order does when its final reply comes late.
class LateFinalReply : public QObject {
public:
    QByteArray first;
    QByteArray pending;
    int connections = 0;
    LateFinalReply()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                auto held = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer, held] {
                    *buffer += s->readAll();
                    while (isWholeRequest(*buffer)) {
                        const qsizetype end = buffer->indexOf("\r\n\r\n") + 4;
                        const QByteArray head = buffer->left(end).toLower();
                        const qsizetype at = head.indexOf("content-length:");
                        const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                        const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
                        buffer->remove(0, end + length);
                        s->write(std::exchange(*held, QByteArray()));
                        if (requestLine.contains(" /first.php ")) {
                            s->write(first);
                            *held = pending;
                        } else {
                            s->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond");
                        }
                    }
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char* script) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(script))); }

private:
    QTcpServer m_server;
};

// A server that keeps its connections and answers the requests on each in order, as HTTP/1.1
// servers do, over TLS (the loopback certificate) or not. A request for /held.php is answered
// "103 Early Hints" at once and its final reply ("200 held") only once `releaseAfter` other
// requests were answered, or before the answer to the next request on its connection. Other
// requests are answered with their own path. `unaskedAfterAnswer` writes an answer no one asked
// for right after each answer; writeUnaskedOnIdle() writes one on every connection that waits
// for no answer.
class InOrderServer : public QObject {
public:
    int releaseAfter = 0;
    bool unaskedAfterAnswer = false;
    int connections = 0;
    QStringList received; // each request's line, as it came
    static QByteArray answer(const QByteArray& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    explicit InOrderServer(bool tls = false)
        : m_tls(tls)
    {
        if (tls) {
            auto* ssl = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(QSslCertificate(QByteArray(kLoopbackCertificatePem)));
            config.setPrivateKey(QSslKey(QByteArray(kLoopbackKeyPem), QSsl::Ec));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(config);
            m_server = ssl;
        } else {
            m_server = new QTcpServer(this);
        }
        m_server->listen(QHostAddress::LocalHost);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = m_server->nextPendingConnection()) {
                ++connections;
                m_open.append(s);
                auto buffer = std::make_shared<QByteArray>();
                const auto take = [this, s, buffer] {
                    *buffer += s->readAll();
                    while (isWholeRequest(*buffer)) {
                        const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
                        const qsizetype end = buffer->indexOf("\r\n\r\n") + 4;
                        const QByteArray head = buffer->left(end).toLower();
                        const qsizetype at = head.indexOf("content-length:");
                        const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                        buffer->remove(0, end + length);
                        received << QString::fromLatin1(line);
                        if (m_held == s)
                            release();
                        if (line.contains(" /held.php ")) {
                            s->write("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n");
                            m_held = s;
                            continue;
                        }
                        s->write(answer(line.split(' ').value(1)));
                        if (unaskedAfterAnswer)
                            s->write(answer("unasked"));
                        ++m_answered;
                        if (m_held && m_answered >= releaseAfter)
                            release();
                    }
                    s->setProperty("waiting", !buffer->isEmpty() || m_held == s);
                };
                connect(s, &QTcpSocket::readyRead, s, take);
                connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    m_open.removeAll(s);
                    if (m_held == s)
                        m_held = nullptr;
                    s->deleteLater();
                });
                take();
            }
        });
    }
    ~InOrderServer() override
    {
        // Its connections go with it, and say nothing to it as they close.
        for (QTcpSocket* s : std::as_const(m_open))
            s->disconnect();
        delete m_server;
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_tls ? "https" : "http").arg(m_server->serverPort()).arg(path));
    }
    int openConnections() const { return int(m_open.size()); }
    // Returns on how many connections it wrote, the bytes handed to the system.
    int writeUnaskedOnIdle()
    {
        int written = 0;
        for (QTcpSocket* s : std::as_const(m_open)) {
            if (s->property("waiting").toBool())
                continue;
            s->write(answer("unasked"));
            s->flush();
            ++written;
        }
        return written;
    }

private:
    void release()
    {
        QTcpSocket* s = std::exchange(m_held, nullptr);
        s->write(answer("held"));
        s->flush();
    }
    bool m_tls;
    QTcpServer* m_server = nullptr;
    QList<QTcpSocket*> m_open;
    QTcpSocket* m_held = nullptr;
    int m_answered = 0;
};

// The body the compressed replies of the tests hold.
QByteArray plainBody()
{
    return "{\"success\":true,\"data\":\"" + QByteArray("habari ").repeated(40) + "\"}";
}

// The outcome of a request sent in the background: its status and body, or its error.
struct BackgroundOutcome {
    bool done = false;
    QString text;
};

QCoro::Task<void> sendInTheBackground(HttpRequest request, std::shared_ptr<BackgroundOutcome> outcome)
{
    try {
        const HttpResponse r = co_await HttpClient::send(std::move(request));
        outcome->text = QString::number(r.status) + QLatin1Char(' ') + QString::fromLatin1(r.rawBody);
    } catch (const AppError& e) {
        outcome->text = QStringLiteral("error: ") + e.message();
    }
    outcome->done = true;
}

// Sets the loopback certificate among those trusted while it lives.
struct TrustLoopback {
    QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    TrustLoopback()
    {
        QSslConfiguration config = before;
        config.addCaCertificate(QSslCertificate(QByteArray(kLoopbackCertificatePem)));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    ~TrustLoopback() { QSslConfiguration::setDefaultConfiguration(before); }
};

HttpRequest upload(const QUrl& url, std::chrono::milliseconds timeout = 5s)
{
    return HttpRequest::postMultipart(url, {MultipartPart::text("jina", "T"), MultipartPart::file("document", "hati.pdf", QByteArray(64 * 1024, 'd'))},
                                      timeout);
}

// What sending the request to a server that drops the connection gave, when it was not the
// NetworkError with a message it must be (a time-out, no error at all, an empty message).
QString droppedConnectionFault(const HttpRequest& request)
{
    try {
        runTask(HttpClient::send(request));
        return QStringLiteral("expected a network error");
    } catch (const TimeoutError&) {
        return QStringLiteral("a dropped connection is not a time-out");
    } catch (const NetworkError& e) {
        return e.message().isEmpty() ? QStringLiteral("a network error without a message") : QString();
    }
}

// An address on this machine where nothing listens (a port just given up).
QUrl refusingAddress()
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/x.php"));
}
} // namespace

// A server on a thread of its own that answers each whole request with `answer` and tells each
// request's arrival on `arrived`: it goes on while the test's thread is held.
class ThreadedServer {
public:
    explicit ThreadedServer(QByteArray answer)
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this, answer] {
                auto* server = new QTcpServer(&m_context);
                server->listen(QHostAddress::LocalHost);
                m_port = server->serverPort();
                QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server, answer] {
                    while (QTcpSocket* s = server->nextPendingConnection()) {
                        auto buffer = std::make_shared<QByteArray>();
                        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer, answer] {
                            *buffer += s->readAll();
                            if (!isWholeRequest(*buffer))
                                return;
                            buffer->clear();
                            s->write(answer);
                            s->disconnectFromHost();
                            arrived.release();
                        });
                        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                    }
                });
                m_ready.release();
            },
            Qt::QueuedConnection);
        m_context.moveToThread(&m_thread);
        m_ready.acquire();
    }
    ~ThreadedServer()
    {
        QMetaObject::invokeMethod(&m_context, [this] { qDeleteAll(m_context.children()); m_context.moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QUrl url(const char* script) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QLatin1String(script))); }
    QSemaphore arrived;

private:
    QThread m_thread;
    QObject m_context;
    QSemaphore m_ready;
    quint16 m_port = 0;
};

class HttpClientTest : public QObject {
    Q_OBJECT
    FakeServer server;

private slots:
    void initTestCase() { QVERIFY(server.listen()); }
    void init()
    {
        server.clearRoutes();
        server.clearRequests();
    }

    void decodesBodyByCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");
        const QByteArray utf8 = QStringLiteral("Tanzania · Dodoma é").toUtf8();
        const QByteArray latin1 = QStringLiteral("Dodoma é").toLatin1();
        QTest::addColumn<bool>("bytesAsTheyAre");
        QTest::newRow("json without charset is UTF-8") << QByteArray("application/json") << utf8 << QStringLiteral("Tanzania · Dodoma é") << true;
        QTest::newRow("html without charset is ISO-8859-1") << QByteArray("text/html") << latin1 << QStringLiteral("Dodoma é") << false;
        QTest::newRow("explicit charset wins") << QByteArray("text/plain; charset=utf-8") << utf8 << QStringLiteral("Tanzania · Dodoma é") << true;
        QTest::newRow("quoted charset") << QByteArray("text/plain; charset=\"ISO-8859-1\"") << latin1 << QStringLiteral("Dodoma é") << false;
        QTest::newRow("ASCII in any charset") << QByteArray("text/html") << QByteArray("[{\"picha\":\"iVBORw0K\"}]") << QStringLiteral("[{\"picha\":\"iVBORw0K\"}]") << true;
    }
    void decodesBodyByCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        QFETCH(bool, bytesAsTheyAre);
        server.route(QStringLiteral("x.php"), FakeReply::text(raw, 200, contentType));
        const HttpResponse r = runTask(HttpClient::send(HttpRequest::get(QUrl(server.url("x.php")), 5s)));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, expected);
        QCOMPARE(r.header("content-TYPE"), contentType);
        // A body read from its bytes alone: the text is not decoded, the UTF-8 form is the
        // bytes themselves where they are UTF-8 already (no copy).
        HttpRequest bytesOnly = HttpRequest::get(QUrl(server.url("x.php")), 5s);
        bytesOnly.decodeText = false;
        const HttpResponse b = runTask(HttpClient::send(bytesOnly));
        QVERIFY(b.body.isEmpty());
        const QByteArray utf8 = b.utf8Body();
        QCOMPARE(QString::fromUtf8(utf8), expected);
        QCOMPARE(utf8.constData() == b.rawBody.constData(), bytesAsTheyAre);
    }

    void anyStatusIsAReply()
    {
        server.route(QStringLiteral("x.php"), FakeReply::json(Json{{"success", false}}, 503));
        const HttpResponse r = runTask(HttpClient::send(HttpRequest::get(QUrl(server.url("x.php")), 5s)));
        QCOMPARE(r.status, 503);
        QVERIFY(r.body.contains(QLatin1String("success")));
    }

    void postsJsonFormAndMultipart()
    {
        server.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
        runTask(HttpClient::send(HttpRequest::postJson(QUrl(server.url("a.php")), R"({"b":1,"a":2.0})", 5s)));
        runTask(HttpClient::send(HttpRequest::postForm(QUrl(server.url("b.php")), "x=1%2B1&y=a%20b", 5s)));
        runTask(HttpClient::send(HttpRequest::postMultipart(QUrl(server.url("c.php")),
            {MultipartPart::text("jina", "Tawi la Mbeya"), MultipartPart::file("document", "hati.pdf", QByteArray("%PDF\0\1", 6))}, 5s)));
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(server.requests()[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(server.requests()[0].body, QByteArray(R"({"b":1,"a":2.0})"));
        QCOMPARE(server.requests()[1].form().queryItemValue("x", QUrl::FullyDecoded), QStringLiteral("1+1"));
        const auto parts = server.requests()[2].multipart();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].name, QStringLiteral("jina"));
        QCOMPARE(QString::fromUtf8(parts[0].data), QStringLiteral("Tawi la Mbeya"));
        QVERIFY(!parts[0].fileName);
        QCOMPARE(parts[1].fileName.value_or(QString()), QStringLiteral("hati.pdf"));
        QCOMPARE(parts[1].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts[1].data, QByteArray("%PDF\0\1", 6));
    }

    // A file name with a quote, CR or LF stays inside its part's header: the part keeps its
    // name and data, and no extra header or part appears.
    void multipartNamesCannotBreakTheirHeader()
    {
        server.route(QStringLiteral("*"), FakeReply::json(Json{{"success", true}}));
        const QString name = QStringLiteral("a\"; name=\"x\r\nContent-Type: text/html\r\n\r\nhati.pdf");
        runTask(HttpClient::send(HttpRequest::postMultipart(QUrl(server.url("d.php")),
            {MultipartPart::file("document", name, QByteArray("DATA")), MultipartPart::text("jina", "T")}, 5s)));
        const auto parts = server.requests().last().multipart();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].name, QStringLiteral("document"));
        QCOMPARE(parts[0].fileName.value_or(QString()),
                 QStringLiteral("a%22; name=%22x%0D%0AContent-Type: text/html%0D%0A%0D%0Ahati.pdf"));
        QCOMPARE(parts[0].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts[0].data, QByteArray("DATA"));
        QCOMPARE(parts[1].name, QStringLiteral("jina"));
    }

    // A deadline that runs out is a TimeoutError; a dropped or refused connection is a
    // NetworkError of another kind; an address that cannot be sent to fails before any request.
    void failuresAreToldApart()
    {
        server.route(QStringLiteral("silent.php"), FakeReply::noAnswer());
        server.route(QStringLiteral("drop.php"), FakeReply::drop());
        try {
            runTask(HttpClient::send(HttpRequest::get(QUrl(server.url("silent.php")), 150ms)));
            QFAIL("expected a time-out");
        } catch (const TimeoutError&) {
        }
        const QString dropped = droppedConnectionFault(HttpRequest::get(QUrl(server.url("drop.php")), 5s));
        QVERIFY2(dropped.isEmpty(), qPrintable(dropped));
        QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(HttpClient::send(HttpRequest::get(refusingAddress(), 5s))));
        const int before = int(server.requests().size());
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(HttpClient::send(HttpRequest::get(QUrl(QStringLiteral("ftp://127.0.0.1/x")), 5s))));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(HttpClient::send(HttpRequest::get(QUrl(QStringLiteral("not an address")), 5s))));
        QCOMPARE(int(server.requests().size()), before);
    }

    // The whole-exchange deadline also covers a slow body; the headers-only deadline does not
    // (where the body keeps to the time-out in each pause: see
    // headersOnlyBodyIsBoundedByInactivity).
    void deadlineKinds()
    {
        FakeReply slowBody = FakeReply::json(Json{{"success", true}}).after(700);
        slowBody.bodyDelayMs = 700;
        server.route(QStringLiteral("slow.php"), slowBody);
        HttpRequest whole = HttpRequest::get(QUrl(server.url("slow.php")), 1000ms);
        QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(HttpClient::send(whole)));
        HttpRequest headersOnly = whole;
        headersOnly.deadline = HttpRequest::Deadline::HeadersOnly;
        const HttpResponse r = runTask(HttpClient::send(headersOnly));
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.contains(QLatin1String("true")));
    }

    // Bodies are capped while they arrive: an announced length above the cap ends the reply
    // at its headers, and a reply of the cap's size is read whole.
    void replyBodyIsCapped_data()
    {
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<bool>("tooLarge");
        constexpr qint64 cap = reply_limits::kMaxReplyBytes;
        QTest::newRow("one byte over") << cap + 1 << true;
        QTest::newRow("far over") << cap * 4 << true;
        QTest::newRow("exactly the cap") << cap << false;
    }
    void replyBodyIsCapped()
    {
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, tooLarge);
        server.route(QStringLiteral("big.php"), FakeReply::text(QByteArray(bodyBytes, 'x'), 200, "application/json"));
        const HttpRequest request = HttpRequest::get(QUrl(server.url("big.php")), 10s);
        if (tooLarge) {
            try {
                runTask(HttpClient::send(request));
                QFAIL("the reply was read");
            } catch (const ReplyTooLargeError& e) {
                QVERIFY2(e.message().startsWith(QStringLiteral("Reply too large: more than ")), qPrintable(e.message()));
            }
        } else {
            QCOMPARE(runTask(HttpClient::send(request)).rawBody.size(), bodyBytes);
        }
    }

    // A request carries its cap: a request's own cap wins; one without a cap of its own gets
    // the cap the application's rule gives its address, and the small cap where the rule gives
    // none or no rule is set.
    void replyCapComesWithTheRequest_data()
    {
        QTest::addColumn<bool>("withRule");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("ownCap");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("the rule's large cap") << true << QStringLiteral("pages.php") << qint64(-1) << false;
        QTest::newRow("no cap from the rule") << true << QStringLiteral("other.php") << qint64(-1) << true;
        QTest::newRow("no rule") << false << QStringLiteral("pages.php") << qint64(-1) << true;
        QTest::newRow("own cap below the rule's") << true << QStringLiteral("pages.php") << qint64(4 * 1024 * 1024) << true;
        QTest::newRow("own cap without a rule") << false << QStringLiteral("other.php") << qint64(16 * 1024 * 1024) << false;
    }
    void replyCapComesWithTheRequest()
    {
        QFETCH(bool, withRule);
        QFETCH(QString, path);
        QFETCH(qint64, ownCap);
        QFETCH(bool, tooLarge);
        const reply_limits::Rule installed = reply_limits::rule();
        const auto restore = qScopeGuard([installed] { reply_limits::setRule(installed); });
        const reply_limits::Rule rule = [](const QUrl& url) -> std::optional<qint64> {
            if (url.path().endsWith(QLatin1String("/pages.php")))
                return 64 * 1024 * 1024;
            return std::nullopt;
        };
        reply_limits::setRule(withRule ? rule : nullptr);
        // Above the small cap.
        const QByteArray body(reply_limits::kMaxReplyBytes + 1024, 'A');
        server.route(QStringLiteral("*"), FakeReply::text(body, 200, "application/json"));
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST")}) {
            const QUrl url(server.url(path));
            HttpRequest request = method == "GET" ? HttpRequest::get(url, 10s) : HttpRequest::postJson(url, "{}", 10s);
            if (ownCap > 0)
                request.maxReplyBytes = ownCap;
            if (tooLarge)
                QVERIFY_THROWS_EXCEPTION(ReplyTooLargeError, runTask(HttpClient::send(request)));
            else
                QCOMPARE(runTask(HttpClient::send(request)).rawBody.size(), body.size());
        }
    }

    // A POST that was written, whole or in part, is never sent again by the HTTP layer, on a
    // connection opened for it or after an earlier exchange with the same server: the server
    // may have read it and acted on it. The caller gets a NetworkError and its flow decides.
    void aWrittenPostIsNeverSentAgain_data()
    {
        QTest::addColumn<bool>("afterEarlierPost");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inTheBody");
        QTest::addColumn<bool>("kept"); // both POSTs of one group: the second on the connection opened ahead for it
        QTest::newRow("new connection, JSON") << false << QStringLiteral("json") << false << false;
        QTest::newRow("new connection, form") << false << QStringLiteral("form") << false << false;
        QTest::newRow("new connection, multipart") << false << QStringLiteral("multipart") << false << false;
        QTest::newRow("new connection, dropped in the body") << false << QStringLiteral("large") << true << false;
        QTest::newRow("after an answered POST, JSON") << true << QStringLiteral("json") << false << false;
        QTest::newRow("after an answered POST, multipart") << true << QStringLiteral("multipart") << false << false;
        QTest::newRow("after an answered POST, dropped in the body") << true << QStringLiteral("large") << true << false;
        QTest::newRow("kept connection, JSON") << true << QStringLiteral("json") << false << true;
        QTest::newRow("kept connection, multipart") << true << QStringLiteral("multipart") << false << true;
        QTest::newRow("kept connection, dropped in the body") << true << QStringLiteral("large") << true << true;
    }
    void aWrittenPostIsNeverSentAgain()
    {
        QFETCH(bool, afterEarlierPost);
        QFETCH(QString, kind);
        QFETCH(bool, inTheBody);
        QFETCH(bool, kept);
        const quint64 group = kept ? HttpClient::newConnectionGroup() : 0;
        FakeServer fresh; // a server of its own: no connection to it is left from other tests
        QVERIFY(fresh.listen());
        fresh.route(QStringLiteral("register_member.php"), FakeReply::json(Json{{"success", true}}));
        fresh.route(QStringLiteral("login.php"), FakeReply::drop());
        if (inTheBody)
            fresh.dropInTheBody(QStringLiteral("login.php"));
        if (afterEarlierPost) {
            const QUrl earlier(fresh.url(QStringLiteral("register_member.php")));
            HttpRequest first = HttpRequest::postJson(earlier, R"({"n":1})", 5s);
            first.connectionGroup = group;
            QCOMPARE(runTask(HttpClient::send(first)).status, 200);
        }
        const QUrl url(fresh.url(QStringLiteral("login.php")));
        constexpr qsizetype kLarge = 8 * 1024 * 1024;
        HttpRequest request = kind == QLatin1String("json") ? HttpRequest::postJson(url, R"({"email":"a@kelmo.tz"})", 5s)
            : kind == QLatin1String("form")                 ? HttpRequest::postForm(url, "email=a%40kelmo.tz", 5s)
            : kind == QLatin1String("large")
            ? HttpRequest::postMultipart(url, {MultipartPart::file("document", "hati.pdf", QByteArray(kLarge, 'd'))}, 10s)
            : upload(url);
        request.connectionGroup = group;
        const QString dropped = droppedConnectionFault(request);
        QVERIFY2(dropped.isEmpty(), qPrintable(dropped));
        // Whatever the client wrote has been read once it closed all its connections.
        QVERIFY(testing_support::waitUntil([&] { return fresh.openConnectionCount() == 0; }, 5000));
        const auto arrived = fresh.requestsTo(QStringLiteral("login.php"));
        QCOMPARE(arrived.size(), 1);
        // It went on a connection of its own, of one group or not, and no connection carried it
        // again.
        QCOMPARE(fresh.requestConnectionCount(), afterEarlierPost ? 2 : 1);
        if (inTheBody)
            QVERIFY2(arrived[0].body.size() < kLarge, qPrintable(QString::number(arrived[0].body.size())));
    }

    // POSTs never go on a connection kept from an earlier exchange, where the server's close of
    // the idle connection could cross them: with a server that closes an idle connection just
    // as the next request comes on it, each POST arrives once and is answered, on a connection
    // of its own that ends with it.
    // A request sent after another goes the moment the one before it is answered and its judge
    // lets it, from the network thread: here the test's own thread is held meanwhile, and the
    // second request still reaches the server.
    void theNextRequestGoesWithoutATurnOfTheCallersThread()
    {
        ThreadedServer threaded("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"success\":true}");
        const quint64 group = HttpClient::newConnectionGroup();
        HttpRequest first = HttpRequest::postJson(threaded.url("a.php"), R"({"n":1})", 5s);
        first.connectionGroup = group;
        first.relay = std::make_shared<HttpRelay>();
        std::atomic<bool> judgedOffThisThread{false};
        QThread* const self = QThread::currentThread();
        first.judge = [&judgedOffThisThread, self](const HttpResponse& reply) {
            judgedOffThisThread = QThread::currentThread() != self;
            return reply.status == 200;
        };
        const std::shared_ptr<HttpRelay> relay = first.relay;
        HttpRequest second = HttpRequest::postJson(threaded.url("a.php"), R"({"n":2})", 5s);
        second.connectionGroup = group;
        auto sending = HttpClient::send(std::move(first));
        auto following = HttpClient::sendAfter(relay, std::move(second));
        // Both arrive while this thread takes no turn of its event loop.
        QVERIFY(threaded.arrived.tryAcquire(2, 10000));
        QVERIFY(judgedOffThisThread.load());
        QCOMPARE(runTask(std::move(sending)).status, 200);
        const std::optional<HttpResponse> next = runTask(std::move(following));
        QVERIFY(next);
        QCOMPARE(next->status, 200);
    }

    // The request after another is not sent when the relay stops: the judge says no, the request
    // before fails or is never sent, or its answer is a redirect (then followed as always).
    void aRequestAfterOneThatDoesNotGoOnIsNotSent_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("judged");
        QTest::addColumn<bool>("sent");
        QTest::newRow("judged to go on") << "ok.php" << true << true;
        QTest::newRow("judged to stop") << "ok.php" << false << false;
        QTest::newRow("refused connection") << "refused" << true << false;
        QTest::newRow("dropped") << "drop.php" << true << false;
        QTest::newRow("redirect") << "moved.php" << true << false;
        QTest::newRow("never sent") << "bad header" << true << false;
    }
    void aRequestAfterOneThatDoesNotGoOnIsNotSent()
    {
        QFETCH(QString, before);
        QFETCH(bool, judged);
        QFETCH(bool, sent);
        server.route(QStringLiteral("ok.php"), FakeReply::json(Json{{"success", true}}));
        server.route(QStringLiteral("drop.php"), FakeReply::drop());
        FakeReply moved = FakeReply::text("moved", 302);
        moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/ok.php")));
        server.route(QStringLiteral("moved.php"), moved);
        server.route(QStringLiteral("next.php"), FakeReply::json(Json{{"success", true}}));
        const QUrl url = before == QLatin1String("refused") ? refusingAddress()
                       : before == QLatin1String("bad header") ? QUrl(server.url("ok.php"))
                                                               : QUrl(server.url(before.toLatin1().constData()));
        HttpRequest first = HttpRequest::postJson(url, R"({"n":1})", 5s);
        if (before == QLatin1String("bad header"))
            first.headers.append(qMakePair(QByteArray("X-Note"), QByteArray("a\r\nb")));
        first.relay = std::make_shared<HttpRelay>();
        int judgedTimes = 0;
        first.judge = [&judgedTimes, judged](const HttpResponse&) {
            ++judgedTimes;
            return judged;
        };
        const std::shared_ptr<HttpRelay> relay = first.relay;
        auto sending = HttpClient::send(std::move(first));
        auto following = HttpClient::sendAfter(relay, HttpRequest::postJson(QUrl(server.url("next.php")), R"({"n":2})", 5s));
        std::optional<HttpResponse> answer;
        try {
            answer = runTask(std::move(sending));
        } catch (const AppError&) {
        }
        const std::optional<HttpResponse> next = runTask(std::move(following));
        QCOMPARE(bool(next), sent);
        QCOMPARE(server.requestsTo(QStringLiteral("next.php")).size(), sent ? 1 : 0);
        // The judge sees the final answer only: not a redirect, not a failure.
        QCOMPARE(judgedTimes, before == QLatin1String("ok.php") ? 1 : 0);
        if (before == QLatin1String("redirect") || before == QLatin1String("moved.php")) {
            QVERIFY(answer);
            QCOMPARE(answer->status, 200); // the page it was sent on to
        }
    }

    void postsGoOnConnectionsOfTheirOwn()
    {
        FakeServer keeping;
        QVERIFY(keeping.listen());
        keeping.route(QStringLiteral("register_member.php"), FakeReply::json(Json{{"success", true}}));
        keeping.setRequestsPerConnection(1, true);
        const QUrl url(keeping.url(QStringLiteral("register_member.php")));
        QCOMPARE(runTask(HttpClient::send(HttpRequest::postJson(url, R"({"n":1})", 5s))).status, 200);
        QCOMPARE(runTask(HttpClient::send(HttpRequest::postMultipart(url, {MultipartPart::text("n", "2")}, 5s))).status, 200);
        QCOMPARE(runTask(HttpClient::send(HttpRequest::postForm(url, "n=3", 5s))).status, 200);
        QCOMPARE(keeping.closedUnread(), 0);
        const auto sent = keeping.requestsTo(QStringLiteral("register_member.php"));
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].json(), (Json{{"n", 1}}));
        QCOMPARE(sent[1].multipart().value(0).data, QByteArray("2"));
        QCOMPARE(sent[2].form().queryItemValue(QStringLiteral("n")), QStringLiteral("3"));
        QCOMPARE(keeping.connectionCount(), 3);
        QVERIFY(testing_support::waitUntil([&] { return keeping.openConnectionCount() == 0; }, 5000));
    }

    // The POSTs of a group go each on a connection of its own, whatever the server's answer
    // says of keeping it, over TLS too: bytes past an answer can never be read as the next
    // one's. Each POST arrives once, and no connection carries two.
    void postsOfAGroupGoOnConnectionsOfTheirOwn_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("tls");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"success\":true}";
        QTest::newRow("length") << ok << false;
        QTest::newRow("length, over TLS") << ok << true;
        QTest::newRow("chunks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n{\"success\":true}\r\n0\r\n\r\n") << false;
        QTest::newRow("Connection: close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 16\r\n\r\n{\"success\":true}") << false;
        QTest::newRow("Connection: close, over TLS") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 16\r\n\r\n{\"success\":true}") << true;
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 16\r\n\r\n{\"success\":true}") << false;
        QTest::newRow("more than its length") << ok + "\r\n" << false;
        QTest::newRow("a second answer after it") << ok + ok << false;
    }
    void postsOfAGroupGoOnConnectionsOfTheirOwn()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, tls);
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        auto restore = qScopeGuard([before] { QSslConfiguration::setDefaultConfiguration(before); });
        QSslConfiguration config = before;
        config.addCaCertificate(QSslCertificate(QByteArray(kLoopbackCertificatePem)));
        QSslConfiguration::setDefaultConfiguration(config);
        RawServer raw(tls);
        raw.answer = answer;
        const quint64 group = HttpClient::newConnectionGroup();
        QList<HttpRequest> requests{HttpRequest::postJson(raw.url("a.php"), R"({"n":1})", 5s), upload(raw.url("b.php")),
                                    HttpRequest::postForm(raw.url("c.php"), "n=3", 5s)};
        for (HttpRequest& request : requests) {
            request.connectionGroup = group;
            const HttpResponse r = runTask(HttpClient::send(request));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.rawBody, QByteArray("{\"success\":true}"));
        }
        QCOMPARE(raw.received.size(), 3);
        QVERIFY(raw.received[0].startsWith("POST /a.php HTTP/1.1\r\n"));
        QVERIFY(raw.received[1].startsWith("POST /b.php HTTP/1.1\r\n"));
        QVERIFY(raw.received[2].startsWith("POST /c.php HTTP/1.1\r\n"));
        QVERIFY(raw.received[2].endsWith("\r\n\r\nn=3"));
        QCOMPARE(raw.mostOnOneConnection, 1);
    }

    // The connection opened ahead for a group's next POST is its group's only, and used only
    // while nothing came on it: a POST of another group, or of none, opens one of its own; one
    // the server closed before any request is not used; one left unused is closed by the client
    // within a second. Every POST arrives once, each on a connection of its own.
    void connectionsOpenedAheadStayInTheirGroup()
    {
        FakeServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("x.php"), FakeReply::json(Json{{"success", true}}));
        const QUrl url(server.url(QStringLiteral("x.php")));
        auto post = [&](quint64 group, int n) {
            HttpRequest request = HttpRequest::postJson(url, QByteArray("{\"n\":") + QByteArray::number(n) + '}', 5s);
            request.connectionGroup = group;
            return runTask(HttpClient::send(request)).status;
        };
        const quint64 one = HttpClient::newConnectionGroup();
        const quint64 two = HttpClient::newConnectionGroup();
        QCOMPARE(post(one, 1), 200);
        QCOMPARE(post(one, 2), 200);
        QCOMPARE(post(two, 3), 200);
        QCOMPARE(post(0, 4), 200);
        // Each POST's own, and one opened ahead after each POST of a group: the server closes
        // those on which nothing came (the next POSTs of groups one and two would take them),
        // and the next POST of group one goes on a new one.
        QVERIFY(waitUntil([&] { return server.connectionCount() == 6; }, 5000));
        server.closeAllConnections();
        QCOMPARE(post(one, 5), 200);
        // The one opened ahead again is closed by the client, unused.
        QVERIFY(waitUntil([&] { return server.openConnectionCount() == 0; }, 5000));
        QCOMPARE(post(one, 6), 200);
        QList<int> arrived;
        for (const RecordedRequest& r : server.requests())
            arrived << r.json().at("n").get<int>();
        QCOMPARE(arrived, (QList<int>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(server.requestConnectionCount(), 6);
        QCOMPARE(server.closedUnread(), 0);
    }

    // A server that streams a body with no length announced is cut off soon after the cap:
    // the client neither waits for the end nor keeps what it would have sent.
    void endlessBodyIsCutOff()
    {
        constexpr qint64 limit = 256LL * 1024 * 1024;
        qint64 written = 0;
        bool closedByClient = false;
        // After what its connections note: those still open when it goes say so as they close.
        QTcpServer streamer;
        QVERIFY(streamer.listen(QHostAddress::LocalHost));
        QObject::connect(&streamer, &QTcpServer::newConnection, &streamer, [&] {
            QTcpSocket* socket = streamer.nextPendingConnection();
            const QByteArray chunk(64 * 1024, 'x');
            const auto feed = [&, socket, chunk] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()
                       && written < limit) {
                    socket->write(chunk);
                    written += chunk.size();
                }
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, feed] {
                if (socket->property("answered").toBool())
                    return;
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->setProperty("answered", true);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                feed();
            });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [&closedByClient, socket] {
                closedByClient = true;
                socket->deleteLater();
            });
        });
        const HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/endless.php").arg(streamer.serverPort())), 20s);
        QVERIFY_THROWS_EXCEPTION(ReplyTooLargeError, runTask(HttpClient::send(request), 20000));
        QVERIFY(testing_support::waitUntil([&] { return closedByClient; }, 5000));
        QVERIFY2(written < reply_limits::kMaxReplyBytes + 32LL * 1024 * 1024, qPrintable(QString::number(written)));
    }


    // A failure says what may have reached the server: nothing (a refused connection, a TLS
    // session refused or never set up, so the request was not written), or a request written
    // whole or in part with no whole answer (dropped after the body or in it, an answer after
    // the time-out, a reply cut short): its outcome is unknown.
    void failuresSayWhetherTheRequestLeft_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("timeout");
        QTest::addColumn<bool>("outcomeUnknown");
        for (const char* method : {"GET", "POST"}) {
            const auto row = [method](const char* name) -> QTestData& { return QTest::addRow("%s, %s", method, name) << QByteArray(method); };
            row("refused") << QStringLiteral("refused") << false << false;
            row("certificate not trusted") << QStringLiteral("untrusted") << false << false;
            row("dropped after the request") << QStringLiteral("drop") << false << true;
            row("answer after the time-out") << QStringLiteral("late") << true << true;
            row("reply cut short") << QStringLiteral("cut") << false << true;
        }
        QTest::newRow("POST, dropped in the body") << QByteArray("POST") << QStringLiteral("inTheBody") << false << true;
        QTest::newRow("POST, time-out in the TLS handshake") << QByteArray("POST") << QStringLiteral("silentTls") << true << false;
        // The body reached the first server, which answered with a redirect.
        QTest::newRow("POST, 307 to a server that refuses") << QByteArray("POST") << QStringLiteral("moved307") << false << true;
        QTest::newRow("POST, 303 to a server that refuses") << QByteArray("POST") << QStringLiteral("moved303") << false << true;
    }
    void failuresSayWhetherTheRequestLeft()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, server);
        QFETCH(bool, timeout);
        QFETCH(bool, outcomeUnknown);
        FakeServer fresh;
        QVERIFY(fresh.listen());
        fresh.route(QStringLiteral("drop.php"), FakeReply::drop());
        fresh.route(QStringLiteral("late.php"), FakeReply::json(Json{{"success", true}}).after(1500));
        FakeReply cut = FakeReply::json(Json{{"success", true}, {"message", "sawa"}});
        cut.cutAfterBytes = 4;
        fresh.route(QStringLiteral("cut.php"), cut);
        fresh.route(QStringLiteral("inTheBody.php"), FakeReply::drop());
        fresh.dropInTheBody(QStringLiteral("inTheBody.php"));
        for (const int status : {307, 303}) {
            FakeReply moved = FakeReply::text("moved", status);
            moved.headers.append(qMakePair(QByteArray("Location"), refusingAddress().toEncoded()));
            fresh.route(QStringLiteral("moved%1.php").arg(status), moved);
        }
        RawServer tls(true);
        RawServer silent; // takes a TLS client's hello and answers nothing
        QUrl url(fresh.url(server + QStringLiteral(".php")));
        if (server == QLatin1String("refused"))
            url = refusingAddress();
        else if (server == QLatin1String("untrusted"))
            url = tls.url("x.php");
        else if (server == QLatin1String("silentTls")) {
            url = silent.url("x.php");
            url.setScheme(QStringLiteral("https"));
        }
        const auto wait = timeout ? 300ms : 5000ms;
        const HttpRequest request = method == "GET" ? HttpRequest::get(url, wait)
            : server == QLatin1String("inTheBody")
            ? HttpRequest::postMultipart(url, {MultipartPart::file("document", "hati.pdf", QByteArray(8 * 1024 * 1024, 'd'))}, wait)
            : HttpRequest::postJson(url, R"({"firstname":"JUMA"})", wait);
        try {
            runTask(HttpClient::send(request));
            QFAIL("expected an error");
        } catch (const TimeoutError& e) {
            QVERIFY2(timeout, qPrintable(e.message()));
            QCOMPARE(e.outcomeUnknown(), outcomeUnknown);
        } catch (const NetworkError& e) {
            QVERIFY2(!timeout, qPrintable(e.message()));
            QCOMPARE(e.outcomeUnknown(), outcomeUnknown);
            QCOMPARE(e.delivery(), outcomeUnknown ? Delivery::OutcomeUnknown : Delivery::NotSent);
        }
    }

    // With the headers-only deadline the body after the head is bounded by inactivity, on both
    // routes (a GET, a POST): a body whose bytes keep coming within the
    // time-out is read whole however long it takes in all; one that stops after the head, or
    // pauses longer than the time-out, ends with the time-out error.
    void headersOnlyBodyIsBoundedByInactivity_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("gapMs"); // before each byte of the body; -1: none comes
        QTest::addColumn<bool>("headersOnly");
        QTest::addColumn<bool>("timesOut");
        for (const char* method : {"GET", "POST"}) {
            const auto row = [method](const char* name) -> QTestData& { return QTest::addRow("%s, %s", method, name) << QByteArray(method); };
            row("head, then nothing") << -1 << true << true;
            row("bytes slower than the time-out") << 2000 << true << true;
            row("bytes within the time-out, longer than it in all") << 100 << true << false;
            row("the same on the whole-exchange deadline") << 100 << false << true;
        }
    }
    void headersOnlyBodyIsBoundedByInactivity()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, gapMs);
        QFETCH(bool, headersOnly);
        QFETCH(bool, timesOut);
        Trickler trickler;
        trickler.gapMs = gapMs;
        trickler.bodyBytes = 12; // some 1.2 s at 100 ms a byte
        const QUrl url = trickler.url("add_mali_tawi.php");
        HttpRequest request = method == "GET" ? HttpRequest::get(url, 800ms) : upload(url, 800ms);
        if (headersOnly)
            request.deadline = HttpRequest::Deadline::HeadersOnly;
        if (timesOut) {
            QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(HttpClient::send(request), 6000));
        } else {
            const HttpResponse r = runTask(HttpClient::send(request), 6000);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.rawBody, QByteArray(12, 'b'));
        }
    }

    // A length that cannot be read is an error, and so is a body shorter than its length, or
    // chunks that do not frame it soundly (a chunk size that is not one, or data longer than its
    // size), on every route: a GET, a POST, a download to a device.
    void replyLengthsAreChecked_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("answer"); // then the server closes the connection
        QTest::addColumn<bool>("fails");
        for (const char* route : {"get", "post", "download"}) {
            const auto row = [route](const char* name) -> QTestData& { return QTest::addRow("%s, %s", route, name) << QString::fromLatin1(route); };
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/sql\r\n";
            row("length too large to read") << head + "Content-Length: 99999999999999999999\r\n\r\nok" << true;
            row("negative length") << head + "Content-Length: -2\r\n\r\nok" << true;
            row("junk length") << head + "Content-Length: 2x\r\n\r\nok" << true;
            row("two lengths that differ") << head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok" << true;
            row("shorter than its length") << head + "Content-Length: 10\r\n\r\nok" << true;
            row("as long as its length") << head + "Content-Length: 2\r\n\r\nok" << false;
            row("the same length twice") << head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok" << false;
            row("no length, to the close") << head + "\r\nok" << false;
            row("empty length, to the close") << head + "Content-Length:\r\n\r\nok" << true;
            const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
            row("chunks as announced") << chunked + "1\r\no\r\n1;x=y\r\nk\r\n0\r\n\r\n" << false;
            row("chunk size -10") << chunked + "-10\r\nok\r\n0\r\n\r\n" << true;
            row("chunk size zz") << chunked + "zz\r\nok\r\n0\r\n\r\n" << true;
            row("chunk size of 16 hex digits") << chunked + "1000000000000000\r\nok\r\n0\r\n\r\n" << true;
            row("chunk data longer than its size") << chunked + "1\r\nok\r\n0\r\n\r\n" << true;
            row("last chunk missing") << chunked + "2\r\nok\r\n" << true;
        }
    }
    void replyLengthsAreChecked()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, answer);
        QFETCH(bool, fails);
        RawServer raw;
        raw.answer = answer;
        raw.closeAfter = true;
        const QUrl url = raw.url("backup.php");
        QByteArray body;
        try {
            if (route == QLatin1String("download")) {
                QBuffer sink;
                sink.open(QIODevice::WriteOnly);
                QCOMPARE(runTask(HttpDownload::toDevice(HttpRequest::get(url, 5s), sink)).status, 200);
                body = sink.data();
            } else {
                const HttpRequest request = route == QLatin1String("get") ? HttpRequest::get(url, 5s) : HttpRequest::postJson(url, "{}", 5s);
                const HttpResponse r = runTask(HttpClient::send(request));
                QCOMPARE(r.status, 200);
                body = r.rawBody;
            }
            QVERIFY2(!fails, "the reply was taken as whole");
            QCOMPARE(body, QByteArray("ok"));
        } catch (const TimeoutError& e) {
            QFAIL(qPrintable(e.message()));
        } catch (const NetworkError& e) {
            QVERIFY2(fails, qPrintable(e.message()));
        }
    }


    // A GET answered "103 Early Hints" gets its own final reply, however late it comes, while
    // other GETs start and end beside it (a screen that loads several lists), over TLS too:
    // each request gets its own answer, never the one held for another.
    void eachGetGetsItsOwnAnswerBesideAHeldOne_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void eachGetGetsItsOwnAnswerBesideAHeldOne()
    {
        QFETCH(bool, tls);
        const TrustLoopback trust;
        InOrderServer server(tls);
        constexpr int kOthers = 12;
        server.releaseAfter = kOthers;
        auto held = std::make_shared<BackgroundOutcome>();
        auto heldTask = sendInTheBackground(HttpRequest::get(server.url(QStringLiteral("held.php")), 10s), held);
        QVERIFY(waitUntil([&] { return server.received.size() == 1; }, 5000));
        QList<std::shared_ptr<BackgroundOutcome>> others;
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < kOthers; ++i) {
            others << std::make_shared<BackgroundOutcome>();
            tasks.push_back(sendInTheBackground(HttpRequest::get(server.url(QStringLiteral("list%1.php").arg(i)), 10s), others.last()));
        }
        QVERIFY(waitUntil([&] { return held->done && std::all_of(others.begin(), others.end(), [](const auto& o) { return o->done; }); }, 15000));
        QCOMPARE(held->text, QStringLiteral("200 held"));
        for (int i = 0; i < kOthers; ++i)
            QCOMPARE(others[i]->text, QStringLiteral("200 /list%1.php").arg(i));
        QCOMPARE(server.received.size(), kOthers + 1);
    }

    // An answer no request asked for, whether written right after an answer or later on an idle
    // connection (one opened ahead for the next request among them), is nobody's answer: each
    // of the requests that follow, GETs or the POSTs of a group, gets its own.
    void anUnaskedAnswerIsNobodys_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("rightAfterAnAnswer");
        for (const char* method : {"GET", "POST"}) {
            QTest::addRow("%s, right after an answer", method) << QByteArray(method) << true;
            QTest::addRow("%s, on an idle connection", method) << QByteArray(method) << false;
        }
    }
    void anUnaskedAnswerIsNobodys()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, rightAfterAnAnswer);
        InOrderServer server;
        server.unaskedAfterAnswer = rightAfterAnAnswer;
        const quint64 group = HttpClient::newConnectionGroup();
        const auto fetch = [&](const char* path) {
            const QUrl url = server.url(QLatin1String(path));
            HttpRequest request = method == "GET" ? HttpRequest::get(url, 5s) : HttpRequest::postJson(url, "{}", 5s);
            if (method == "POST")
                request.connectionGroup = group;
            try {
                const HttpResponse r = runTask(HttpClient::send(request));
                return QString::number(r.status) + QLatin1Char(' ') + QString::fromLatin1(r.rawBody);
            } catch (const AppError& e) {
                return QStringLiteral("error: ") + e.message();
            }
        };
        QCOMPARE(fetch("a.php"), QStringLiteral("200 /a.php"));
        if (!rightAfterAnAnswer) {
            // A connection waits: the one the answer came on, or the one opened for the next request.
            QVERIFY(waitUntil([&] { return server.openConnections() > 0; }, 5000));
            // One is opened ahead for the next request among them, where the client does that.
            waitUntil([&] { return server.connections >= 2; }, 1000);
            QVERIFY(server.writeUnaskedOnIdle() > 0);
        }
        QCOMPARE(fetch("b.php"), QStringLiteral("200 /b.php"));
        QCOMPARE(fetch("c.php"), QStringLiteral("200 /c.php"));
    }


    // A GET asks for its reply compressed and gets it decoded, the reply cap bounding what it
    // holds decoded; a reply that cannot be decoded, or in an encoding not asked for, fails; a
    // caller that names the encodings it takes gets the body as it came.
    void getRepliesAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("acceptEncoding"); // the caller's own; empty: none
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("outcome"); // "plain", "as sent", "too large", "fails"
        const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x2e\x4d\x4e\x4e\x2d\x2e\x56\xb2\x2a\x29\x2a\x4d\xd5\x51\x4a\x49\x2c\x49\x54\xb2\x52\xca\x48\x4c\x4a\x2c\xca\x54\x18\xa5\xd0\x28\xa5\x5a\x00\xb2\x31\xc3\x11\x32\x01\x00\x00", 56);
        const QByteArray zlib = qCompress(plainBody()).mid(4); // a zlib stream, as "deflate" names it
        QTest::newRow("gzip") << QByteArray("gzip") << gzip << QByteArray() << qint64(-1) << QStringLiteral("plain");
        QTest::newRow("deflate") << QByteArray("deflate") << zlib << QByteArray() << qint64(-1) << QStringLiteral("plain");
        QTest::newRow("raw deflate") << QByteArray("deflate") << zlib.mid(2, zlib.size() - 6) << QByteArray() << qint64(-1) << QStringLiteral("plain");
        QTest::newRow("identity") << QByteArray("identity") << plainBody() << QByteArray() << qint64(-1) << QStringLiteral("plain");
        QTest::newRow("decoded larger than the cap") << QByteArray("gzip") << gzip << QByteArray() << qint64(200) << QStringLiteral("too large");
        QTest::newRow("cut short") << QByteArray("gzip") << gzip.left(30) << QByteArray() << qint64(-1) << QStringLiteral("fails");
        QTest::newRow("not compressed") << QByteArray("gzip") << plainBody() << QByteArray() << qint64(-1) << QStringLiteral("fails");
        QTest::newRow("an encoding not asked for") << QByteArray("br") << gzip << QByteArray() << qint64(-1) << QStringLiteral("fails");
        QTest::newRow("the caller's own encodings") << QByteArray("gzip") << gzip << QByteArray("gzip") << qint64(-1) << QStringLiteral("as sent");
    }
    void getRepliesAreDecoded()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(qint64, cap);
        QFETCH(QString, outcome);
        RawServer raw;
        raw.answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: " + encoding + "\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        HttpRequest request = HttpRequest::get(raw.url("members.php"), 5s);
        if (!acceptEncoding.isEmpty())
            request.headers.append({"Accept-Encoding", acceptEncoding});
        if (cap > 0)
            request.maxReplyBytes = cap;
        try {
            const HttpResponse r = runTask(HttpClient::send(request));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.rawBody, outcome == QLatin1String("as sent") ? body : plainBody());
            QVERIFY2(outcome == QLatin1String("plain") || outcome == QLatin1String("as sent"), qPrintable(outcome));
        } catch (const ReplyTooLargeError& e) {
            QVERIFY2(outcome == QLatin1String("too large"), qPrintable(e.message()));
        } catch (const NetworkError& e) {
            QVERIFY2(outcome == QLatin1String("fails"), qPrintable(e.message()));
        }
        QCOMPARE(raw.received.size(), 1);
        const QByteArray asked = acceptEncoding.isEmpty() ? QByteArray("gzip, deflate") : acceptEncoding;
        QVERIFY2(raw.received[0].contains("\r\nAccept-Encoding: " + asked + "\r\n"), raw.received[0].constData());
    }

    // A header whose name or value holds a CR, LF or NUL would become more header lines than
    // asked for (or end the head): the request is refused before anything is sent, on every
    // route.
    void aHeaderThatWouldBreakItsLineIsRefused_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        for (const char* route : {"get", "head", "post", "download"}) {
            const auto row = [route](const char* name) -> QTestData& { return QTest::addRow("%s, %s", route, name) << QString::fromLatin1(route); };
            row("CR LF in the value") << QByteArray("X-Tawi") << QByteArray("1\r\nX-Injected: yes");
            row("LF in the value") << QByteArray("X-Tawi") << QByteArray("1\nX-Injected: yes");
            row("CR LF CR LF in the value") << QByteArray("X-Tawi") << QByteArray("1\r\n\r\nGET /other.php HTTP/1.1");
            row("NUL in the value") << QByteArray("X-Tawi") << QByteArray("1\0x", 3);
            row("CR LF in the name") << QByteArray("X-Injected: yes\r\nX-Tawi") << QByteArray("1");
        }
    }
    void aHeaderThatWouldBreakItsLineIsRefused()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        RawServer raw;
        raw.answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        const QUrl url = raw.url("members.php");
        HttpRequest request = route == QLatin1String("post") ? HttpRequest::postJson(url, "{}", 5s) : HttpRequest::get(url, 5s);
        if (route == QLatin1String("head"))
            request.method = "HEAD";
        request.headers.append({name, value});
        try {
            if (route == QLatin1String("download")) {
                QBuffer sink;
                sink.open(QIODevice::WriteOnly);
                runTask(HttpDownload::toDevice(request, sink));
            } else {
                runTask(HttpClient::send(request));
            }
            QFAIL("the request was sent");
        } catch (const NetworkError& e) {
            QFAIL(qPrintable(e.message()));
        } catch (const PlatformError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Invalid header")), qPrintable(e.message()));
        }
        QCOMPARE(raw.connections, 0);
    }

    // An interim answer (1xx) is never taken for the reply, and a reply framed both by chunks
    // and by a length is refused, on every route: the connection the first request went on
    // carries no other request, so the next one gets its own answer and never the bytes left
    // from the first. A GET reads past the interim answer to its final reply: it gets that reply
    // when it comes on its connection, and runs out of time when it never does (this server
    // writes it only with a next request on that connection); a download fails at the interim
    // answer.
    void aReplyFramedUnsoundlyEndsItsConnection_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("pending"); // the rest of the first reply, with the next request
        QTest::addColumn<QString>("error");     // the first request's error; "timeout", or its status and body
        const QByteArray final = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst";
        const QByteArray both = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nfirst\r\n0\r\n\r\n";
        const QString bothError = QStringLiteral("Reply with both Transfer-Encoding and Content-Length from 127.0.0.1");
        for (const char* route : {"get", "download"}) {
            const auto row = [route](const char* name) -> QTestData& { return QTest::addRow("%s, %s", route, name) << QString::fromLatin1(route); };
            const bool get = QByteArrayView(route) == "get";
            row("103, its final reply later") << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n") << final
                                              << (get ? QStringLiteral("timeout") : QStringLiteral("Unexpected interim reply 103 from 127.0.0.1"));
            row("102, its final reply later") << QByteArray("HTTP/1.1 102 Processing\r\n\r\n") << final
                                              << (get ? QStringLiteral("timeout") : QStringLiteral("Unexpected interim reply 102 from 127.0.0.1"));
            row("103 and its final reply at once") << QByteArray("HTTP/1.1 103 Early Hints\r\n\r\n") + final << QByteArray()
                                                   << (get ? QStringLiteral("200 first") : QStringLiteral("Unexpected interim reply 103 from 127.0.0.1"));
            row("chunks and a length") << both << QByteArray() << bothError;
        }
        // The POSTs of a group, which would keep the connection.
        QTest::newRow("post, chunks and a length") << QStringLiteral("post") << both << QByteArray() << bothError;
        QTest::newRow("post, a length then chunks")
            << QStringLiteral("post") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n0\r\n\r\n") << QByteArray()
            << bothError;
    }
    void aReplyFramedUnsoundlyEndsItsConnection()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, pending);
        QFETCH(QString, error);
        LateFinalReply server;
        server.first = first;
        server.pending = pending;
        const quint64 group = HttpClient::newConnectionGroup();
        // The status and body the request got (a download's body is what reached its device).
        const auto wait = error == QLatin1String("timeout") ? 1s : 5s;
        const auto fetch = [&route, group, wait](const QUrl& url) {
            HttpRequest request = route == QLatin1String("post") ? HttpRequest::postJson(url, R"({"n":1})", wait) : HttpRequest::get(url, wait);
            request.connectionGroup = group;
            if (route == QLatin1String("download")) {
                QBuffer sink;
                sink.open(QIODevice::WriteOnly);
                const HttpDownloadResult r = runTask(HttpDownload::toDevice(request, sink));
                return QString::number(r.status) + QLatin1Char(' ') + QString::fromLatin1(sink.data());
            }
            const HttpResponse r = runTask(HttpClient::send(request));
            return QString::number(r.status) + QLatin1Char(' ') + QString::fromLatin1(r.rawBody);
        };
        try {
            const QString got = fetch(server.url("first.php"));
            QVERIFY2(got == error, qPrintable(QStringLiteral("the first request ended with ") + got));
        } catch (const TimeoutError& e) {
            QVERIFY2(error == QLatin1String("timeout"), qPrintable(e.message()));
            QVERIFY(e.outcomeUnknown());
        } catch (const NetworkError& e) {
            QCOMPARE(e.message(), error);
            QVERIFY(e.outcomeUnknown());
        }
        QCOMPARE(fetch(server.url("second.php")), QStringLiteral("200 second"));
        // A group's requests each go on a connection of their own, the next one opened while the
        // current one waits for its answer, so a third may have been opened and left unused.
        if (route != QLatin1String("download"))
            QVERIFY2(server.connections >= 2, qPrintable(QString::number(server.connections)));
        else
            QCOMPARE(server.connections, 2);
    }

    // Uploads (multipart bodies) go over a connection of their own; their replies, failures and
    // deadlines are those of any other request.
    void uploadRepliesAreReadWhole_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length announced") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"success\":true}") << false << 200 << QByteArray("{\"success\":true}");
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nContent-Type: text/html\r\n\r\n5\r\nhabar\r\n7;x=1\r\ni ya le\r\n0\r\n\r\n") << false << 201 << QByteArray("habari ya le");
        QTest::newRow("ends with the connection") << QByteArray("HTTP/1.0 500 Oops\r\nContent-Type: text/html\r\n\r\n<html>kosa</html>") << true << 500 << QByteArray("<html>kosa</html>");
        QTest::newRow("interim answer first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << false << 200 << QByteArray("ok");
        QTest::newRow("no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204 << QByteArray();
    }
    void uploadRepliesAreReadWhole()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RawServer raw;
        raw.answer = answer;
        raw.closeAfter = closeAfter;
        const HttpResponse r = runTask(HttpClient::send(upload(raw.url("up.php"))));
        QCOMPARE(r.status, status);
        QCOMPARE(r.rawBody, body);
        QCOMPARE(raw.received.size(), 1);
        QVERIFY(raw.received[0].startsWith("POST /up.php HTTP/1.1\r\n"));
        QVERIFY(raw.received[0].contains(QByteArray(64 * 1024, 'd')));
    }

    // Over TLS an upload goes only to a server whose certificate is trusted for its address:
    // to another it sends nothing (not a byte of the request reaches the server).
    void uploadsOverTlsCheckTheCertificate_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted certificate") << true;
        QTest::newRow("self-signed, not trusted") << false;
    }
    void uploadsOverTlsCheckTheCertificate()
    {
        QFETCH(bool, trusted);
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        auto restore = qScopeGuard([before] { QSslConfiguration::setDefaultConfiguration(before); });
        if (trusted) {
            QSslConfiguration config = before;
            config.addCaCertificate(QSslCertificate(QByteArray(kLoopbackCertificatePem)));
            QSslConfiguration::setDefaultConfiguration(config);
        }
        RawServer tls(true);
        tls.answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"success\":true}";
        const HttpRequest request = upload(tls.url("add_mali_tawi.php"));
        if (trusted) {
            const HttpResponse r = runTask(HttpClient::send(request));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.rawBody, QByteArray("{\"success\":true}"));
            QCOMPARE(tls.received.size(), 1);
            QVERIFY(tls.received[0].startsWith("POST /add_mali_tawi.php HTTP/1.1\r\n"));
            QVERIFY(tls.received[0].contains(QByteArray(64 * 1024, 'd')));
            QCOMPARE(tls.connections, 1);
        } else {
            QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(HttpClient::send(request)));
            QVERIFY(tls.received.isEmpty());
        }
    }

    // An upload goes through the proxy the system names, as other requests do, sent once: to an
    // http address in absolute form, to an https one in a tunnel (CONNECT).
    void uploadsGoThroughTheSystemsProxy_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http: absolute form") << false;
        QTest::newRow("https: a tunnel") << true;
    }
    void uploadsGoThroughTheSystemsProxy()
    {
        QFETCH(bool, https);
        HttpProxy proxy;
        RawServer tls(true); // its certificate is not trusted: the client ends the handshake, nothing sent
        proxy.target = https ? tls.url("").port() : server.port();
        server.route(QStringLiteral("register_member.php"), FakeReply::json(Json{{"success", true}}));
        const QByteArray address = "http://127.0.0.1:" + QByteArray::number(proxy.serverPort());
        QList<QPair<QByteArray, QByteArray>> saved;
        for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
            saved.append({name, qgetenv(name)});
            qunsetenv(name);
        }
        auto restore = qScopeGuard([saved] {
            for (const auto& [name, value] : saved)
                value.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), value);
        });
        qputenv("http_proxy", address);
        qputenv("https_proxy", address);
        if (https) {
            const QUrl url(QStringLiteral("https://kelmo-proxy-test.invalid/register_member.php"));
            QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(HttpClient::send(HttpRequest::postJson(url, R"({"n":1})", 5s))));
            QCOMPARE(proxy.requestLines, QStringList{QStringLiteral("CONNECT kelmo-proxy-test.invalid:443 HTTP/1.1")});
            QVERIFY(tls.received.isEmpty());
            return;
        }
        const QUrl url(QStringLiteral("http://kelmo-proxy-test.invalid:8080/register_member.php"));
        const HttpResponse r = runTask(HttpClient::send(HttpRequest::postJson(url, R"({"n":1})", 5s)));
        QCOMPARE(r.status, 200);
        QCOMPARE(proxy.requestLines, QStringList{QStringLiteral("POST http://kelmo-proxy-test.invalid:8080/register_member.php HTTP/1.1")});
        const auto sent = server.requestsTo(QStringLiteral("register_member.php"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].json(), (Json{{"n", 1}}));
        QCOMPARE(sent[0].header("Host"), QByteArray("kelmo-proxy-test.invalid:8080"));
    }

    void uploadFailuresAndDeadlines()
    {
        server.route(QStringLiteral("silent.php"), FakeReply::noAnswer());
        server.route(QStringLiteral("drop.php"), FakeReply::drop());
        FakeReply slowBody = FakeReply::json(Json{{"success", true}}).after(700);
        slowBody.bodyDelayMs = 700;
        server.route(QStringLiteral("slow.php"), slowBody);
        server.route(QStringLiteral("big.php"), FakeReply::text(QByteArray(reply_limits::kMaxReplyBytes + 1, 'x'), 200, "application/json"));
        QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(HttpClient::send(upload(QUrl(server.url("silent.php")), 150ms))));
        const QString dropped = droppedConnectionFault(upload(QUrl(server.url("drop.php"))));
        QVERIFY2(dropped.isEmpty(), qPrintable(dropped));
        QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(HttpClient::send(upload(refusingAddress()))));
        HttpRequest whole = upload(QUrl(server.url("slow.php")), 1000ms);
        QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(HttpClient::send(whole)));
        HttpRequest headersOnly = whole;
        headersOnly.deadline = HttpRequest::Deadline::HeadersOnly;
        QCOMPARE(runTask(HttpClient::send(headersOnly)).status, 200);
        QVERIFY_THROWS_EXCEPTION(ReplyTooLargeError, runTask(HttpClient::send(upload(QUrl(server.url("big.php"))))));
    }

    // The upload's own deadline bounds each pause of the upload, not the upload: a large body
    // that a slow server takes for longer than the time-out, without pausing that long, is
    // sent whole and answered; the same request with a deadline on the whole exchange runs
    // out; an upload the server stops taking runs out one time-out after its last step.
    void uploadDeadlineBoundsItsPauses_data()
    {
        QTest::addColumn<bool>("uploadInactivity");
        QTest::addColumn<bool>("serverStops");
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("moving upload") << true << false << false;
        QTest::newRow("deadline on the whole exchange") << false << false << true;
        QTest::newRow("upload the server stops taking") << true << true << true;
    }
    void uploadDeadlineBoundsItsPauses()
    {
        QFETCH(bool, uploadInactivity);
        QFETCH(bool, serverStops);
        QFETCH(bool, timesOut);
        // The upload lasts some 4 s at the server's pace on any machine, over twice the bound,
        // while the server never pauses near the bound between two reads.
        constexpr qint64 kBody = 24LL * 1024 * 1024;
        SlowReader slow;
        slow.step = 64 * 1024;
        if (serverStops)
            slow.stopAfter = 6LL * 1024 * 1024;
        HttpRequest request =
            HttpRequest::postMultipart(slow.url("add_mali_tawi.php"), {MultipartPart::file("document", "hati.pdf", QByteArray(kBody, 'd'))}, 1500ms);
        if (uploadInactivity)
            request.deadline = HttpRequest::Deadline::UploadInactivity;
        if (timesOut) {
            QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(HttpClient::send(request), 20000));
            QVERIFY2(slow.bytesRead < kBody, qPrintable(QString::number(slow.bytesRead)));
        } else {
            const HttpResponse r = runTask(HttpClient::send(request), 20000);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.rawBody, QByteArray("ok"));
            QVERIFY(slow.bytesRead > kBody);
        }
    }

    // Redirects are followed as for other requests: 307 and 308 send the same upload on,
    // 301, 302 and 303 continue with a GET.
    void uploadRedirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("307") << 307 << QByteArray("POST");
        QTest::newRow("308") << 308 << QByteArray("POST");
        QTest::newRow("302") << 302 << QByteArray("GET");
        QTest::newRow("303") << 303 << QByteArray("GET");
    }
    void uploadRedirects()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        FakeReply moved = FakeReply::text("moved", status);
        moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/new/up.php?x=1")));
        server.route(QStringLiteral("old.php"), moved);
        server.route(QStringLiteral("up.php"), FakeReply::json(Json{{"success", true}}));
        const HttpResponse r = runTask(HttpClient::send(upload(QUrl(server.url("old.php")))));
        QCOMPARE(r.status, 200);
        const auto sent = server.requestsTo(QStringLiteral("up.php"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, method);
        QCOMPARE(sent[0].path, QStringLiteral("/new/up.php"));
        QCOMPARE(sent[0].rawQuery, QStringLiteral("x=1"));
        QCOMPARE(sent[0].multipart().size(), method == "POST" ? 2 : 0);
    }

    // A body follows 307 and 308 to each address once and a few times in all: a loop, back to
    // the same address or between two, ends at the first return with "Too many redirects", the
    // body taken once by each; a chain of new addresses ends after five redirects.
    void uploadRedirectLoopsEndAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("locations"); // where r0.php, r1.php, ... send the body on
        QTest::addColumn<QList<int>>("taken");      // how often each of r0.php, r1.php, ... took it
        QTest::newRow("307 to itself") << 307 << QStringList{"r0.php"} << QList<int>{1};
        QTest::newRow("308 to itself, written otherwise")
            << 308 << QStringList{"../r0.php#top"} << QList<int>{1};
        QTest::newRow("307 between two") << 307 << QStringList{"r1.php", "r0.php"} << QList<int>{1, 1};
        QTest::newRow("308 back after three") << 308 << QStringList{"r1.php", "r2.php", "r1.php"} << QList<int>{1, 1, 1};
        QStringList chain;
        for (int i = 1; i <= 9; ++i)
            chain << QStringLiteral("r%1.php").arg(i);
        QTest::newRow("a chain of new addresses") << 307 << chain << QList<int>{1, 1, 1, 1, 1, 1, 0, 0, 0};
    }
    void uploadRedirectLoopsEndAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QStringList, locations);
        QFETCH(QList<int>, taken);
        server.route(QStringLiteral("*"), [&](const RecordedRequest& request) {
            const int at = request.script.mid(1, request.script.indexOf(QLatin1Char('.')) - 1).toInt();
            FakeReply moved = FakeReply::text("moved", status);
            moved.headers.append(qMakePair(QByteArray("Location"), locations.value(at).toUtf8()));
            return moved;
        });
        try {
            runTask(HttpClient::send(upload(QUrl(server.url("r0.php")))));
            QFAIL("expected a network error");
        } catch (const NetworkError& e) {
            QCOMPARE(e.message(), QStringLiteral("Too many redirects"));
        }
        for (int i = 0; i < taken.size(); ++i)
            QVERIFY2(server.countTo(QStringLiteral("r%1.php").arg(i)) == taken[i], qPrintable(QString::number(i)));
        QCOMPARE(server.requests().size(), int(std::accumulate(taken.begin(), taken.end(), 0)));
    }

    // A request started and then left alone still completes (on the network module's thread).
    void backgroundRequestOutlivesCaller()
    {
        server.route(QStringLiteral("bg.php"), FakeReply::json(Json{{"success", true}}).after(50));
        {
            auto task = HttpClient::send(HttpRequest::get(QUrl(server.url("bg.php")), 5s));
            Q_UNUSED(task);
        }
        QVERIFY(server.waitForRequestsTo(QStringLiteral("bg.php"), 1));
    }
};
KELMO_TEST(HttpClientTest)

#include "tst_http_client.moc"

/*
 * Reads HTTP requests from raw sockets, records them and writes back scripted replies. Bytes
 * collect per socket in m_buffers until a head and its announced body are complete; onReadyRead
 * then records and signals the request and hands it to respond, which finds the route by script
 * name and replies now or from a timer. An entry in m_buffers also marks a socket as in service:
 * code that closes a connection removes the entry first, and later callbacks check for it. Signals
 * and timers drive it, so its thread must run an event loop.
 */
#include "fake_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated; a missing header and an empty one both give
    // an empty array.
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

Json RecordedRequest::json() const
{
    auto parsed = json::tryParse(body);
    return parsed ? *parsed : Json();
}

QUrlQuery RecordedRequest::form() const
{
    QString text = QString::fromUtf8(body);
    // QUrlQuery does not read '+' as a space, so it is replaced while the text is still encoded:
    // "a+b%2Bc" becomes "a b%2Bc", and the escaped plus survives.
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrlQuery(text);
}

QList<RecordedRequest::Part> RecordedRequest::multipart() const
{
    QList<Part> parts;
    const QByteArray type = header("Content-Type");
    const int b = type.indexOf("boundary=");
    if (b < 0)
        return parts;
    QByteArray boundary = type.mid(b + 9).trimmed();
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    // Each turn starts with pos on a delimiter. A part without a delimiter after it ends the loop
    // and is left out.
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes straight after the delimiter mark the end of the whole body.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        // The CRLF before a delimiter belongs to the delimiter, so it is searched for as well and
        // stays out of the part's data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0)
            break;
        Part part;
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                auto value = [&](const QByteArray& key) -> std::optional<QString> {
                    const QByteArray marker = key + "=\"";
                    const qsizetype s = l.indexOf(marker);
                    if (s < 0)
                        return std::nullopt;
                    const qsizetype e = l.indexOf('"', s + marker.size());
                    return QString::fromUtf8(l.mid(s + marker.size(), e - s - marker.size()));
                };
                part.name = value("name").value_or(QString());
                // Stays unset when there is no filename, which tells a plain field from a file
                // with an empty name.
                part.fileName = value("filename");
            } else if (l.toLower().startsWith("content-type:")) {
                part.contentType = l.mid(13).trimmed();
            }
        }
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts << part;
        // Skips only the CRLF, leaving pos on the delimiter for the next turn.
        pos = next + 2;
    }
    return parts;
}

FakeReply FakeReply::json(const Json& body, int status)
{
    FakeReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    r.body = json::dumpUtf8(body);
    return r;
}

FakeReply FakeReply::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    FakeReply r;
    r.status = status;
    r.headers = {{"Content-Type", contentType}};
    r.body = body;
    return r;
}

FakeReply FakeReply::noAnswer()
{
    FakeReply r;
    r.mode = Mode::NoAnswer;
    return r;
}

FakeReply FakeReply::drop()
{
    FakeReply r;
    r.mode = Mode::Drop;
    return r;
}

FakeServer::FakeServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeServer::onNewConnection);
}

FakeServer::~FakeServer()
{
    // The disconnected handlers use the socket tables, so sockets still in service are closed
    // while those members exist.
    closeAllConnections();
}

bool FakeServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 FakeServer::port() const
{
    return m_server.serverPort();
}

QString FakeServer::url(const QString& path) const
{
    // The port is 0 until listen() has succeeded. `path` goes in without a leading slash, as one
    // is already there.
    return QStringLiteral("http://127.0.0.1:%1/").arg(port()) + path;
}

void FakeServer::route(const QString& script, const FakeReply& reply)
{
    m_routes.insert(script, [reply](const RecordedRequest&) { return reply; });
}

void FakeServer::route(const QString& script, Handler handler)
{
    m_routes.insert(script, std::move(handler));
}

void FakeServer::clearRoutes()
{
    m_routes.clear();
    // The keep-alive limit and the recorded requests are kept.
    m_dropInTheBody.clear();
}

QList<RecordedRequest> FakeServer::requestsTo(const QString& script) const
{
    QList<RecordedRequest> out;
    for (const auto& r : m_requests)
        if (r.script == script)
            out << r;
    return out;
}

int FakeServer::countTo(const QString& script) const
{
    return int(requestsTo(script).size());
}

bool FakeServer::waitForRequests(int count, int timeoutMs) const
{
    // Requests already recorded count too; call clearRequests() first to wait for new ones only.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

bool FakeServer::waitForRequestsTo(const QString& script, int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return countTo(script) >= count; }, timeoutMs);
}

void FakeServer::closeAllConnections()
{
    // Works on a copy of the keys, because abort() emits disconnected at once and that handler
    // changes m_buffers.
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket* s : sockets) {
        s->abort();
        s->deleteLater();
    }
}

void FakeServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ++m_connectionCount;
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_answered.remove(socket);
            // A later socket may get the same address, so nothing may stay behind under this one.
            m_carried.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeServer::onReadyRead(QTcpSocket* socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read may bring several requests or only a piece of one: the loop serves each complete
    // request and leaves the rest in the buffer for the next readyRead.
    for (;;) {
        if (m_unannouncedClose && m_requestsPerConnection > 0 && m_answered.value(socket) >= m_requestsPerConnection
            && !buffer.isEmpty()) {
            ++m_closedUnread;
            m_buffers.remove(socket);
            m_answered.remove(socket);
            socket->abort();
            socket->deleteLater();
            return;
        }
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Counts a connection once, at its first complete head, however many requests follow.
        if (!m_carried.contains(socket)) {
            m_carried.insert(socket);
            ++m_requestConnectionCount;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        if (lines.isEmpty())
            return;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        request.path = target.path(QUrl::FullyDecoded);
        request.rawQuery = target.query(QUrl::FullyEncoded);
        request.query = QUrlQuery(target);
        request.script = request.path.section(QLatin1Char('/'), -1);
        qsizetype length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray key = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({key, value});
            if (key.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // With headerEnd at 100 and a length of 50, 154 bytes are needed. Until then nothing is
        // recorded, and the head is parsed again when more arrives.
        if (buffer.size() < headerEnd + 4 + length) {
            if (m_dropInTheBody.contains(request.script)) {
                request.body = buffer.mid(headerEnd + 4);
                m_requests.append(request);
                emit requestReceived(request);
                m_buffers.remove(socket);
                m_answered.remove(socket);
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before the signal and the handler run, so both already find this request in
        // requests().
        m_requests.append(request);
        emit requestReceived(request);
        respond(socket, request);
        // respond() may have closed the connection and removed its entry, which leaves `buffer`
        // dangling; it must not be touched after that.
        if (!m_buffers.contains(socket))
            return;
    }
}

void FakeServer::respond(QTcpSocket* socket, const RecordedRequest& request)
{
    // The script's own route comes first, then "*", then the 404 below.
    Handler handler = m_routes.value(request.script, m_routes.value(QStringLiteral("*")));
    FakeReply reply = handler ? handler(request)
                              : FakeReply::json(Json{{"success", false}, {"message", "No such script"}}, 404);
    if (reply.mode == FakeReply::Mode::NoAnswer)
        return;
    // The socket may be closed or deleted during a delay, so the pointer and its m_buffers entry
    // are both checked again before writing.
    QPointer<QTcpSocket> target = socket;
    auto send = [this, target, reply] {
        if (!target || !m_buffers.contains(target))
            return;
        if (reply.mode == FakeReply::Mode::Drop) {
            m_buffers.remove(target);
            target->abort();
            target->deleteLater();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Reply\r\n";
        for (const auto& [k, v] : reply.headers)
            out += k + ": " + v + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.announcedLength >= 0 ? reply.announcedLength : qint64(reply.body.size()))
            + "\r\n\r\n";
        // A 1000-byte body cut after 400 announces 1000 and sends 400. disconnectFromHost() still
        // delivers pending bytes, where abort() would discard them.
        if (reply.cutAfterBytes >= 0) {
            target->write(out + reply.body.left(reply.cutAfterBytes));
            target->flush();
            m_buffers.remove(target);
            target->disconnectFromHost();
            return;
        }
        if (reply.bodyDelayMs > 0) {
            target->write(out);
            QTimer::singleShot(reply.bodyDelayMs, this, [this, target, body = reply.body] {
                if (target && m_buffers.contains(target))
                    target->write(body);
            });
            return;
        }
        out += reply.body;
        target->write(out);
        // With a limit of 2 the second answer closes the connection; with 0 the count, already 1
        // after the first answer, never matches. An unannounced close is left to onReadyRead.
        if (++m_answered[target] == m_requestsPerConnection && !m_unannouncedClose) {
            target->flush();
            m_buffers.remove(target);
            m_answered.remove(target);
            target->disconnectFromHost();
        }
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}

#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and the development back-end. It routes by
// script name (the last segment of the path), records every request, and answers as
// scripted: status, headers, body, a delay, no answer at all, or a dropped connection.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <optional>

#include "platform/json_values.h"

class QTcpSocket;

struct RecordedRequest {
    QByteArray method;
    QString path;    // the path as sent, e.g. "/kdt/new/api/login.php"
    QString script;  // the last path segment, e.g. "login.php"
    QUrlQuery query;
    QString rawQuery;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    // The body as JSON (null when it is not JSON).
    Json json() const;
    // Form fields of an application/x-www-form-urlencoded body.
    QUrlQuery form() const;

    struct Part {
        QString name;
        std::optional<QString> fileName;
        QByteArray contentType;
        QByteArray data;
    };
    // Parts of a multipart/form-data body.
    QList<Part> multipart() const;
};

struct FakeReply {
    enum class Mode { Answer, NoAnswer, Drop };
    Mode mode = Mode::Answer;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    // Sends the status and headers at once and the body this much later.
    int bodyDelayMs = 0;
    // When >= 0: announces the whole body but sends only this many bytes of it, then closes
    // the connection (a download cut off half way).
    qsizetype cutAfterBytes = -1;
    // When >= 0: the Content-Length announced instead of the body's own (a server announcing a
    // body larger than it sends).
    qint64 announcedLength = -1;

    static FakeReply json(const Json& body, int status = 200);
    static FakeReply text(const QByteArray& body, int status = 200, const QByteArray& contentType = "text/html");
    static FakeReply noAnswer();
    static FakeReply drop();
    FakeReply& after(int ms) { delayMs = ms; return *this; }
};

class FakeServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    explicit FakeServer(QObject* parent = nullptr);
    ~FakeServer() override;

    // Listens on 127.0.0.1 (port 0 picks a free one). Returns false when it cannot.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:PORT/" followed by `path`.
    QString url(const QString& path = {}) const;

    // A fixed reply or a handler for a script name; "*" answers every script without a route.
    void route(const QString& script, const FakeReply& reply);
    void route(const QString& script, Handler handler);
    void clearRoutes();

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString& script) const;
    int countTo(const QString& script) const;
    void clearRequests() { m_requests.clear(); }
    // Waits (running the event loop) until `count` requests have arrived in all.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    bool waitForRequestsTo(const QString& script, int count, int timeoutMs = 5000) const;

    // Closes every open connection (a server that "went away").
    void closeAllConnections();
    // Requests to `script` are recorded as soon as their head has come, with the part of the
    // body that came with it, and their connection is dropped at once, the rest unread (a
    // server that went away in the middle of an upload). A request that came whole is answered
    // by its route.
    void dropInTheBody(const QString& script) { m_dropInTheBody.insert(script); }
    // Connections open now (accepted and not yet closed by either side).
    int openConnectionCount() const { return int(m_buffers.size()); }

    // Connections accepted so far.
    int connectionCount() const { return m_connectionCount; }
    // Connections on which a request came, so far.
    int requestConnectionCount() const { return m_requestConnectionCount; }
    // Connections closed, unread and unanswered, when a request came on them after their last
    // answer (see setRequestsPerConnection).
    int closedUnread() const { return m_closedUnread; }
    // Keep-alive limit: a connection serves at most `requests` requests (0: no limit). After the
    // last answer the server closes it; with `unannounced`, it leaves it open and closes it,
    // unread and unanswered, when the next request comes on it (a server that closed an idle
    // connection just as a request was sent).
    void setRequestsPerConnection(int requests, bool unannounced = false)
    {
        m_requestsPerConnection = requests;
        m_unannouncedClose = unannounced;
    }

signals:
    void requestReceived(const RecordedRequest& request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer m_server;
    QHash<QString, Handler> m_routes;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, int> m_answered;
    int m_connectionCount = 0;
    int m_requestConnectionCount = 0;
    QSet<QTcpSocket*> m_carried;
    int m_closedUnread = 0;
    int m_requestsPerConnection = 0;
    bool m_unannouncedClose = false;
    QSet<QString> m_dropInTheBody;
};

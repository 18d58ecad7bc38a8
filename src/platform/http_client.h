#pragma once
// One HTTP exchange at a time per call, awaited as a coroutine. The exchanges run on a thread
// of the network module (network_module/, which the first request loads: the program starts
// without Qt Network), so a request started in the background outlives its caller. Each
// request goes on a connection of its own (see HttpRequest::connectionGroup).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

struct MultipartPart {
    QString name;
    QByteArray data;
    // A file part has a file name and a content type; a text part has neither.
    std::optional<QString> fileName;
    QByteArray contentType;

    static MultipartPart text(const QString& name, const QString& value)
    {
        return {name, value.toUtf8(), std::nullopt, {}};
    }
    static MultipartPart file(const QString& name, const QString& fileName, QByteArray bytes,
                              QByteArray contentType = "application/octet-stream")
    {
        return {name, std::move(bytes), fileName, std::move(contentType)};
    }
};

struct HttpResponse;

// Links requests sent one after another so that each goes the moment the one before it has been
// answered and judged, on the network thread, without a turn of the caller's thread between
// them (the replay of the offline queue sends its next entry as soon as the acceptance of the one
// before it is noted). A request carries a relay (HttpRequest::relay) and a judge
// (HttpRequest::judge); the request sent after it (HttpClient::sendAfter) waits on that relay.
// The network layer settles a relay once: it goes on when the request's final answer came (not
// a redirect) and its judge returned true, and stops otherwise (the request failed, was
// redirected, was never sent, or its judge said no); a request waiting on a relay that stops is
// never sent.
class HttpRelay {
public:
    // What waits on the relay: called once, with true on the network thread when the relay goes
    // on (it starts the next request there), with false on any thread when it stops.
    using Follower = std::function<void(bool goOn)>;

    // Called by the network layer. Returns the follower waiting (to be called with `goOn`), if
    // any; later calls change nothing and return none.
    Follower settle(bool goOn)
    {
        const std::lock_guard lock(m_mutex);
        if (m_state != State::Waiting)
            return {};
        m_state = goOn ? State::GoingOn : State::Stopped;
        return std::exchange(m_follower, {});
    }
    // Stops a relay that was not settled (its request ended before it reached the network
    // thread's exchange), telling the follower waiting on it.
    void stopIfWaiting()
    {
        if (Follower follower = settle(false))
            follower(false);
    }
    // Called by the network layer for the request sent after this one: keeps `follower` until
    // the relay settles, or returns how it settled (the follower is then not kept).
    enum class State { Waiting, GoingOn, Stopped };
    State state() const
    {
        const std::lock_guard lock(m_mutex);
        return m_state;
    }
    State follow(Follower follower)
    {
        const std::lock_guard lock(m_mutex);
        if (m_state == State::Waiting)
            m_follower = std::move(follower);
        return m_state;
    }

private:
    mutable std::mutex m_mutex;
    State m_state = State::Waiting;
    Follower m_follower;
};

struct HttpRequest {
    enum class Deadline {
        WholeExchange, // the reply must be complete within the time-out
        // The status and headers must arrive within the time-out; after them the body is
        // bounded by inactivity: no byte of it for the time-out ends the exchange.
        HeadersOnly,
        // While the body is being sent, the time-out bounds each pause of the upload (not the
        // upload as a whole); once it is sent, the reply must be complete within the time-out.
        UploadInactivity,
    };

    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, the body is sent as multipart/form-data made of these parts.
    std::optional<QList<MultipartPart>> multipart;
    std::chrono::milliseconds timeout{std::chrono::seconds(20)};
    Deadline deadline = Deadline::WholeExchange;
    // The largest reply body read; unset: the cap reply_limits::forAddress gives the address.
    std::optional<qint64> maxReplyBytes;
    // False: the reply's body is left in HttpResponse::rawBody only (`body` stays empty), for
    // large replies read straight from their bytes (HttpResponse::utf8Body) without a second,
    // wide copy.
    bool decodeText = true;
    // Non-zero: the request is one of a group sent one after another (see
    // HttpClient::newConnectionGroup). Every request goes on a connection of its own, ended with
    // the exchange (HTTP/1.1 cannot pair an answer with its request on a shared one); within a
    // group, the one for the group's next request to the same server is opened while the
    // previous one waits for its answer, and over TLS a new connection resumes the group's
    // session. GETs and HEADs without a group are of one group of their own (the lists screens
    // load), never mixed with another group's.
    quint64 connectionGroup = 0;
    // Optional (see HttpRelay): the relay the request sent after this one waits on, and the judge
    // run on the network thread with this request's final answer before it is handed back (true
    // lets that next request go at once). For requests with a body; a GET's relay stops.
    std::shared_ptr<HttpRelay> relay;
    std::function<bool(const HttpResponse&)> judge;

    static HttpRequest get(const QUrl& url, std::chrono::milliseconds timeout);
    static HttpRequest postJson(const QUrl& url, const QByteArray& jsonUtf8, std::chrono::milliseconds timeout);
    static HttpRequest postForm(const QUrl& url, const QByteArray& formBody, std::chrono::milliseconds timeout);
    static HttpRequest postMultipart(const QUrl& url, QList<MultipartPart> parts, std::chrono::milliseconds timeout);
};

struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray rawBody;
    // The body decoded by its charset: UTF-8 for application/json without one, ISO-8859-1
    // for other types without one.
    QString body;

    // Header value by name, case-insensitive; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool isOk() const { return status >= 200 && status < 300; }
    // The body in UTF-8 as its charset decodes it: rawBody itself (shared, not copied) when
    // the charset is UTF-8 or the body is plain ASCII, else converted.
    QByteArray utf8Body() const;
};

class HttpClient {
public:
    // Sends the request. Throws TimeoutError when the deadline passes, NetworkError for any
    // failure without a whole answer (no connection, refused, dropped, TLS, a reply cut short or
    // malformed), and AppError (PlatformError) for an address that cannot be sent to or a header
    // whose name or value holds a CR, LF or NUL (before any request). A GET or HEAD asks for its
    // reply compressed (gzip, deflate) unless it names an Accept-Encoding, and gets the body
    // decoded; interim answers (1xx) are skipped; redirects are followed (at most 50, never from
    // https to http; see post_transfer.h for those of a POST). Any
    // status is a reply. A network error's delivery() tells a request that never left
    // (Delivery::NotSent: refused, TLS refused, a deadline before the body was written) from one
    // the server may have acted on (Delivery::OutcomeUnknown: written, whole or in part, and no
    // whole answer came, a time-out after the write among them).
    // When the network module cannot be loaded, throws ModuleMissingError (module_loader.h): the
    // request did not reach the server (a queued one stays queued).
    static QCoro::Task<HttpResponse> send(HttpRequest request);
    // Sends `request` (a request with a body) once `previous`, the relay of a request sent
    // before it, goes on: at once on the network thread then (see HttpRelay). Returns none,
    // having sent nothing, when that relay stops. Otherwise as send.
    static QCoro::Task<std::optional<HttpResponse>> sendAfter(std::shared_ptr<HttpRelay> previous, HttpRequest request);
    // A new group for HttpRequest::connectionGroup, for requests that go one after another
    // (a replay of the offline queue): connections are opened ahead and TLS sessions resumed
    // between them, never beyond the group.
    static quint64 newConnectionGroup();

    // Requests (and downloads) started and not yet ended.
    static int requestsUnderWay();

    static QString decodeBody(const QByteArray& raw, const QByteArray& contentType);
    // The charset a Content-Type names (quotes removed), or the default decodeBody uses:
    // UTF-8 for application/json, ISO-8859-1 for other types.
    static QByteArray charsetOf(const QByteArray& contentType);
};

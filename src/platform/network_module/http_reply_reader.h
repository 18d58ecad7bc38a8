#pragma once
// Reads an HTTP/1.x reply as its bytes arrive from a socket: the status line, the headers, and
// the body by its announced length, in chunks, or up to the close of the connection. Knows
// nothing of sockets, so it can be fed any bytes in any pieces (see tools/fuzz).
//
// Interim answers (1xx) are skipped; their bytes count with the head's. A reply with both a
// Transfer-Encoding and a Content-Length is invalid (RFC 9112 section 6.3: it may be an attempt
// at response splitting). Whatever comes after the end of the reply is not read; persistent()
// tells whether anything did.
//
// Every limit is on what the reply holds, never on how its bytes arrived: the same bytes in one
// piece or in many give the same outcome.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

class HttpReplyReader {
public:
    enum class State {
        NeedMore, // the reply is not complete yet
        Complete,
        Invalid,  // not an HTTP reply, or a malformed one (error() says what)
        TooLarge, // the body is or would be larger than the cap
    };

    // The head (every interim answer and the final status line and headers, up to and with the
    // empty line that ends them), a chunked body's trailers (with the empty line that ends
    // them), and a chunk's size line (without its CRLF) may not be longer than these.
    static constexpr qsizetype kMaxHeaderBytes = 256 * 1024;
    static constexpr qsizetype kMaxChunkLineBytes = 4096;

    // The length a Content-Length value announces: decimal digits, or a list of the same
    // length separated by commas (as one line, or several lines joined); -1 when it cannot be
    // read (empty, a sign, junk, lengths that differ, or too large to be a length).
    static qint64 contentLength(QByteArrayView value);

    // `maxBodyBytes`: the largest body taken. With `streamed`, the body is taken out in parts as
    // it comes (takeBody after each take) and no room is set aside for its announced length.
    explicit HttpReplyReader(qint64 maxBodyBytes, bool streamed = false);

    // The reply answers a HEAD: it ends with its head, whatever length or chunks the head
    // announces (their framing is still checked).
    void expectNoBody() { m_noBody = true; }

    // Takes bytes that arrived; returns the state after them. Once the state is not NeedMore,
    // further bytes are ignored and the same state is returned.
    State take(QByteArrayView bytes);
    // The connection ended: a body that runs to the close is complete with it; a reply cut
    // short is Invalid.
    State closed();

    State state() const { return m_state; }
    bool headDone() const { return m_headDone; }
    // A byte of the reply came.
    bool started() const { return m_started; }
    int status() const { return m_status; }
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return m_headers; }
    // Header value by name, case-insensitive; empty when absent.
    QByteArray header(QByteArrayView name) const;
    // The body read (once complete, or what came of it since it was last taken). Leaves it
    // empty in the reader.
    QByteArray takeBody()
    {
        m_bodyTaken += m_body.size();
        return std::move(m_body);
    }
    // For a streamed reply framed by its length or by the close: how many of the bytes to come
    // are body as they are, to be read by the caller straight to where they go and counted with
    // tookBody (no copy through the reader); 0 while framing is to be read (the head, chunks) or
    // body is held here.
    qint64 plainBodyAhead() const;
    State tookBody(qint64 bytes);
    // The first interim answer other than 100 Continue (102 Processing, 103 Early Hints, ...);
    // 0 when none came.
    int interimStatus() const { return m_interimStatus; }
    QString error() const { return m_error; }
    // The reply is complete and its connection can carry the next request: an HTTP/1.1 reply
    // without `Connection: close`, its end told by its length or chunks (or it has no body),
    // and no byte came after that end.
    bool persistent() const;

private:
    enum class Body { Sized, Chunked, UntilClose, None };
    enum class Chunk { SizeLine, Data, DataEnd, Trailers };

    State fail(const QString& error);
    State tooLarge();
    State readHead();
    State readChunks();
    void compact();
    // The body's bytes so far, taken out or not.
    qint64 bodySize() const { return m_bodyTaken + m_body.size(); }

    qint64 m_cap;
    bool m_streamed = false;
    bool m_noBody = false;
    int m_interimStatus = 0;
    State m_state = State::NeedMore;
    bool m_started = false;
    bool m_headDone = false;
    int m_status = 0;
    bool m_http11 = false;
    bool m_bytesAfterEnd = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QString m_error;

    // Bytes not consumed yet (the head while it is read, then a chunked body's framing), from
    // m_pos on.
    QByteArray m_pending;
    qsizetype m_pos = 0;
    qsizetype m_searchFrom = 0; // where the search for the end of the current line or block resumes
    qsizetype m_headBytes = 0;  // bytes of the head taken so far, interim answers included

    Body m_bodyKind = Body::None;
    qint64 m_length = 0; // Sized: the announced length
    QByteArray m_body;
    qint64 m_bodyTaken = 0; // bytes of the body taken out of m_body

    Chunk m_chunk = Chunk::SizeLine;
    qint64 m_chunkLeft = 0;
};

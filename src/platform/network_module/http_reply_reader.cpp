#include "http_reply_reader.h"

#include <algorithm>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.chop(1);
    return text;
}

// A decimal length of digits only (no sign, no spaces inside); -1 when it is not one, or too
// large to be a length.
qint64 decimalLength(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

qint64 HttpReplyReader::contentLength(QByteArrayView value)
{
    qint64 length = -1;
    qsizetype from = 0;
    for (;;) {
        const qsizetype comma = value.indexOf(',', from);
        const qint64 one = decimalLength(trimmed(value.sliced(from, (comma < 0 ? value.size() : comma) - from)));
        if (one < 0 || (length >= 0 && one != length))
            return -1;
        length = one;
        if (comma < 0)
            return length;
        from = comma + 1;
    }
}

HttpReplyReader::HttpReplyReader(qint64 maxBodyBytes, bool streamed)
    : m_cap(std::max<qint64>(0, maxBodyBytes))
    , m_streamed(streamed)
{
}

QByteArray HttpReplyReader::header(QByteArrayView name) const
{
    for (const auto& [key, value] : m_headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpReplyReader::State HttpReplyReader::fail(const QString& error)
{
    m_error = error;
    m_body.clear();
    m_pending.clear();
    return m_state = State::Invalid;
}

HttpReplyReader::State HttpReplyReader::tooLarge()
{
    m_body.clear();
    m_pending.clear();
    return m_state = State::TooLarge;
}

HttpReplyReader::State HttpReplyReader::take(QByteArrayView bytes)
{
    if (m_state != State::NeedMore || bytes.isEmpty()) {
        m_bytesAfterEnd = m_bytesAfterEnd || (m_state == State::Complete && !bytes.isEmpty());
        return m_state;
    }
    m_started = true;
    if (!m_headDone) {
        m_pending.append(bytes);
        return readHead();
    }
    switch (m_bodyKind) {
    case Body::Sized: {
        const qint64 need = m_length - bodySize();
        m_bytesAfterEnd = bytes.size() > need;
        m_body.append(bytes.first(qsizetype(std::min<qint64>(need, bytes.size()))));
        if (bodySize() >= m_length)
            m_state = State::Complete;
        return m_state;
    }
    case Body::UntilClose:
        if (bodySize() + bytes.size() > m_cap)
            return tooLarge();
        m_body.append(bytes);
        return m_state;
    case Body::Chunked:
        m_pending.append(bytes);
        return readChunks();
    case Body::None:
        break;
    }
    return m_state;
}

qint64 HttpReplyReader::plainBodyAhead() const
{
    if (!m_streamed || m_state != State::NeedMore || !m_headDone || !m_body.isEmpty())
        return 0;
    if (m_bodyKind == Body::Sized)
        return m_length - bodySize();
    if (m_bodyKind == Body::UntilClose)
        return m_cap - bodySize(); // none left: the next byte is read here, and is too many
    return 0;
}

HttpReplyReader::State HttpReplyReader::tookBody(qint64 bytes)
{
    m_bodyTaken += std::min(bytes, plainBodyAhead());
    if (m_bodyKind == Body::Sized && bodySize() >= m_length)
        m_state = State::Complete;
    return m_state;
}

bool HttpReplyReader::persistent() const
{
    if (m_state != State::Complete || !m_http11 || m_bodyKind == Body::UntilClose || m_bytesAfterEnd)
        return false;
    for (const auto& [key, value] : m_headers) {
        if (key.compare("Connection", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& option : value.split(','))
            if (trimmed(option).compare("close", Qt::CaseInsensitive) == 0)
                return false;
    }
    return true;
}

HttpReplyReader::State HttpReplyReader::readHead()
{
    for (;;) {
        const qsizetype end = m_pending.indexOf("\r\n\r\n", std::max(m_pos, m_searchFrom));
        if (end < 0) {
            // The head is at least one byte longer than what came of it: its end is to come.
            if (m_headBytes + (m_pending.size() - m_pos) >= kMaxHeaderBytes)
                return fail(QStringLiteral("Reply header too long"));
            m_searchFrom = std::max(m_pos, m_pending.size() - 3);
            return m_state;
        }
        // Interim answers count with the final one: a flood of them ends the reply here. Their
        // bytes stay in m_pending until the head is done, bounded by this limit.
        m_headBytes += end + 4 - m_pos;
        if (m_headBytes > kMaxHeaderBytes)
            return fail(QStringLiteral("Reply header too long"));
        const QByteArrayView block = QByteArrayView(m_pending).sliced(m_pos, end - m_pos);
        m_pos = end + 4;
        m_searchFrom = m_pos;

        // The status line: HTTP/1.x, a space, three digits, then the end or a space and the reason.
        const qsizetype lineEnd = block.indexOf("\r\n");
        const QByteArrayView statusLine = lineEnd < 0 ? block : block.first(lineEnd);
        if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || statusLine[8] != ' '
            || (statusLine.size() > 12 && statusLine[12] != ' '))
            return fail(QStringLiteral("Invalid reply status line"));
        const qint64 status = decimalLength(statusLine.sliced(9, 3));
        if (status < 100 || status > 599)
            return fail(QStringLiteral("Invalid reply status line"));
        if (status < 200) {
            // An interim answer (100 Continue); the real one follows.
            if (status != 100 && m_interimStatus == 0)
                m_interimStatus = int(status);
            continue;
        }

        m_status = int(status);
        m_http11 = statusLine[7] != '0';
        QByteArrayView rest = lineEnd < 0 ? QByteArrayView() : block.sliced(lineEnd + 2);
        while (!rest.isEmpty()) {
            const qsizetype next = rest.indexOf("\r\n");
            const QByteArrayView line = next < 0 ? rest : rest.first(next);
            rest = next < 0 ? QByteArrayView() : rest.sliced(next + 2);
            const qsizetype colon = line.indexOf(':');
            // Lines without a name (folded continuations and the like) carry nothing we read.
            if (colon > 0 && line[0] != ' ' && line[0] != '\t')
                m_headers.append({trimmed(line.first(colon)).toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray()});
        }
        m_headDone = true;
        break;
    }

    // What follows the head in the bytes that came is the body's start.
    const QByteArray after = m_pending.mid(m_pos);
    m_pending.clear();
    m_pos = 0;
    m_searchFrom = 0;

    qint64 length = -1;
    bool lengthSeen = false;
    for (const auto& [key, value] : m_headers) {
        if (key.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const qint64 announced = contentLength(value);
        if (announced < 0 || (lengthSeen && announced != length))
            return fail(QStringLiteral("Invalid reply length"));
        length = announced;
        lengthSeen = true;
    }
    // Framed two ways, the reply may end where an intermediary that read it otherwise did not
    // end it: whichever way it is read, what follows could be taken for the next reply.
    if (lengthSeen && !header("Transfer-Encoding").isEmpty())
        return fail(QStringLiteral("Reply with both Transfer-Encoding and Content-Length"));
    if (m_noBody || m_status == 204 || m_status == 304) {
        m_bodyKind = Body::None;
        m_bytesAfterEnd = !after.isEmpty();
        return m_state = State::Complete;
    }
    if (header("Transfer-Encoding").toLower().contains("chunked")) {
        m_bodyKind = Body::Chunked;
        m_pending = after;
        return readChunks();
    }
    if (lengthSeen) {
        if (length > m_cap)
            return tooLarge();
        m_bodyKind = Body::Sized;
        m_length = length;
        m_bytesAfterEnd = after.size() > length;
        if (!m_streamed)
            m_body.reserve(qsizetype(length));
        m_body.append(QByteArrayView(after).first(qsizetype(std::min<qint64>(length, after.size()))));
        if (bodySize() >= m_length)
            m_state = State::Complete;
        return m_state;
    }
    m_bodyKind = Body::UntilClose;
    if (after.size() > m_cap)
        return tooLarge();
    m_body = after;
    return m_state;
}

HttpReplyReader::State HttpReplyReader::readChunks()
{
    for (;;) {
        const qsizetype available = m_pending.size() - m_pos;
        switch (m_chunk) {
        case Chunk::SizeLine: {
            const qsizetype end = m_pending.indexOf("\r\n", std::max(m_pos, m_searchFrom));
            if (end < 0) {
                // The line is at least what came of it, but a CR at the end that may start its CRLF.
                if (available - (m_pending.endsWith('\r') ? 1 : 0) > kMaxChunkLineBytes)
                    return fail(QStringLiteral("Invalid chunked reply"));
                m_searchFrom = std::max(m_pos, m_pending.size() - 1);
                compact();
                return m_state;
            }
            if (end - m_pos > kMaxChunkLineBytes)
                return fail(QStringLiteral("Invalid chunked reply"));
            QByteArrayView line = QByteArrayView(m_pending).sliced(m_pos, end - m_pos);
            const qsizetype extension = line.indexOf(';');
            if (extension >= 0)
                line = line.first(extension);
            line = trimmed(line);
            // At most 15 hex digits: a size far above any cap, that cannot overflow.
            if (line.isEmpty() || line.size() > 15 || !std::all_of(line.begin(), line.end(), isHexDigit))
                return fail(QStringLiteral("Invalid chunked reply"));
            bool ok = false;
            const qint64 size = line.toLongLong(&ok, 16);
            if (!ok)
                return fail(QStringLiteral("Invalid chunked reply"));
            m_pos = end + 2;
            m_searchFrom = m_pos;
            if (size == 0) {
                m_chunk = Chunk::Trailers;
                break;
            }
            if (bodySize() + size > m_cap)
                return tooLarge();
            m_chunkLeft = size;
            m_chunk = Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const qsizetype n = qsizetype(std::min<qint64>(available, m_chunkLeft));
            m_body.append(QByteArrayView(m_pending).sliced(m_pos, n));
            m_pos += n;
            m_chunkLeft -= n;
            if (m_chunkLeft > 0) {
                compact();
                return m_state;
            }
            m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd:
            if (available < 2) {
                compact();
                return m_state;
            }
            if (m_pending[m_pos] != '\r' || m_pending[m_pos + 1] != '\n')
                return fail(QStringLiteral("Invalid chunked reply"));
            m_pos += 2;
            m_searchFrom = m_pos;
            m_chunk = Chunk::SizeLine;
            break;
        case Chunk::Trailers: {
            // The trailer section ends with an empty line: at once (no trailers), or after them.
            if (available < 2)
                return m_state;
            if (m_pending[m_pos] == '\r' && m_pending[m_pos + 1] == '\n') {
                m_bytesAfterEnd = available > 2;
                m_pending.clear();
                return m_state = State::Complete;
            }
            const qsizetype end = m_pending.indexOf("\r\n\r\n", std::max(m_pos, m_searchFrom));
            if (end >= 0) {
                if (end + 4 - m_pos > kMaxHeaderBytes)
                    return fail(QStringLiteral("Reply trailers too long"));
                m_bytesAfterEnd = m_pending.size() > end + 4;
                m_pending.clear();
                return m_state = State::Complete;
            }
            // As for the head: the trailers are at least one byte longer than what came of them.
            if (available >= kMaxHeaderBytes)
                return fail(QStringLiteral("Reply trailers too long"));
            m_searchFrom = std::max(m_pos, m_pending.size() - 3);
            return m_state;
        }
        }
    }
}

void HttpReplyReader::compact()
{
    // Consumed framing is dropped once it is most of what is held, so that a long chunked body
    // costs no more than twice its size.
    if (m_pos > 0 && m_pos >= m_pending.size() / 2) {
        m_pending.remove(0, m_pos);
        m_searchFrom = std::max<qsizetype>(0, m_searchFrom - m_pos);
        m_pos = 0;
    }
}

HttpReplyReader::State HttpReplyReader::closed()
{
    if (m_state != State::NeedMore)
        return m_state;
    if (!m_headDone)
        return fail(m_started ? QStringLiteral("Connection closed before the whole reply header came")
                              : QStringLiteral("Connection closed"));
    switch (m_bodyKind) {
    case Body::UntilClose:
        return m_state = State::Complete;
    case Body::Chunked:
        // The last chunk came; only the end of its (optional) trailers did not.
        if (m_chunk == Chunk::Trailers)
            return m_state = State::Complete;
        return fail(QStringLiteral("Connection closed in the middle of a chunked reply"));
    case Body::Sized:
        return fail(QStringLiteral("Connection closed after %1 of %2 bytes").arg(bodySize()).arg(m_length));
    case Body::None:
        break;
    }
    return m_state;
}

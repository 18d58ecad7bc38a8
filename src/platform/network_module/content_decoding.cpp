/*
 * Decodes a body according to its content encoding while holding the output to a size cap.
 * decode() picks the format from the encoding's name, and inflateWith() runs zlib in a loop,
 * growing the buffer as it fills. Output of exactly `cap` bytes is accepted; one byte more gives
 * TooLarge.
 */
#include "content_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace content_decoding {

namespace {

// Inflates `body` with the given window bits (15 + 32: zlib or gzip, told by its header; -15:
// raw deflate).
Result inflateWith(int windowBits, const QByteArray& body, qint64 cap, QByteArray& out)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return Result::Invalid;
    // The buffer may reach cap + 1 bytes, and that extra byte is how an overrun shows. With a body
    // of 100 bytes and a cap of 1000 it starts at min(1000, 4096) + 1 = 1001; with a large cap it
    // starts at 4097 and doubles to 8194 when full.
    out.clear();
    // A compressed body is usually a few times smaller than what it holds.
    out.resize(qsizetype(std::min<qint64>(cap, std::max<qint64>(4096, qint64(body.size()) * 4))) + 1);
    qsizetype produced = 0;
    qsizetype consumed = 0;
    Result result = Result::Invalid;
    for (;;) {
        const qsizetype inputLeft = body.size() - consumed;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData() + consumed));
        // zlib counts in uInt, so a longer body is fed in pieces and `consumed` carries the place
        // between passes.
        stream.avail_in = uInt(std::min<qsizetype>(inputLeft, std::numeric_limits<uInt>::max()));
        if (produced == out.size()) {
            if (produced > cap) {
                result = Result::TooLarge;
                break;
            }
            out.resize(qsizetype(std::min<qint64>(cap + 1, qint64(out.size()) * 2)));
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max()));
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        consumed += inBefore - stream.avail_in;
        produced += outBefore - stream.avail_out;
        if (produced > cap) {
            result = Result::TooLarge;
            break;
        }
        if (status == Z_STREAM_END) {
            // Several gzip members follow one another as one body.
            if (windowBits != -15 && consumed < body.size()) {
                inflateReset(&stream);
                continue;
            }
            result = Result::Decoded;
            break;
        }
        // When input runs out early, a pass can still end in Z_OK; the next one makes no progress
        // and gives Z_BUF_ERROR, which leaves the result Invalid. An empty body ends here as well.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && consumed == body.size())
            break; // the stream is cut short
        if (status != Z_OK && status != Z_BUF_ERROR)
            break;
    }
    inflateEnd(&stream);
    if (result == Result::Decoded)
        out.resize(produced);
    else
        out.clear();
    return result;
}

} // namespace

Result decode(QByteArrayView encoding, const QByteArray& body, qint64 cap, QByteArray& out)
{
    const QByteArray name = encoding.trimmed().toByteArray().toLower();
    if (name.isEmpty() || name == "identity") {
        if (body.size() > cap)
            return Result::TooLarge;
        out = body;
        return Result::Decoded;
    }
    if (name == "gzip" || name == "x-gzip")
        return inflateWith(15 + 32, body, cap, out);
    if (name == "deflate") {
        // Senders use "deflate" for both zlib-wrapped and raw data. Raw is tried from the start of
        // the body only after Invalid; TooLarge is final.
        const Result zlib = inflateWith(15, body, cap, out);
        return zlib == Result::Invalid ? inflateWith(-15, body, cap, out) : zlib;
    }
    return Result::Unsupported;
}

} // namespace content_decoding

// Any bytes as the reply to a request, through the reader of the network module's transfer:
// the status line, headers, and sized, chunked and to-the-close bodies, or none (the answer to
// a HEAD). The first byte sets the size of the pieces the rest arrives in (the way a socket
// hands them over) and whether the reply answers a HEAD; the same bytes read whole must give
// the same outcome, and a body never exceeds the cap. A complete body is then decoded as the
// compressed body of a GET's reply (gzip, and deflate), never past the cap either.
#include "platform/network_module/content_decoding.h"
#include "platform/network_module/http_reply_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kCap = 4096;

struct Outcome {
    HttpReplyReader::State state;
    int status;
    QByteArray body;
};

Outcome read(QByteArrayView reply, qsizetype step, bool head)
{
    HttpReplyReader reader(kCap);
    if (head)
        reader.expectNoBody();
    for (qsizetype at = 0; at < reply.size(); at += step)
        reader.take(reply.sliced(at, std::min(step, reply.size() - at)));
    const HttpReplyReader::State state = reader.closed();
    (void)reader.header("Content-Type");
    return {state, reader.status(), reader.takeBody()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype step = 1 + data[0] % 64;
    const bool head = (data[0] & 0x80) != 0;
    const QByteArrayView reply(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Outcome pieces = read(reply, step, head);
    const Outcome whole = read(reply, std::max<qsizetype>(1, reply.size()), head);
    if (pieces.state != whole.state || pieces.status != whole.status || pieces.body != whole.body)
        std::abort(); // the outcome depends on how the bytes arrived
    if (whole.body.size() > kCap || (head && !whole.body.isEmpty()))
        std::abort();
    if (whole.state == HttpReplyReader::State::Complete) {
        for (const char* encoding : {"gzip", "deflate"}) {
            QByteArray decoded;
            const auto result = content_decoding::decode(encoding, whole.body, kCap, decoded);
            if (decoded.size() > kCap || (result != content_decoding::Result::Decoded && !decoded.isEmpty()))
                std::abort();
        }
    }
    return 0;
}

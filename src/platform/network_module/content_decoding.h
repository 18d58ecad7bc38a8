#pragma once
// Inside the network module: the body of a reply sent compressed (Content-Encoding gzip or
// deflate), as a GET asks for it (Accept-Encoding), decoded whole once it came.
#include <QByteArray>
#include <QByteArrayView>

namespace content_decoding {

// The Accept-Encoding a GET or HEAD sends unless its caller names one.
inline constexpr const char* kAcceptEncoding = "gzip, deflate";

enum class Result {
    Decoded,     // `out` holds the body as it was before it was compressed
    Unsupported, // an encoding not asked for
    Invalid,     // not a stream of that encoding, or one cut short
    TooLarge,    // the decoded body would be larger than the cap
};

// Decodes `body` sent with the Content-Encoding `encoding` ("identity" or none: as it is), into
// `out`, at most `cap` bytes of it. "deflate" is read as a zlib stream, or a raw one (as some
// servers send it).
Result decode(QByteArrayView encoding, const QByteArray& body, qint64 cap, QByteArray& out);

} // namespace content_decoding

#pragma once
// The largest reply body HttpClient::send reads into memory. A body announced or arriving
// larger ends the exchange at once with ReplyTooLargeError, so a misbehaving server cannot
// exhaust memory. JSON replies and pictures fit well within it; a download of a file (such
// as a database backup) is to be written to disk as it arrives, not read through send().
#include "app_error.h"

#include <QtGlobal>

namespace reply_limits {
inline constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;
} // namespace reply_limits

// A reply whose body is larger than the client reads; the rest of it was not read.
class ReplyTooLargeError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

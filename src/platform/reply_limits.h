#pragma once
// The largest reply body HttpClient::send reads into memory. A body announced or arriving
// larger than its request's cap ends the exchange at once with ReplyTooLargeError, so a
// misbehaving server cannot exhaust memory. A download of a file (such as a database backup)
// is written to disk as it arrives, not read through send(), and has no cap.
//
// A request carries its cap (HttpRequest::maxReplyBytes). One that carries none gets the cap
// the application's rule gives its address (setRule: the program sets one before its first
// request), else the small cap below.
#include "app_error.h"

#include <QUrl>
#include <QtGlobal>
#include <optional>

namespace reply_limits {

inline constexpr qint64 kMiB = 1024 * 1024;

// A reply small by nature.
inline constexpr qint64 kMaxReplyBytes = 8 * kMiB;

// The cap of the reply from an address; nullopt: the small cap.
using Rule = std::optional<qint64> (*)(const QUrl& url);
// Sets the rule for every later request; null: the small cap for all.
void setRule(Rule rule);
Rule rule();

// The cap of a reply from `url` for a request without a cap of its own: the rule's, else the
// small cap.
qint64 forAddress(const QUrl& url);

} // namespace reply_limits

// A reply whose body is larger than the client reads; the rest of it was not read.
class ReplyTooLargeError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

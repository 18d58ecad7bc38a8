#pragma once
// Bounds on what the JSON readers accept from a server, and number conversions that stay
// inside the 64-bit range. The readers of json_values.h apply them: a reply nested deeper
// than kMaxNestingDepth, or holding a number beyond a double, is not JSON, and a number
// outside the 64-bit range counts as not a number.
#include "json_values.h"

#include <optional>

namespace json {

// Deepest nesting of arrays and objects that a reply may have. Copying, comparing and
// writing a value recurse once per level, so a deeper reply counts as not JSON.
inline constexpr int kMaxNestingDepth = 256;

// parse() for text already in UTF-8: throws UnreadableReplyError("FormatException: ...") when it
// is not JSON.
Json parseUtf8(const QByteArray& utf8);
// The whole part of a real when it lies inside the 64-bit range; else nullopt.
std::optional<qint64> truncatedWhole(double value);
// a + b, held at the 64-bit bounds instead of overflowing (sums of server counts).
qint64 saturatingAdd(qint64 a, qint64 b);

} // namespace json

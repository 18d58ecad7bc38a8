#pragma once
// Lenient readers of server values. Every reply is read through these: a missing key, a
// null, a value of another type or a reply that is not JSON never throws here.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

namespace json {

// Parses text; nullopt when it is not JSON.
std::optional<Json> tryParse(const QByteArray& utf8);
std::optional<Json> tryParse(const QString& text);
// Parses a server's answer; throws UnreadableReplyError("FormatException: ...") when it is not
// JSON (the reason goes to the log, a screen shows that the answer could not be read).
Json parse(const QString& text);
// Parses a text the program stored itself; throws PlatformError("FormatException: ...") when it
// is not JSON, shown with that text.
Json parseStored(const QString& text);

// Compact JSON text of a value (keys in their order, reals keep their ".0").
QString dump(const Json& value);
QByteArray dumpUtf8(const Json& value);

// The member `key` of an object, or null when the value is not an object or lacks it.
const Json& field(const Json& object, const char* key);
const Json& field(const Json& object, const QString& key);
bool has(const Json& object, const char* key);

// Text form: "" for null/absent, a string as it is, an integer's digits, a real's shortest
// round-trip form with ".0" when whole, "true"/"false", other values as compact JSON.
QString text(const Json& value);
// Text form of a number alone (integer digits, real in shortest form with ".0").
QString numberText(double value);

// Whole number: integers as they are, reals truncated, texts parsed as whole numbers
// (after trimming; a text holding a real such as "12.0" gives its whole part); else `fallback`.
qint64 wholeNumber(const Json& value, qint64 fallback = 0);
// Whole number only when the value is an integer or a text of an integer; else nullopt.
std::optional<qint64> strictWholeNumber(const Json& value);
// Real number from a number or its text; else `fallback`.
double real(const Json& value, double fallback = 0.0);
// True only for the JSON boolean true.
bool isTrue(const Json& value);

// A list reply: the value when it is an array, else its `data` member when that is an
// array, else an empty array.
Json list(const Json& value);

// Conversions between Qt and JSON strings.
inline Json str(const QString& s) { return Json(s.toStdString()); }
QStringList stringList(const Json& value);

} // namespace json

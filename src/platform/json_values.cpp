#include "json_values.h"
#include "json_bounds.h"

#include "app_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace json {

namespace {

struct TooDeep {};

// Whether no array or object in the text opens deeper than kMaxNestingDepth levels, counting
// the brackets outside strings. Up to the first byte that is not JSON this reads the text as
// the parser does (a string runs from a quote to the next quote without a backslash before
// it), so a text it passes never reaches that depth in the parser either.
bool withinNestingDepth(const char* begin, const char* end)
{
    int depth = 0;
    for (const char* p = begin; p != end; ++p) {
        switch (*p) {
        case '"':
            // To the closing quote; an escaped character is skipped with its backslash.
            for (++p; p != end && *p != '"'; ++p)
                if (*p == '\\' && ++p == end)
                    return true;
            if (p == end)
                return true;
            break;
        case '[':
        case '{':
            if (++depth > kMaxNestingDepth)
                return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

// One parse for both readers: the value, or the reason it is not JSON. A text within the
// nesting bound (every reply a server means to send) is read by the plain parser; any other
// by one whose callback sees every array and object as it opens and stops the parse as soon
// as one lies too deep, so a deep reply costs no more than its first kMaxNestingDepth levels
// and is refused with the same reason whatever comes after them. The callback costs some
// 40 % of a large reply's parse, the count of brackets before it some 2 %.
std::optional<Json> parseBytes(const char* begin, const char* end, QString* error)
{
    if (withinNestingDepth(begin, end)) {
        try {
            return Json::parse(begin, end, nullptr, true);
        } catch (const Json::exception& e) {
            // parse_error, and out_of_range for a number too large for a double (1e309).
            if (error)
                *error = QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= kMaxNestingDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(begin, end, limitDepth, true);
    } catch (const TooDeep&) {
        if (error)
            *error = QStringLiteral("nested deeper than %1 levels").arg(kMaxNestingDepth);
    } catch (const Json::exception& e) {
        // parse_error, and out_of_range for a number too large for a double (1e309).
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

} // namespace

std::optional<Json> tryParse(const QByteArray& utf8)
{
    return parseBytes(utf8.constData(), utf8.constData() + utf8.size(), nullptr);
}

std::optional<Json> tryParse(const QString& text)
{
    return tryParse(text.toUtf8());
}

Json parseUtf8(const QByteArray& utf8)
{
    QString error;
    std::optional<Json> value = parseBytes(utf8.constData(), utf8.constData() + utf8.size(), &error);
    if (!value)
        throw UnreadableReplyError(QStringLiteral("FormatException: ") + error);
    return std::move(*value);
}

Json parse(const QString& text)
{
    return parseUtf8(text.toUtf8());
}

Json parseStored(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QString error;
    std::optional<Json> value = parseBytes(utf8.constData(), utf8.constData() + utf8.size(), &error);
    if (!value)
        throw PlatformError(QStringLiteral("FormatException: ") + error);
    return std::move(*value);
}

QString dump(const Json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray dumpUtf8(const Json& value)
{
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

static const Json& nullJson()
{
    static const Json n;
    return n;
}

const Json& field(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullJson();
    auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

const Json& field(const Json& object, const QString& key)
{
    return field(object, key.toStdString().c_str());
}

bool has(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key);
}

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    // The shortest form picks an exponent whenever it is shorter (2000000.0 gives "2e+06");
    // between 1e-6 and 1e21 the digits are written out, as a user reads an amount.
    if (std::find(buf, res.ptr, 'e') != res.ptr && std::abs(value) >= 1e-6 && std::abs(value) < 1e21)
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

QString text(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QString();
    case Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return numberText(value.get<double>());
    default:
        return dump(value);
    }
}

namespace {
// Integers above INT64_MAX arrive as unsigned numbers.
std::optional<qint64> integerValue(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    return value.get<qint64>();
}
} // namespace

std::optional<qint64> truncatedWhole(double value)
{
    // [-2^63, 2^63): both bounds are exact doubles.
    constexpr double lowest = -9223372036854775808.0;
    if (!(value >= lowest && value < -lowest))
        return std::nullopt; // NaN, infinities and reals out of range
    return qint64(value);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

std::optional<qint64> strictWholeNumber(const Json& value)
{
    if (value.is_number_integer())
        return integerValue(value);
    if (value.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

qint64 wholeNumber(const Json& value, qint64 fallback)
{
    if (value.is_number_integer())
        return integerValue(value).value_or(fallback);
    if (value.is_number_float())
        return truncatedWhole(value.get<double>()).value_or(fallback);
    if (value.is_string()) {
        const QString s = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        const double d = s.toDouble(&ok);
        if (ok)
            return truncatedWhole(d).value_or(fallback);
    }
    return fallback;
}

double real(const Json& value, double fallback)
{
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? d : fallback;
    }
    if (value.is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return fallback;
}

bool isTrue(const Json& value)
{
    return value.is_boolean() && value.get<bool>();
}

Json list(const Json& value)
{
    if (value.is_array())
        return value;
    const Json& data = field(value, "data");
    if (data.is_array())
        return data;
    return Json::array();
}

QStringList stringList(const Json& value)
{
    QStringList out;
    if (value.is_array())
        for (const auto& item : value)
            out << text(item);
    return out;
}

} // namespace json

#include "json_values.h"

#include "app_error.h"

#include <charconv>
#include <cmath>

namespace json {

std::optional<Json> tryParse(const QByteArray& utf8)
{
    Json value = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> tryParse(const QString& text)
{
    return tryParse(text.toUtf8());
}

Json parse(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    try {
        return Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const Json::parse_error& e) {
        throw PlatformError(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
    }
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
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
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

std::optional<qint64> strictWholeNumber(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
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
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? qint64(d) : fallback;
    }
    if (value.is_string()) {
        const QString s = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        const double d = s.toDouble(&ok);
        if (ok && std::isfinite(d))
            return qint64(d);
    }
    return fallback;
}

double real(const Json& value, double fallback)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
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

#include "hr_values.h"

#include "platform/json_bounds.h"

#include <QRegularExpression>
#include <cmath>

namespace hr_values {

std::optional<qint64> parseWhole(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern does not limit the length: "9223372036854775808" matches it, and only ok shows
    // that it does not fit in 64 bits.
    const qint64 value = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> parseAmount(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qint64 toId(const Json& value)
{
    return parseWhole(json::text(value)).value_or(0);
}

qint64 toInt(const Json& value)
{
    if (value.is_null())
        return 0;
    if (value.is_number_integer()) {
        // An unsigned value can lie above the qint64 range, where get<qint64> would wrap to a
        // negative number.
        if (value.is_number_unsigned())
            return json::strictWholeNumber(value).value_or(0);
        return value.get<qint64>();
    }
    return parseWhole(json::text(value)).value_or(0);
}

double toDouble(const Json& value)
{
    if (value.is_null())
        return 0;
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? d : 0;
    }
    return parseAmount(json::text(value)).value_or(0);
}

Json storedWhole(const Json& value)
{
    if (value.is_null())
        return Json(qint64(0));
    // Unsigned integers skip this and are returned as stored, unwrapped.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return Json(value.get<qint64>());
    if (value.is_string()) {
        if (const auto whole = parseWhole(json::text(value)))
            return Json(*whole);
    }
    return value;
}

QString roundedText(double value)
{
    const double r = std::round(value);
    // Rounding -0.4 gives -0.0, which equals 0 and so loses its sign here.
    if (r == 0)
        return QStringLiteral("0");
    if (const auto whole = json::truncatedWhole(r))
        return QString::number(*whole);
    return QString::number(r, 'f', 0);
}

} // namespace hr_values

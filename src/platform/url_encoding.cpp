/*
 * Builds query strings and form bodies from pairs, both through the same percent-encoding.
 */
#include "url_encoding.h"

#include <QUrl>

namespace url {

QString encode(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString query(const Pairs& pairs)
{
    QStringList parts;
    for (const auto& [key, value] : pairs)
        parts << encode(key) + QLatin1Char('=') + encode(value);
    return parts.join(QLatin1Char('&'));
}

QByteArray formBody(const Pairs& pairs)
{
    // Encoded text is pure ASCII, so Latin-1 loses nothing.
    return query(pairs).toLatin1();
}

} // namespace url

#pragma once
// Percent-encoding of query values and form bodies. Everything but the unreserved characters
// (letters, digits, "-", ".", "_", "~") is encoded, so "+", "&", "=" and blanks never reach a
// server unencoded.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace url {

using Pairs = QList<QPair<QString, QString>>;

QString encode(const QString& value);
// "a=1&b=x%20y" in the given order.
QString query(const Pairs& pairs);
// An application/x-www-form-urlencoded body.
QByteArray formBody(const Pairs& pairs);

} // namespace url

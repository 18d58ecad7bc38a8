#pragma once
#include <QStringList>

// The eight zones in their order, with the two special scopes.
namespace zone_list {
inline QStringList zones()
{
    return {QStringLiteral("MBEYA"), QStringLiteral("KUSINI KATI"), QStringLiteral("RUKWA"),
            QStringLiteral("MAGHARIBI"), QStringLiteral("KATI"), QStringLiteral("ZIWA"),
            QStringLiteral("MASHARIKI"), QStringLiteral("KASKAZINI")};
}
inline QString noZone() { return QStringLiteral("BILA KANDA"); }
inline QString allZones() { return QStringLiteral("ZOTE"); }
} // namespace zone_list

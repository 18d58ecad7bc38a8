/*
 * Holds four addresses in function-local static strings that the helpers return by reference, so
 * the getters read and the test setters overwrite the same objects. The initial values come from
 * macros that a build may define beforehand. The two server addresses pass through withSlash
 * whenever they are set, because paths are appended to them directly; the two lookup addresses are
 * stored as given, since a query string follows them.
 */
#include "server_config.h"

#ifndef KELMO_PRIMARY_SERVER_ROOT
#define KELMO_PRIMARY_SERVER_ROOT "https://primary.kelmo.example/"
#endif
#ifndef KELMO_SECONDARY_API_BASE
#define KELMO_SECONDARY_API_BASE "https://secondary.kelmo.example/kdt/new/api/"
#endif

#ifndef KELMO_MAP_SEARCH_ADDRESS
#define KELMO_MAP_SEARCH_ADDRESS "https://www.google.com/maps/search/"
#endif
#ifndef KELMO_REVERSE_GEOCODING_ADDRESS
#define KELMO_REVERSE_GEOCODING_ADDRESS "https://nominatim.openstreetmap.org/reverse"
#endif

namespace {
QString withSlash(QString s)
{
    // An empty string also lacks the slash and becomes "/".
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}
QString& primary()
{
    static QString p = withSlash(QStringLiteral(KELMO_PRIMARY_SERVER_ROOT));
    return p;
}
QString& secondary()
{
    static QString s = withSlash(QStringLiteral(KELMO_SECONDARY_API_BASE));
    return s;
}
// Kept apart from the live values, so that resetToBuiltIn has something to restore after a test
// has overwritten them.
const QString kMapSearchAddress = QStringLiteral(KELMO_MAP_SEARCH_ADDRESS);
const QString kReverseGeocodingAddress = QStringLiteral(KELMO_REVERSE_GEOCODING_ADDRESS);
QString& mapSearch()
{
    static QString m = kMapSearchAddress;
    return m;
}
QString& reverseGeocoding()
{
    static QString r = kReverseGeocodingAddress;
    return r;
}
} // namespace

QString ServerConfig::primaryServerRoot()
{
    return primary();
}

QString ServerConfig::primaryApiBase()
{
    // Built from the current root on each call, so a root replaced by setForTesting shows here at
    // once.
    return primary() + QStringLiteral("kdt/new/api/");
}

QString ServerConfig::secondaryApiBase()
{
    return secondary();
}

QString ServerConfig::primaryHttpsRoot()
{
    return primary();
}

QStringList ServerConfig::primaryRoots()
{
    QStringList roots{primaryServerRoot()};
    if (!roots.contains(primaryHttpsRoot()))
        roots << primaryHttpsRoot();
    return roots;
}

void ServerConfig::setForTesting(const QString& primaryRoot, const QString& secondaryApiBase)
{
    primary() = withSlash(primaryRoot);
    secondary() = withSlash(secondaryApiBase);
}

void ServerConfig::resetToBuiltIn()
{
    primary() = withSlash(QStringLiteral(KELMO_PRIMARY_SERVER_ROOT));
    secondary() = withSlash(QStringLiteral(KELMO_SECONDARY_API_BASE));
    mapSearch() = kMapSearchAddress;
    reverseGeocoding() = kReverseGeocodingAddress;
}

QString ServerConfig::mapSearchAddress()
{
    return mapSearch();
}

QString ServerConfig::reverseGeocodingAddress()
{
    return reverseGeocoding();
}

void ServerConfig::setLookupAddressesForTesting(const QString& mapSearchAddress, const QString& reverseGeocodingAddress)
{
    mapSearch() = mapSearchAddress;
    reverseGeocoding() = reverseGeocodingAddress;
}

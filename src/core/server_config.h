#pragma once
// The three server address settings. They are built in (set at configure time); tests point
// them at their fake servers in-process.
#include <QString>
#include <QStringList>

class ServerConfig {
public:
    // The primary server's scripts, ending in "/".
    static QString primaryServerRoot();
    // primaryServerRoot followed by "kdt/new/api/".
    static QString primaryApiBase();
    // The secondary server's "/kdt/new/api/" folder, ending in "/".
    static QString secondaryApiBase();
    // The https form of the primary root. The built-in root is already https, so this is the
    // root as configured; candidate lists that name "the https form" use it.
    static QString primaryHttpsRoot();
    // The primary's roots a candidate list tries: the root, and its https form where that is
    // another address (never the same root twice).
    static QStringList primaryRoots();

    static void setForTesting(const QString& primaryRoot, const QString& secondaryApiBase);
    static void resetToBuiltIn();

    // The public map search page that the asset reports open for a place ("?api=1&query="
    // and the query follow it), and the public reverse-geocoding endpoint that the national
    // asset report asks for place names ("?format=jsonv2&..." follows it). Tests point them
    // at their fake servers; resetToBuiltIn() restores the public defaults.
    static QString mapSearchAddress();
    static QString reverseGeocodingAddress();
    static void setLookupAddressesForTesting(const QString& mapSearch, const QString& reverseGeocoding);
};

#include "app_localizations.h"

#include "locale_provider.h"

// Placeholder tables until the translation data file is in place.
std::optional<AppLocalizations> AppLocalizations::of(const QWidget*)
{
    return AppLocalizations(LocaleProvider::instance().locale());
}

QString AppLocalizations::translate(const QString& key) const
{
    return key;
}

bool AppLocalizations::hasKey(const QString&) const
{
    return false;
}

QString AppLocalizations::text(const QString& key, const QString& builtIn)
{
    const auto l = of();
    if (l && l->hasKey(key))
        return l->translate(key);
    return builtIn;
}

QStringList AppLocalizations::keys()
{
    return {};
}

bool _AppLocalizationsDelegate::isSupported(const QLocale& locale)
{
    return locale.language() == QLocale::English || locale.language() == QLocale::Swahili;
}

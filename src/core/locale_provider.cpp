/*
 * Holds the interface language in one shared object that signals when setLocale stores one.
 */
#include "locale_provider.h"

LocaleProvider& LocaleProvider::instance()
{
    // Never deleted, so it stays usable during static destruction.
    static LocaleProvider* provider = new LocaleProvider();
    return *provider;
}

LocaleProvider::LocaleProvider()
    : m_locale(QLocale::Swahili)
{
}

QString LocaleProvider::languageCode() const
{
    return m_locale.language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("sw");
}

void LocaleProvider::setLocale(const QLocale& locale)
{
    if (locale.language() != QLocale::English && locale.language() != QLocale::Swahili)
        return;
    m_locale = locale;
    // Emitted after storing, because LoginPage::applyTexts reads languageCode() in response.
    emit localeChanged();
}

void LocaleProvider::reset()
{
    m_locale = QLocale(QLocale::Swahili);
}

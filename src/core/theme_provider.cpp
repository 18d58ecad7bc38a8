/*
 * Keeps the provider's flag and the style module's flag equal, then signals the change.
 */
#include "theme_provider.h"

#include "ui/style.h"

ThemeProvider& ThemeProvider::instance()
{
    static ThemeProvider* provider = new ThemeProvider();
    return *provider;
}

void ThemeProvider::toggleTheme(bool isDark)
{
    m_dark = isDark;
    style::darkTheme() = isDark;
    emit themeChanged();
}

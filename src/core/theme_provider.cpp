#include "theme_provider.h"

ThemeProvider& ThemeProvider::instance()
{
    static ThemeProvider* provider = new ThemeProvider();
    return *provider;
}

void ThemeProvider::toggleTheme(bool isDark)
{
    m_dark = isDark;
    emit themeChanged();
}

#pragma once
// The light or dark theme of the whole window (light at start, never stored).
#include <QObject>

#include "ui/style.h"

class ThemeProvider : public QObject {
    Q_OBJECT
public:
    static ThemeProvider& instance();
    bool isDark() const { return m_dark; }
    // Dark when isDark is true, else light; always notifies.
    void toggleTheme(bool isDark);
    void reset()
    {
        m_dark = false;
        style::darkTheme() = false;
    }

signals:
    void themeChanged();

private:
    ThemeProvider() = default;
    bool m_dark = false;
};

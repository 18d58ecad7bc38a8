#pragma once
// The light or dark theme of the whole window (light at start, never stored).
#include <QObject>

class ThemeProvider : public QObject {
    Q_OBJECT
public:
    static ThemeProvider& instance();
    bool isDark() const { return m_dark; }
    // Dark when isDark is true, else light; always notifies.
    void toggleTheme(bool isDark);
    void reset() { m_dark = false; }

signals:
    void themeChanged();

private:
    ThemeProvider() = default;
    bool m_dark = false;
};

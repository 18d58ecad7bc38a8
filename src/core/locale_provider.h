#pragma once
// The interface language ("sw" at start, or "en"). Kept in memory only.
#include <QLocale>
#include <QObject>

class LocaleProvider : public QObject {
    Q_OBJECT
public:
    static LocaleProvider& instance();
    QLocale locale() const { return m_locale; }
    QString languageCode() const;
    // Stores an "en" or "sw" locale (any country) and notifies, every time; ignores others.
    void setLocale(const QLocale& locale);
    // Back to Swahili without notifying (a new run of the program; tests).
    void reset();

signals:
    void localeChanged();

private:
    LocaleProvider();
    QLocale m_locale;
};

#pragma once
// Label texts in the user's language. A screen looks a label up by key with its own built-in
// text: the table's text shows when the table holds the key, the built-in text otherwise.
//
// The two tables ("en" and "sw") hold the same keys in the same order. They are read once,
// on the first lookup, from the program's resources (":/i18n/app_localizations.json", an
// array of {"key", "en", "sw"} objects in stored order) and never change afterwards.
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

class AppLocalizations {
public:
    explicit AppLocalizations(const QLocale& locale) : m_locale(locale) {}

    // The object for the current language (the whole window lies under the localisation scope).
    static std::optional<AppLocalizations> of(const QWidget* widget = nullptr);
    // The text of the key in this object's language, or the key itself when the table lacks it.
    QString translate(const QString& key) const;
    bool hasKey(const QString& key) const;
    QLocale locale() const { return m_locale; }

    // A screen's lookup: the table's text of the current language, else `builtIn`.
    static QString text(const QString& key, const QString& builtIn);

    // The reading of the tables, for a worker thread to run once while the first window is
    // made (so that the first lookup, the sign-in screen's labels, finds them read); called
    // once, after the application object is made. The first lookup waits for it when it has
    // not ended yet, and reads the tables itself should it never run.
    static std::function<void()> backgroundReading();

    // The keys in stored order.
    static QStringList keys();

    // The language codes that have a table, in stored order ("en", "sw").
    static QStringList languageCodes();
    // The two-letter language code of a locale ("en" for English of any country).
    static QString languageCodeOf(const QLocale& locale);
    // Where the tables live in the resources (the resources are registered by this call).
    static QString tableResourcePath();

private:
    QLocale m_locale;
};

// The delegate the application root installs: "en" and "sw" whatever the country.
class _AppLocalizationsDelegate {
public:
    static bool isSupported(const QLocale& locale);
    // Complete at once: no input or output, just a new object for the locale.
    static AppLocalizations load(const QLocale& locale) { return AppLocalizations(locale); }
    static bool shouldReload() { return false; }
    static bool shouldReload(const _AppLocalizationsDelegate&) { return false; }
    // The locales the application offers, in this order: English, Swahili.
    static QList<QLocale> supportedLocales();
};

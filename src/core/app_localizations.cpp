/*
 * Answers label lookups from one hash per language, built once on first use and only read
 * afterwards. A lookup turns the current locale into a language code, picks that language's hash
 * and falls back to the key or the caller's built-in text when nothing is found. The hashes come
 * from a task handed to a worker, or from a direct read by the first lookup; both run the same
 * loader. The task must be requested before the first lookup, because a later one no longer
 * changes the tables.
 */
#include "app_localizations.h"

#include "locale_provider.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <future>

// The resources live in the static core library; registering them here makes sure the
// linker keeps them and that they are available before the first lookup.
static void registerAssetResources()
{
    // The static's initialiser runs once even if two threads arrive together. The function stays
    // outside any namespace because Q_INIT_RESOURCE cannot be used inside one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

const QString kTablePath = QStringLiteral(":/i18n/app_localizations.json");

struct Tables {
    QStringList languages{QStringLiteral("en"), QStringLiteral("sw")};
    QStringList keys;
    QHash<QString, QHash<QString, QString>> byLanguage;
};

// Reads the table file. An entry without a text key or without a text for every language is
// skipped, and a key given twice keeps its first entry, so one bad line cannot take the
// other labels down with it (screens then show their built-in texts for what is missing).
Tables loadTables()
{
    registerAssetResources();
    Tables tables;
    // Each language gets its hash before the file is opened, so a failed read leaves empty tables
    // and lookups fall back.
    for (const QString& language : tables.languages)
        tables.byLanguage.insert(language, {});

    QFile file(kTablePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Localisation tables not found:" << kTablePath;
        return tables;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qWarning() << "Localisation tables unreadable:" << error.errorString();
        return tables;
    }
    QSet<QString> seen;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue keyValue = entry.value(QLatin1String("key"));
        if (!keyValue.isString() || keyValue.toString().isEmpty()) {
            qWarning() << "Localisation entry without a key skipped";
            continue;
        }
        const QString key = keyValue.toString();
        bool complete = true;
        // An entry with "en" but no "sw" string is dropped from both languages, which keeps their
        // key sets equal. An empty string still counts as a text.
        for (const QString& language : tables.languages)
            complete = complete && entry.value(language).isString();
        if (!complete) {
            qWarning() << "Localisation entry without every language skipped:" << key;
            continue;
        }
        // Tested after completeness, so an incomplete entry does not block a later complete one
        // with the same key.
        if (seen.contains(key)) {
            qWarning() << "Localisation key given twice, first entry kept:" << key;
            continue;
        }
        seen.insert(key);
        tables.keys.append(key);
        for (const QString& language : tables.languages)
            tables.byLanguage[language].insert(key, entry.value(language).toString());
    }
    return tables;
}

// The tables being read on a worker (see backgroundReading), or nothing.
std::shared_future<Tables>& reading()
{
    static std::shared_future<Tables> future;
    return future;
}

const Tables& tables()
{
    static const Tables built = [] {
        const std::shared_future<Tables>& future = reading();
        if (future.valid()) {
            try {
                // Blocks until the worker has finished. If the task was destroyed unrun, get()
                // throws a broken promise and the tables are read on this thread instead.
                return future.get();
            } catch (const std::future_error&) {
                // the reading was dropped unrun
            }
        }
        return loadTables();
    }();
    return built;
}

const QHash<QString, QString>* tableFor(const QLocale& locale)
{
    // Only the language counts: en_GB finds "en", while a German locale gives "de" and a null
    // pointer.
    const auto& all = tables().byLanguage;
    const auto it = all.constFind(AppLocalizations::languageCodeOf(locale));
    return it == all.constEnd() ? nullptr : &it.value();
}

} // namespace

std::optional<AppLocalizations> AppLocalizations::of(const QWidget*)
{
    return AppLocalizations(LocaleProvider::instance().locale());
}

QString AppLocalizations::translate(const QString& key) const
{
    if (const auto* table = tableFor(m_locale)) {
        const auto it = table->constFind(key);
        if (it != table->constEnd())
            return it.value();
    }
    return key;
}

bool AppLocalizations::hasKey(const QString& key) const
{
    const auto* table = tableFor(m_locale);
    return table && table->contains(key);
}

QString AppLocalizations::text(const QString& key, const QString& builtIn)
{
    const auto l = of();
    // hasKey() is asked first because translate() returns the key for a missing entry, which would
    // hide the built-in text.
    if (l && l->hasKey(key))
        return l->translate(key);
    return builtIn;
}

std::function<void()> AppLocalizations::backgroundReading()
{
    // A second call gets an empty function, which must not be invoked.
    if (reading().valid())
        return {};
    // A packaged_task can only be moved but std::function needs a copyable callable, hence the
    // shared pointer. Dropping the last copy unrun breaks the promise that tables() handles.
    auto task = std::make_shared<std::packaged_task<Tables()>>(loadTables);
    reading() = task->get_future().share();
    return [task] { (*task)(); };
}

QStringList AppLocalizations::keys()
{
    return tables().keys;
}

QStringList AppLocalizations::languageCodes()
{
    return tables().languages;
}

QString AppLocalizations::languageCodeOf(const QLocale& locale)
{
    return QLocale::languageToCode(locale.language());
}

QString AppLocalizations::tableResourcePath()
{
    registerAssetResources();
    return kTablePath;
}

bool _AppLocalizationsDelegate::isSupported(const QLocale& locale)
{
    return locale.language() == QLocale::English || locale.language() == QLocale::Swahili;
}

QList<QLocale> _AppLocalizationsDelegate::supportedLocales()
{
    return {QLocale(QLocale::English), QLocale(QLocale::Swahili)};
}

#pragma once
// The per-user key-value store: strings and string lists kept in one JSON file in the user's
// application-data folder. Every write replaces the file atomically (a new file renamed over
// the old one), so a crash never leaves half a file; the file is readable by its owner only.
#include <QString>
#include <QStringList>
#include <optional>

#include "json_values.h"

class KeyValueStore {
public:
    static KeyValueStore& instance();

    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    // Each write is on disk when the call returns; throws AppError when it cannot be written.
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    // The same for a value already in UTF-8 (large values skip two conversions).
    void setStringUtf8(const QString& key, std::string value);
    // The UTF-8 text of a string value, or nullptr; valid until the next write.
    const std::string* stringUtf8(const QString& key) const;
    // Changes with every write and every change of file, so readers can tell whether a value
    // they decoded earlier is still current.
    quint64 generation() const { return m_generation; }
    void remove(const QString& key);

    QString path() const { return m_path; }
    // Bytes written to disk since start (or the last reset), for measuring.
    qint64 bytesWritten() const { return m_bytesWritten; }
    void resetBytesWritten() { m_bytesWritten = 0; }

    // Tests point the store at a file of their own; the cached contents are dropped.
    static void setStorePathForTesting(const QString& path);

private:
    KeyValueStore();
    void load() const;
    void save();
    void put(const QString& key, Json value);

    QString m_path;
    mutable bool m_loaded = false;
    mutable Json m_values = Json::object();
    qint64 m_bytesWritten = 0;
    quint64 m_generation = 1;
};

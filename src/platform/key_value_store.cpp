#include "key_value_store.h"

#include "app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString& overridePath()
{
    static QString p;
    return p;
}
} // namespace

KeyValueStore& KeyValueStore::instance()
{
    static KeyValueStore store;
    return store;
}

KeyValueStore::KeyValueStore()
{
    if (!overridePath().isEmpty()) {
        m_path = overridePath();
    } else {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (dir.isEmpty())
            dir = QDir::homePath() + QStringLiteral("/.local/share/kelmo");
        m_path = dir + QStringLiteral("/kelmo_store.json");
    }
}

void KeyValueStore::setStorePathForTesting(const QString& path)
{
    overridePath() = path;
    KeyValueStore& s = instance();
    s.m_path = path;
    s.m_loaded = false;
    s.m_values = Json::object();
    s.m_bytesWritten = 0;
    ++s.m_generation;
}

void KeyValueStore::load() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_values = Json::object();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    Json doc = Json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (doc.is_object())
        m_values = std::move(doc);
}

std::optional<QString> KeyValueStore::getString(const QString& key) const
{
    load();
    const Json& v = json::field(m_values, key);
    if (!v.is_string())
        return std::nullopt;
    return json::text(v);
}

std::optional<QStringList> KeyValueStore::getStringList(const QString& key) const
{
    load();
    const Json& v = json::field(m_values, key);
    if (!v.is_array())
        return std::nullopt;
    return json::stringList(v);
}

void KeyValueStore::setString(const QString& key, const QString& value)
{
    put(key, Json(value.toStdString()));
}

void KeyValueStore::setStringUtf8(const QString& key, std::string value)
{
    put(key, Json(std::move(value)));
}

void KeyValueStore::put(const QString& key, Json value)
{
    // What is in memory always matches the file: a value that could not be written is undone.
    load();
    const std::string k = key.toStdString();
    std::optional<Json> previous;
    if (auto it = m_values.find(k); it != m_values.end())
        previous = std::move(*it);
    m_values[k] = std::move(value);
    try {
        save();
    } catch (...) {
        if (previous)
            m_values[k] = std::move(*previous);
        else
            m_values.erase(k);
        throw;
    }
}

const std::string* KeyValueStore::stringUtf8(const QString& key) const
{
    load();
    const Json& v = json::field(m_values, key);
    return v.is_string() ? v.get_ptr<const std::string*>() : nullptr;
}

void KeyValueStore::setStringList(const QString& key, const QStringList& value)
{
    load();
    Json list = Json::array();
    for (const QString& item : value)
        list.push_back(item.toStdString());
    put(key, std::move(list));
}

void KeyValueStore::remove(const QString& key)
{
    load();
    const std::string k = key.toStdString();
    auto it = m_values.find(k);
    if (it == m_values.end())
        return;
    Json previous = std::move(*it);
    m_values.erase(k);
    try {
        save();
    } catch (...) {
        m_values[k] = std::move(previous);
        throw;
    }
}

void KeyValueStore::save()
{
    const QByteArray data = json::dumpUtf8(m_values);
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Write a new file readable by the owner only, flush it to disk, then rename it over the
    // old one: readers see either the old contents or the new, never a mix.
    const QByteArray tmp = QFile::encodeName(m_path + QStringLiteral(".tmp"));
    const QByteArray target = QFile::encodeName(m_path);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PlatformError(QStringLiteral("Cannot write the store: ") + QString::fromLocal8Bit(std::strerror(errno)));
    ::fchmod(fd, 0600);
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.constData());
            throw PlatformError(QStringLiteral("Cannot write the store: ") + QString::fromLocal8Bit(std::strerror(err)));
        }
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        throw PlatformError(QStringLiteral("Cannot write the store: ") + QString::fromLocal8Bit(std::strerror(err)));
    }
    m_bytesWritten += data.size();
    ++m_generation;
}

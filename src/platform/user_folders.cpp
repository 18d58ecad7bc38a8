/*
 * Gives the user's folders from Qt's standard paths, unless a caller has set another provider. The
 * pointer held in currentFolders() is the one shared state: setInstance() stores it without taking
 * ownership, instance() reads it on each call, and null falls back to a static system provider.
 */
#include "user_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace {
UserFolders*& currentFolders()
{
    static UserFolders* folders = nullptr;
    return folders;
}

std::optional<QString> location(QStandardPaths::StandardLocation kind)
{
    const QString path = QStandardPaths::writableLocation(kind);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
} // namespace

UserFolders& UserFolders::instance()
{
    static SystemUserFolders system;
    return currentFolders() ? *currentFolders() : system;
}

void UserFolders::setInstance(UserFolders* folders)
{
    currentFolders() = folders;
}

std::optional<QString> SystemUserFolders::downloads() const
{
    return location(QStandardPaths::DownloadLocation);
}

std::optional<QString> SystemUserFolders::documents() const
{
    return location(QStandardPaths::DocumentsLocation);
}

QString SystemUserFolders::temporary() const
{
    return QDir::tempPath();
}

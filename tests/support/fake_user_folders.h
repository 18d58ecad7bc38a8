/*
 * Creates two real directories under one temporary root and registers itself as the UserFolders
 * instance until it is destroyed. The flags are read at each lookup, so a test can take a folder
 * away midway while the directory stays on disk.
 */
#pragma once
// The user's folders under a test's control: a temporary downloads and documents folder;
// either can be taken away.
#include "platform/user_folders.h"

#include <QDir>
#include <QTemporaryDir>

class FakeUserFolders : public UserFolders {
public:
    FakeUserFolders()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("Downloads"));
        QDir(m_root.path()).mkpath(QStringLiteral("Documents"));
        UserFolders::setInstance(this);
    }
    ~FakeUserFolders() override { UserFolders::setInstance(nullptr); }

    bool hasDownloads = true;
    bool hasDocuments = true;

    // Ignores hasDownloads, so a test can still inspect the directory.
    QString downloadsPath() const { return m_root.filePath(QStringLiteral("Downloads")); }
    QString documentsPath() const { return m_root.filePath(QStringLiteral("Documents")); }

    std::optional<QString> downloads() const override
    {
        return hasDownloads ? std::optional<QString>(downloadsPath()) : std::nullopt;
    }
    std::optional<QString> documents() const override
    {
        return hasDocuments ? std::optional<QString>(documentsPath()) : std::nullopt;
    }
    QString temporary() const override { return m_root.path(); }

private:
    // Deletes the whole tree when destroyed, after the destructor body has reset the instance.
    QTemporaryDir m_root;
};

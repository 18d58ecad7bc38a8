/*
 * Takes the first of two user folders whose path is not blank and creates it before returning it.
 */
#include "export_folder.h"

#include "platform/app_error.h"
#include "platform/user_folders.h"

#include <QDir>
#include <optional>

QString exportFolder()
{
    UserFolders& folders = UserFolders::instance();
    std::optional<QString> folder = folders.downloads();
    if (!folder || folder->trimmed().isEmpty())
        folder = folders.documents();
    if (!folder || folder->trimmed().isEmpty())
        throw AppError(QStringLiteral("Hakuna folda ya kuhifadhi faili."));
    // mkpath also returns true for a folder that already exists.
    if (!QDir().mkpath(*folder))
        throw AppError(QStringLiteral("Folda haiwezi kutengenezwa: ") + *folder);
    return *folder;
}

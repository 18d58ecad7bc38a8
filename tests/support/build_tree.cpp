/*
 * Derives paths from the running program's folder, so QCoreApplication must exist first.
 */
#include "build_tree.h"

#include <QCoreApplication>
#include <QDir>

namespace build_tree {

QString buildFolder()
{
    // Resolved as text only: /b/tests/.. becomes /b.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

QString helperProgram(const QString& name)
{
    // An absolute name comes back unchanged.
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace build_tree

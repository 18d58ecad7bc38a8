#pragma once
// The permission keys an account can be given, with their labels, in the order in which the
// account screens offer them. A key is what is stored in an account's `permissions` text; the
// label is what is shown.
#include <QList>
#include <QString>
#include <QStringList>

struct PermissionEntry {
    QString key;
    QString label;
};

class PermissionCatalogue {
public:
    PermissionCatalogue() = delete;
    static const QList<PermissionEntry>& entries();
    static QStringList keys();
    static bool contains(const QString& key);
};

#pragma once
// The user's standard folders (downloads, documents, temporary). A folder the platform does
// not give is nothing. Tests set a fake in with setInstance().
#include <QString>
#include <optional>

class UserFolders {
public:
    virtual ~UserFolders() = default;
    virtual std::optional<QString> downloads() const = 0;
    virtual std::optional<QString> documents() const = 0;
    virtual QString temporary() const = 0;

    static UserFolders& instance();
    static void setInstance(UserFolders* folders);
};

class SystemUserFolders : public UserFolders {
public:
    std::optional<QString> downloads() const override;
    std::optional<QString> documents() const override;
    QString temporary() const override;
};

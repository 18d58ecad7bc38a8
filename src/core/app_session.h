#pragma once
// The signed-in user as the shell knows it, from sign-in to sign-out. The shell uses it only
// to decide whether the floating sync button is shown; screens get the record by constructor.
#include "platform/json_values.h"

#include <QObject>
#include <optional>

class AppSession : public QObject {
    Q_OBJECT
public:
    static AppSession& instance();
    const std::optional<Json>& currentUser() const { return m_user; }
    void setCurrentUser(const Json& user);
    void clearCurrentUser();

signals:
    void currentUserChanged();

private:
    AppSession() = default;
    std::optional<Json> m_user;
};

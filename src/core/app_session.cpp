/*
 * Keeps one user record in a never-deleted object and emits its signal after every set or clear.
 */
#include "app_session.h"

AppSession& AppSession::instance()
{
    static AppSession* session = new AppSession();
    return *session;
}

void AppSession::setCurrentUser(const Json& user)
{
    m_user = user;
    emit currentUserChanged();
}

void AppSession::clearCurrentUser()
{
    m_user.reset();
    emit currentUserChanged();
}

/*
 * Turns a caught exception into the text a screen shows, and keeps the technical detail of
 * unreadable answers for the log.
 */
#include "app_error.h"

#include <QDebug>
#include <nlohmann/json.hpp>

UnreadableReplyError::UnreadableReplyError(const QString& detail)
    : PlatformError(detail)
{
    // Logged once, on construction; errorText() takes its AppError branch for this kind and adds
    // no second entry.
    qWarning().noquote() << QStringLiteral("A server's answer cannot be read: ") + detail;
}

QString UnreadableReplyError::displayText() const
{
    return unreadableReplyText();
}

QString unreadableReplyText()
{
    return QStringLiteral("Jibu la server halikuweza kusomwa.");
}

QString errorText(const std::exception& e)
{
    if (auto* app = dynamic_cast<const AppError*>(&e))
        return app->displayText();
    // The library's exceptions do not derive from AppError and log nothing themselves, so the
    // detail is logged here.
    if (dynamic_cast<const nlohmann::json::exception*>(&e)) {
        qWarning().noquote() << QStringLiteral("A server's answer cannot be read: ") + QString::fromUtf8(e.what());
        return unreadableReplyText();
    }
    return QString::fromStdString(e.what());
}

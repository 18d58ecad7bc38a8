#pragma once
// Opening a web address or a local file in the system's default application, outside the
// application's window. The system's opener is QDesktopServices (xdg-open on this desktop);
// tests set a fake in with setInstance().
#include <QUrl>
#include <qcoro/qcorotask.h>

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the address was handed to an application; false when none would take it.
    // May throw an AppError for a failure of the platform itself.
    virtual QCoro::Task<bool> open(QUrl url) = 0;
    // Whether some application is known to open addresses of this kind.
    virtual bool canOpen(const QUrl& url) const = 0;

    // The opener in use: the system's unless a test set another (nullptr restores the system's).
    static UrlOpener& instance();
    static void setInstance(UrlOpener* opener);
};

class SystemUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> open(QUrl url) override;
    bool canOpen(const QUrl& url) const override;
};

// Opens the address through the opener in use.
QCoro::Task<bool> openInExternalApp(QUrl url);

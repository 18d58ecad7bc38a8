#pragma once
// Opening a web address or a local file in the system's default application, outside the
// application's window. The system's opener is the desktop's xdg-open, whose exit status says
// whether it opened the address; tests set a fake in with setInstance(), or give the system's
// opener a stand-in program.
#include <QString>
#include <QUrl>
#include <chrono>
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
    // `program` is looked up on PATH when an address is opened. Its exit status is awaited for
    // at most `wait`: 0 means opened, anything else (or no program at all) not opened; a
    // program still running when the wait ends has started the application (some openers stay
    // until it closes) and counts as opened.
    explicit SystemUrlOpener(QString program = QStringLiteral("xdg-open"), std::chrono::milliseconds wait = std::chrono::seconds(5));
    QCoro::Task<bool> open(QUrl url) override;
    bool canOpen(const QUrl& url) const override;

private:
    QString m_program;
    std::chrono::milliseconds m_wait;
};

// Opens the address through the opener in use.
QCoro::Task<bool> openInExternalApp(QUrl url);

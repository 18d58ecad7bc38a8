#pragma once
// The system's share facility: hands a file, with a subject and a text, to the desktop's mail
// program (xdg-email --subject --body --attach). A failure (no xdg-email, no mail program,
// a refusal) is thrown as an AppError, so callers can say that sharing did not open. Tests
// set a fake in with setInstance().
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

class ShareService {
public:
    virtual ~ShareService() = default;
    virtual QCoro::Task<void> shareFile(QString filePath, QString subject, QString text) = 0;

    static ShareService& instance();
    static void setInstance(ShareService* service);
};

class XdgEmailShareService : public ShareService {
public:
    // `program` is looked up on PATH; the wait for its answer is bounded by `wait`; a program
    // still running then has opened the mail program and is left to it.
    explicit XdgEmailShareService(QString program = QStringLiteral("xdg-email"),
                                  std::chrono::milliseconds wait = std::chrono::seconds(15));
    QCoro::Task<void> shareFile(QString filePath, QString subject, QString text) override;

    // The arguments given to the program.
    static QStringList arguments(const QString& filePath, const QString& subject, const QString& text);

private:
    QString m_program;
    std::chrono::milliseconds m_wait;
};

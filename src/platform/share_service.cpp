/*
 * Hands a file to the desktop's mail program by running a helper process, through a service that
 * can be swapped. Callers reach it by instance(); shareFile checks the file and the program first,
 * then runs the program and turns its outcome into a plain return or an AppError.
 */
#include "share_service.h"

#include "app_error.h"
#include "helper_process.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {
ShareService*& current()
{
    static ShareService* service = nullptr;
    return service;
}
} // namespace

ShareService& ShareService::instance()
{
    static XdgEmailShareService system;
    return current() ? *current() : system;
}

// Null brings the system service back. The pointer is only kept, not owned, so the service must
// live as long as it is set.
void ShareService::setInstance(ShareService* service)
{
    current() = service;
}

XdgEmailShareService::XdgEmailShareService(QString program, std::chrono::milliseconds wait)
    : m_program(std::move(program))
    , m_wait(wait)
{
}

QStringList XdgEmailShareService::arguments(const QString& filePath, const QString& subject, const QString& text)
{
    // Each value is its own argument (no shell); the file goes last, as an absolute path.
    return {QStringLiteral("--subject"), subject, QStringLiteral("--body"), text, QStringLiteral("--attach"),
            QFileInfo(filePath).absoluteFilePath()};
}

// The strings are taken by value because the coroutine suspends while the program runs.
QCoro::Task<void> XdgEmailShareService::shareFile(QString filePath, QString subject, QString text)
{
    if (!QFileInfo(filePath).isFile())
        throw AppError(QStringLiteral("Faili halipo: ") + filePath);
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty())
        throw AppError(m_program + QStringLiteral(" haipatikani"));

    QStringList args = arguments(filePath, subject, text);
    const helper_process::Outcome outcome =
        co_await helper_process::run(program, std::move(args), QProcess::MergedChannels, m_wait);
    if (outcome.state == helper_process::Outcome::State::NotStarted)
        throw AppError(m_program + QStringLiteral(" haikuanza"));
    // Still running: the mail program is open and has the file.
    if (outcome.state == helper_process::Outcome::State::StillRunning)
        co_return;
    if (!outcome.succeeded) {
        const QString output = QString::fromLocal8Bit(outcome.output).trimmed();
        // Exit code 3 with the output "no app" ends in "(3): no app", without output in "(3)"; at
        // most 200 characters of output are shown.
        throw AppError(m_program + QStringLiteral(" ilishindwa (") + QString::number(outcome.exitCode)
                       + (output.isEmpty() ? QStringLiteral(")") : QStringLiteral("): ") + output.left(200)));
    }
}

#include "share_service.h"

#include "app_error.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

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

QCoro::Task<void> XdgEmailShareService::shareFile(QString filePath, QString subject, QString text)
{
    if (!QFileInfo(filePath).isFile())
        throw AppError(QStringLiteral("Faili halipo: ") + filePath);
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty())
        throw AppError(m_program + QStringLiteral(" haipatikani"));

    // The process deletes itself when it ends, also when it outlives this wait.
    auto* process = new QProcess();
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->setProgram(program);
    process->setArguments(arguments(filePath, subject, text));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    QPointer<QProcess> guard = process;
    const bool started = co_await qCoro(process).start(QIODevice::ReadOnly, std::chrono::seconds(5));
    if (!started)
        throw AppError(m_program + QStringLiteral(" haikuanza"));
    if (!guard)
        co_return;
    const bool ended = co_await qCoro(process).waitForFinished(m_wait);
    if (!ended || !guard)
        co_return; // still running: the mail program is open
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process->readAll()).trimmed();
        throw AppError(m_program + QStringLiteral(" ilishindwa (") + QString::number(process->exitCode())
                       + (output.isEmpty() ? QStringLiteral(")") : QStringLiteral("): ") + output.left(200)));
    }
}

#include "share_service.h"

#include "app_error.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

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

    // The coroutine owns the process while it waits for it; a process still running when the
    // wait ends is handed over to itself (it deletes itself once it ends). It is not deleted
    // on its own `finished` while the wait is on: the waiting coroutine would never resume.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments(filePath, subject, text));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    const bool started = co_await qCoro(process).start(QIODevice::ReadOnly, std::chrono::seconds(5));
    if (!started) {
        process->deleteLater();
        throw AppError(m_program + QStringLiteral(" haikuanza"));
    }
    // A program that ended before the wait began has already told its result.
    bool ended = process->state() == QProcess::NotRunning;
    if (!ended)
        ended = (co_await qCoro(process, &QProcess::finished, m_wait)).has_value();
    if (!ended) {
        // Still running: the mail program is open and has the file.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return;
    }
    struct DeleteLater {
        QProcess* p;
        ~DeleteLater() { p->deleteLater(); }
    } owner{process};
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process->readAll()).trimmed();
        throw AppError(m_program + QStringLiteral(" ilishindwa (") + QString::number(process->exitCode())
                       + (output.isEmpty() ? QStringLiteral(")") : QStringLiteral("): ") + output.left(200)));
    }
}

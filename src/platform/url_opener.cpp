#include "url_opener.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

namespace {
UrlOpener*& currentOpener()
{
    static UrlOpener* opener = nullptr;
    return opener;
}
} // namespace

UrlOpener& UrlOpener::instance()
{
    static SystemUrlOpener system;
    return currentOpener() ? *currentOpener() : system;
}

void UrlOpener::setInstance(UrlOpener* opener)
{
    currentOpener() = opener;
}

SystemUrlOpener::SystemUrlOpener(QString program, std::chrono::milliseconds wait)
    : m_program(std::move(program))
    , m_wait(wait)
{
}

QCoro::Task<bool> SystemUrlOpener::open(QUrl url)
{
    if (!url.isValid() || url.isRelative())
        co_return false;
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty()) {
        qDebug().noquote() << m_program + QStringLiteral(" was not found");
        co_return false;
    }
    // A local file is handed over as its absolute path, anything else as the encoded address;
    // neither can be taken for an option (a path starts with "/", an address with its scheme).
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    if (target.isEmpty() || target.startsWith(QLatin1Char('-')))
        co_return false;

    // The coroutine owns the process while it waits; a process still running when the wait
    // ends is handed over to itself (it deletes itself once it ends), so the application it
    // started is not stopped with it. Its output goes to the program's own console rather
    // than into a pipe nobody reads.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments({target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const bool started = co_await qCoro(process).start(QIODevice::ReadOnly, std::chrono::seconds(5));
    if (!started) {
        qDebug().noquote() << m_program + QStringLiteral(" did not start: ") + process->errorString();
        process->deleteLater();
        co_return false;
    }
    // A program that ended before the wait began has already told its result.
    bool ended = process->state() == QProcess::NotRunning;
    if (!ended)
        ended = (co_await qCoro(process, &QProcess::finished, m_wait)).has_value();
    if (!ended) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!opened)
        qDebug().noquote() << m_program
                + (process->exitStatus() == QProcess::NormalExit
                       ? QStringLiteral(" could not open the address (exit status ") + QString::number(process->exitCode()) + QLatin1Char(')')
                       : QStringLiteral(" ended abnormally"));
    process->deleteLater();
    co_return opened;
}

bool SystemUrlOpener::canOpen(const QUrl& url) const
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file")
        || scheme == QLatin1String("mailto");
}

QCoro::Task<bool> openInExternalApp(QUrl url)
{
    co_return co_await UrlOpener::instance().open(std::move(url));
}

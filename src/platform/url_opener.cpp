#include "url_opener.h"

#include "helper_process.h"

#include <QDebug>
#include <QStandardPaths>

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

    // Its output goes to the program's own console rather than into a pipe nobody reads; one
    // still running when the wait ends counts as opened (the application it started keeps it).
    QStringList arguments{target};
    const helper_process::Outcome outcome =
        co_await helper_process::run(program, std::move(arguments), QProcess::ForwardedChannels, m_wait);
    if (outcome.state == helper_process::Outcome::State::NotStarted) {
        qDebug().noquote() << m_program + QStringLiteral(" did not start: ") + outcome.errorText;
        co_return false;
    }
    if (outcome.state == helper_process::Outcome::State::StillRunning)
        co_return true;
    if (!outcome.succeeded)
        qDebug().noquote() << m_program
                + (outcome.exitStatus == QProcess::NormalExit
                       ? QStringLiteral(" could not open the address (exit status ") + QString::number(outcome.exitCode) + QLatin1Char(')')
                       : QStringLiteral(" ended abnormally"));
    co_return outcome.succeeded;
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

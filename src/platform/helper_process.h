#pragma once
// Running one of the desktop's helper programs (the opener of addresses and files, the mail
// helper) and waiting, within a bound, for its answer.
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include "signal_wait.h"

namespace helper_process {

struct Outcome {
    enum class State { NotStarted, StillRunning, Ended };
    State state = State::NotStarted;
    // Ended normally with status 0.
    bool succeeded = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = 0;
    // Why it did not start.
    QString errorText;
    // What it wrote, when its channels are read rather than forwarded.
    QByteArray output;
};

// Starts `program` (a full path) with `arguments` (each its own argument, no shell), standard
// input from the null device, and waits up to `wait` for it to end. A program still running
// then is handed over to itself: it deletes itself once it ends, so the application it started
// is not stopped with it. The coroutine owns the process while it waits; the process is not
// deleted on its own `finished` while the wait is on (the waiting coroutine would never resume).
inline QCoro::Task<Outcome> run(QString program, QStringList arguments, QProcess::ProcessChannelMode channels,
                                std::chrono::milliseconds wait)
{
    Outcome outcome;
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(channels);
    const bool started = co_await qCoro(process).start(QIODevice::ReadOnly, std::chrono::seconds(5));
    if (!started) {
        outcome.errorText = process->errorString();
        process->deleteLater();
        co_return outcome;
    }
    // A program that ended before the wait began has already told its result.
    bool ended = process->state() == QProcess::NotRunning;
    if (!ended)
        ended = co_await signal_wait::forSignal(process, &QProcess::finished, wait) || process->state() == QProcess::NotRunning;
    if (!ended) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        outcome.state = Outcome::State::StillRunning;
        co_return outcome;
    }
    outcome.state = Outcome::State::Ended;
    outcome.exitStatus = process->exitStatus();
    outcome.exitCode = process->exitCode();
    outcome.succeeded = outcome.exitStatus == QProcess::NormalExit && outcome.exitCode == 0;
    if (channels != QProcess::ForwardedChannels)
        outcome.output = process->readAll();
    process->deleteLater();
    co_return outcome;
}

} // namespace helper_process

#include "test_helpers.h"

#include "core/server_config.h"

namespace testing_support {

void runTask(QCoro::Task<void> task, int timeoutMs)
{
    struct State {
        bool done = false;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    auto loop = std::make_shared<QEventLoop>();
    [](QCoro::Task<void> t, std::shared_ptr<State> s, std::shared_ptr<QEventLoop> l) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        l->quit();
    }(std::move(task), state, loop);
    if (!state->done) {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, loop.get(), &QEventLoop::quit);
        deadline.start(timeoutMs);
        loop->exec();
    }
    if (!state->done)
        throw std::runtime_error("the task did not end in time");
    if (state->error)
        std::rethrow_exception(state->error);
}

TwoServers::TwoServers()
{
    if (!primary.listen() || !secondary.listen())
        qFatal("cannot listen on loopback");
    ServerConfig::setForTesting(primary.url(), secondary.url(QStringLiteral("kdt/new/api/")));
    ConnectivityMonitor::setInstance(&connectivity);
}

TwoServers::~TwoServers()
{
    ConnectivityMonitor::setInstance(nullptr);
    ServerConfig::resetToBuiltIn();
}

} // namespace testing_support

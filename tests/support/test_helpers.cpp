/*
 * Starts two fake servers and installs them, with a fake connectivity monitor, process-wide until
 * destruction.
 */
#include "test_helpers.h"

#include "core/server_config.h"

namespace testing_support {

TwoServers::TwoServers()
{
    if (!primary.listen() || !secondary.listen())
        qFatal("cannot listen on loopback");
    ServerConfig::setForTesting(primary.url(), secondary.url(QStringLiteral("kdt/new/api/")));
    ConnectivityMonitor::setInstance(&connectivity);
}

TwoServers::~TwoServers()
{
    // Members die after this body, so the monitor is unset while still alive.
    ConnectivityMonitor::setInstance(nullptr);
    ServerConfig::resetToBuiltIn();
}

} // namespace testing_support

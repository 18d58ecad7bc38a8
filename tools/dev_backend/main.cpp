// A stand-in back-end for trying the client by hand: two loopback servers (primary on port
// 8765, secondary on 8766), each with its own copy of the same sample data, as two servers
// kept in step would be (a registration mirrored to both is stored once on each). Not part
// of the product.
//   kelmo_dev_backend [--primary-port N] [--secondary-port N]   (0: any free port)
// It stops on SIGTERM or SIGINT as it would at the end of its event loop, so that its temporary
// data folder is removed.
#include "core/signed_in_user.h"
#include "database_routes.h"
#include "dev_data.h"
#include "hr_routes.h"
#include "support/fake_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT end the event loop: the handler writes a byte into a socket pair, whose
// other end the event loop watches (a handler may do little more than write()).
int g_signalSockets[2] = {-1, -1};

void onStopSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
    errno = savedErrno;
}

bool quitOnStopSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSockets) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        notifier->setEnabled(false);
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

// The database scripts serve a known account that is an administrator or holds db_schema_manage.
static bool mayManageSchema(const DevData& data, qint64 requester)
{
    for (const Json& user : data.users)
        if (signed_in_user::id(user) == requester)
            return signed_in_user::hasRightIgnoringCase(user, QStringLiteral("db_schema_manage"));
    return false;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The development back-end of the Kelmo client, on loopback."));
    parser.addHelpOption();
    const QCommandLineOption primaryPort(QStringLiteral("primary-port"), QStringLiteral("The primary server's port (0: any free one)."),
                                         QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption secondaryPort(QStringLiteral("secondary-port"),
                                           QStringLiteral("The secondary server's port (0: any free one)."), QStringLiteral("port"),
                                           QStringLiteral("8766"));
    parser.addOptions({primaryPort, secondaryPort});
    parser.process(app);
    bool primaryOk = false;
    bool secondaryOk = false;
    const uint primaryNumber = parser.value(primaryPort).toUInt(&primaryOk);
    const uint secondaryNumber = parser.value(secondaryPort).toUInt(&secondaryOk);
    if (!primaryOk || !secondaryOk || primaryNumber > 65535 || secondaryNumber > 65535) {
        std::fprintf(stderr, "a port is a number from 0 to 65535\n");
        return 2;
    }
    if (!quitOnStopSignals(app)) {
        std::perror("kelmo_dev_backend: setting up SIGTERM and SIGINT");
        return 1;
    }
    DevData primaryData;
    DevData secondaryData;
    FakeServer primary;
    FakeServer secondary;
    // The database tools' SQLite databases, one per server, for as long as the back-end runs.
    QTemporaryDir databaseDir;
    DevDatabase primaryDatabase(databaseDir.filePath(QStringLiteral("primary.sqlite")));
    DevDatabase secondaryDatabase(databaseDir.filePath(QStringLiteral("secondary.sqlite")));
    for (auto [server, data] : {std::pair{&primary, &primaryData}, std::pair{&secondary, &secondaryData}}) {
        seedCoreData(*data);
        seedMemberData(*data);
        seedAssetData(*data);
        registerCoreRoutes(*server, *data);
        registerRegistrationRoutes(*server, *data);
        registerMemberRoutes(*server, *data);
        registerMemberEditRoutes(*server, *data);
        registerAdminRoutes(*server, *data);
        registerAdminUserRoutes(*server, *data);
        registerOfferingRoutes(*server, *data);
        registerBranchRoutes(*server, *data);
        registerAssetRoutes(*server, *data);
        registerFeedbackRoutes(*server, *data, server == &primary);
        registerAssetReportRoutes(*server, *data);
    }
    // The HR scripts live on the primary server only.
    registerHrRoutes(primary);
    for (auto [server, database, data] : {std::tuple{&primary, &primaryDatabase, &primaryData},
                                          std::tuple{&secondary, &secondaryDatabase, &secondaryData}}) {
        database->seed();
        registerDatabaseRoutes(*server, *database, [data = data](qint64 requester) { return mayManageSchema(*data, requester); });
    }
    if (!primary.listen(quint16(primaryNumber)) || !secondary.listen(quint16(secondaryNumber))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u and 127.0.0.1:%u\n", primaryNumber, secondaryNumber);
        return 1;
    }
    std::printf("Kelmo development back-end: primary %s, secondary %s\n",
                qPrintable(primary.url()), qPrintable(secondary.url(QStringLiteral("kdt/new/api/"))));
    std::fflush(stdout);
    return app.exec();
}

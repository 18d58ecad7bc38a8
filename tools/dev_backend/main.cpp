// A stand-in back-end for trying the client by hand: two loopback servers (primary on port
// 8765, secondary on 8766), each with its own copy of the same sample data, as two servers
// kept in step would be (a registration mirrored to both is stored once on each). Not part
// of the product.
#include "core/signed_in_user.h"
#include "database_routes.h"
#include "dev_data.h"
#include "hr_routes.h"
#include "support/fake_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <tuple>
#include <cstdio>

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
    if (!primary.listen(8765) || !secondary.listen(8766)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:8765 and 127.0.0.1:8766\n");
        return 1;
    }
    std::printf("Kelmo development back-end: primary %s, secondary %s\n",
                qPrintable(primary.url()), qPrintable(secondary.url(QStringLiteral("kdt/new/api/"))));
    std::fflush(stdout);
    return app.exec();
}

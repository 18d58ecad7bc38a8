// A stand-in back-end for trying the client by hand: two loopback servers (primary on port
// 8765, secondary on 8766), each with its own copy of the same sample data, as two servers
// kept in step would be (a registration mirrored to both is stored once on each). Not part
// of the product.
#include "dev_data.h"
#include "support/fake_server.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DevData primaryData;
    DevData secondaryData;
    FakeServer primary;
    FakeServer secondary;
    for (auto [server, data] : {std::pair{&primary, &primaryData}, std::pair{&secondary, &secondaryData}}) {
        seedCoreData(*data);
        seedMemberData(*data);
        registerCoreRoutes(*server, *data);
        registerRegistrationRoutes(*server, *data);
        registerMemberRoutes(*server, *data);
        registerAdminRoutes(*server, *data);
        registerOfferingRoutes(*server, *data);
        registerFeedbackRoutes(*server, *data, server == &primary);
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

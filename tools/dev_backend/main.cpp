// A stand-in back-end for trying the client by hand: two loopback servers (primary on port
// 8765, secondary on 8766) that share one set of sample data. Not part of the product.
#include "dev_data.h"
#include "support/fake_server.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DevData data;
    seedCoreData(data);
    seedMemberData(data);

    FakeServer primary;
    FakeServer secondary;
    for (FakeServer* server : {&primary, &secondary}) {
        registerCoreRoutes(*server, data);
        registerRegistrationRoutes(*server, data);
        registerMemberRoutes(*server, data);
        registerAdminRoutes(*server, data);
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

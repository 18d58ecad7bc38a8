// A stand-in back-end for trying the client by hand: the tests' fake server with sample data.
#include "support/fake_server.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeServer server;
    if (!server.listen(8765)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:8765\n");
        return 1;
    }
    std::printf("Kelmo development back-end on %s\n", qPrintable(server.url()));
    std::fflush(stdout);
    return app.exec();
}

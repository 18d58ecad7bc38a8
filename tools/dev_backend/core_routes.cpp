#include "dev_data.h"
#include "support/fake_server.h"

void registerCoreRoutes(FakeServer&, DevData&) {}
void seedCoreData(DevData&) {}

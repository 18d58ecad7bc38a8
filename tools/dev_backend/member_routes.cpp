#include "dev_data.h"
#include "support/fake_server.h"

void registerMemberRoutes(FakeServer&, DevData&) {}
void seedMemberData(DevData&) {}

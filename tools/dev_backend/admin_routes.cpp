#include "dev_data.h"
#include "support/fake_server.h"

void registerAdminRoutes(FakeServer&, DevData&) {}

#pragma once
// The HR scripts of the development back-end (primary server only): the ten registers kept in
// memory, with their list, add, update and delete scripts, the summary and the analytics.
class FakeServer;

// `recordsPerRegister` 0 seeds a few sample records in each register; a larger number fills
// every register with that many generated records (for measuring the HR screen).
void registerHrRoutes(FakeServer& server, int recordsPerRegister = 0);

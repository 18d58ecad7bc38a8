#pragma once
// The screens the dashboard offers, each with its permission key and settings switch.
class DashboardPage;

void installDashboardEntries(DashboardPage& dashboard);

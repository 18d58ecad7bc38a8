#pragma once
// The composition root's table of screens (see screen_catalogue.cpp).
#include "core/dashboard_navigation.h"

namespace app_catalogue {

// Every entry the dashboard, the report hub and the floating sync button know, in one table.
QList<ScreenEntry> entries();
// Hands the table to core; main() does this before the first window opens.
void install();

} // namespace app_catalogue

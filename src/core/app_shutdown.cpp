/*
 * Frees the single instance and flushes output first, because _Exit runs no destructors.
 */
#include "app_shutdown.h"

#include "app_startup.h"

#include <cstdio>
#include <cstdlib>

namespace app_shutdown {

void endProgram(int code)
{
    AppStartup::releaseSingleInstance();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace app_shutdown

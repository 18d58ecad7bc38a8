#pragma once
// The program's end once its window has closed.

namespace app_shutdown {

// Gives up the one-client lock and ends the process at once with `code`. Work still running
// in other threads (a name look-up that waits for a name server that does not answer, a
// request without a reply) does not keep the program alive without its window: the offline
// queue and the store write what they must keep before their calls return.
[[noreturn]] void endProgram(int code);

} // namespace app_shutdown

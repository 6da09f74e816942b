// Ending the process on purpose without freeing what running search threads still use.
#pragma once

namespace Corvane {

// Stops and joins the search threads. Returns false when it runs on a search thread,
// which cannot wait for itself; the others are then only told to stop.
using ShutdownHook = bool (*)();

// Registered by the search when its threads exist; null removes it.
void set_shutdown_hook(ShutdownHook hook);

// Every deliberate exit goes through here: the search threads are stopped and joined
// first, so the exit-time cleanup never frees the network or the options under them.
// On a search thread the process ends at once instead, without that cleanup.
[[noreturn]] void exit_process(int status);

} // namespace Corvane

#include "platform/process_exit.h"

#include <atomic>
#include <cstdlib>

#include "platform/sync_output.h"

namespace Corvane {

namespace {
std::atomic<ShutdownHook> shutdownHook{nullptr};
} // namespace

void set_shutdown_hook(ShutdownHook hook) { shutdownHook = hook; }

void exit_process(int status) {
    const ShutdownHook hook = shutdownHook.load();
    if (!hook || hook()) std::exit(status);
    // Other threads still run: end without destructors, and without cutting a line.
    hold_output_until_exit();
    std::_Exit(status);
}

} // namespace Corvane

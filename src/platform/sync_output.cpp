/*
 * Keeps console lines whole through one mutex: a SyncOutput holds it for life, and its lock member
 * lets go only after the destructor body has flushed.
 */
#include "platform/sync_output.h"

namespace Corvane {

std::mutex& output_mutex() {
    static std::mutex m;
    return m;
}

SyncOutput::SyncOutput() : lock(output_mutex()) {}

SyncOutput::~SyncOutput() { std::cout << '\n' << std::flush; }

void sync_println(std::string_view text) { SyncOutput() << text; }

void hold_output_until_exit() {
    output_mutex().lock();
    std::cout.flush();
}

} // namespace Corvane

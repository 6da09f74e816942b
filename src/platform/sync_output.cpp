#include "platform/sync_output.h"

#include <iostream>
#include <mutex>

namespace Corvane {

namespace {
std::mutex& output_mutex() {
    static std::mutex m;
    return m;
}
} // namespace

void sync_println(std::string_view text) {
    std::lock_guard<std::mutex> lock(output_mutex());
    std::cout << text << '\n' << std::flush;
}

} // namespace Corvane

/*
 * Truncates the steady clock to whole milliseconds: 1999999 ns counts as 1.
 */
#include "platform/clock.h"

#include <chrono>

namespace Corvane {

TimePoint now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return TimePoint(ns.count() / 1000000);
}

} // namespace Corvane

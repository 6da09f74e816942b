// The clock in the browser. Each worker has its own performance clock, and the one that
// emscripten corrects for the worker's start can stand a millisecond behind another
// thread's: a search thread would then see its search start in the future. The page's
// shared timeline (time origin plus elapsed time) is one clock for all workers, and the
// shared latest reading keeps it from ever going back between threads.
#include "platform/clock.h"

#include <emscripten.h>

#include <atomic>

// clang-format off
EM_JS(double, corvane_shared_time_ms, (), {
    return performance.timeOrigin + performance.now();
});
// clang-format on

namespace Corvane {

TimePoint now() {
    static std::atomic<TimePoint> latest{0};
    const TimePoint t = TimePoint(corvane_shared_time_ms());
    TimePoint seen    = latest.load(std::memory_order_relaxed);
    while (t > seen && !latest.compare_exchange_weak(seen, t, std::memory_order_relaxed)) {
    }
    return t > seen ? t : seen;
}

} // namespace Corvane

// The millisecond clock for search start times, time checks and the benchmark.
#pragma once

#include <cstdint>

namespace Corvane {

using TimePoint = std::int64_t;

// Milliseconds of a monotonic clock; only differences are meaningful.
TimePoint now();

} // namespace Corvane

// Counters for ad-hoc measurements while developing: nothing in the engine
// increments them, so normally nothing is printed.
#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

void debug_hit(bool condition);
// Counts only when "when" holds.
void debug_hit(bool when, bool condition);
void debug_mean(std::int64_t value);

// The report lines, each ending in a newline; empty while the counters are zero.
std::string debug_report();
// Writes the report to standard error.
void debug_print();

} // namespace Corvane

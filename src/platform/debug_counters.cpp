/*
 * Collects hit and mean statistics in process-wide atomic counters, which several threads can
 * update without a lock, and formats them on request.
 */
#include "platform/debug_counters.h"

#include <atomic>
#include <iostream>

namespace Corvane {

namespace {
std::atomic<std::int64_t> hitsTotal{0}, hitsTrue{0}, meanCount{0}, meanSum{0};
} // namespace

void debug_hit(bool condition) {
    ++hitsTotal;
    if (condition) ++hitsTrue;
}

void debug_hit(bool when, bool condition) {
    if (when) debug_hit(condition);
}

void debug_mean(std::int64_t value) {
    ++meanCount;
    meanSum += value;
}

std::string debug_report() {
    std::string out;
    // Each counter is read once, so the total tested against zero is also the divisor. Integer
    // division drops the fraction: 2 hits of 3 print 66.
    std::int64_t total = hitsTotal, hits = hitsTrue, count = meanCount, sum = meanSum;
    if (total)
        out += "Total " + std::to_string(total) + " Hits " + std::to_string(hits) +
               " hit rate (%) " + std::to_string(100 * hits / total) + "\n";
    if (count)
        out += "Total " + std::to_string(count) + " Mean " +
               std::to_string(double(sum) / double(count)) + "\n";
    return out;
}

void debug_print() { std::cerr << debug_report() << std::flush; }

} // namespace Corvane

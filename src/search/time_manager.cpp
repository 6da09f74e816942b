#include "search/time_manager.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/clock.h"
#include "search/thread.h"

namespace Corvane {

SearchLimits searchLimits;
TimeManager timeManager;

namespace {

// Clock values come straight from the controller; absurd ones must not overflow.
std::int64_t saturate(__int128 v) {
    constexpr std::int64_t Max = INT64_MAX, Min = INT64_MIN;
    return v > Max ? Max : v < Min ? Min : std::int64_t(v);
}

} // namespace

void TimeManager::init(SearchLimits& limits, Color us, int gamePly, const TimeSettings& settings) {
    const std::int64_t moveOverhead = settings.moveOverhead;
    const std::int64_t slowMover    = settings.slowMover;
    const std::int64_t nodesPerMs   = settings.nodesTime;

    // From here on a "millisecond" is nodesPerMs nodes, and the budget of the
    // whole game is spent node by node.
    if (nodesPerMs) {
        if (nodeBudget == 0) nodeBudget = saturate(__int128(nodesPerMs) * limits.time[us]);
        limits.time[us]   = nodeBudget;
        limits.inc[us]    = saturate(__int128(limits.inc[us]) * nodesPerMs);
        limits.movetime   = saturate(__int128(limits.movetime) * nodesPerMs);
        limits.nodesPerMs = nodesPerMs;
    }

    startTime = limits.startTime;

    // A negative count means nothing sensible; it is taken as none given.
    const std::int32_t movesToGo = std::max(limits.movesToGo, 0);
    const std::int64_t mtg       = movesToGo && movesToGo <= 50 ? std::int64_t(movesToGo) : 50;

    std::int64_t timeLeft =
        saturate(__int128(limits.time[us]) + __int128(limits.inc[us]) * (mtg - 1) -
                 moveOverhead * (2 + mtg));
    if (timeLeft <= 0) timeLeft = 1;
    timeLeft = saturate(__int128(slowMover) * timeLeft / 100);

    const double ply  = gamePly;
    const double left = double(timeLeft);
    // With nothing left the clock share is not finite and the ply formula
    // decides (also for a negative clock, whose share would be minus infinity).
    auto share = [&](double fraction) {
        return timeLeft ? fraction * double(limits.time[us]) / left : HUGE_VAL;
    };
    double optScale, maxScale;
    if (movesToGo == 0) {
        optScale = std::min(0.0084 + std::pow(ply + 3.0, 0.5) * 0.0042, share(0.2));
        maxScale = std::min(7.0, 4.0 + ply / 12.0);
    } else {
        optScale = std::min((0.8 + ply / 128.0) / double(mtg), share(0.8));
        maxScale = std::min(6.3, 1.5 + 0.11 * double(mtg));
    }

    targetTime = std::int64_t(optScale * left);
    limitTime  = std::int64_t(std::min(0.8 * double(limits.time[us]) - double(moveOverhead),
                                       maxScale * double(targetTime)));

    if (settings.ponder) targetTime += targetTime / 4;
}

void TimeManager::update_node_budget(std::int64_t increment, std::uint64_t searched) {
    nodeBudget = saturate(__int128(nodeBudget) + increment - __int128(searched));
}

std::int64_t TimeManager::elapsed() const {
    return searchLimits.nodesPerMs ? std::int64_t(threadPool.total_nodes()) : now() - startTime;
}

} // namespace Corvane

// Search limits from "go" and the time budgets derived from them.
#pragma once

#include <cstdint>
#include <vector>

#include "board/types.h"

namespace Corvane {

struct SearchLimits {
    bool uses_clock() const { return time[White] || time[Black]; }

    std::vector<Move> searchMoves;
    std::int64_t time[ColorCount] = {};
    std::int64_t inc[ColorCount]  = {};
    std::int64_t nodesPerMs       = 0;
    std::int64_t movetime         = 0;
    std::int64_t startTime        = 0;
    std::int32_t movesToGo        = 0;
    std::int32_t depth            = 0;
    std::int32_t mate             = 0;
    std::int32_t perft            = 0;
    std::int32_t infinite         = 0;
    std::int64_t nodes            = 0;
};

// The limits of the running search.
extern SearchLimits searchLimits;

// The options that shape the budgets, read once per search; the defaults are the options'.
struct TimeSettings {
    std::int64_t moveOverhead = 10;
    std::int64_t slowMover    = 100;
    std::int64_t nodesTime    = 0;
    bool ponder               = false;
};

class TimeManager {
public:
    // May turn the limits into node units (nodes-as-time mode).
    void init(SearchLimits& limits, Color us, int gamePly, const TimeSettings& settings = {});

    std::int64_t optimum() const { return targetTime; }
    std::int64_t maximum() const { return limitTime; }
    // Milliseconds since "go", or searched nodes in nodes-as-time mode.
    std::int64_t elapsed() const;

    // After a search in nodes-as-time mode: the increment comes in, the searched nodes go.
    void update_node_budget(std::int64_t increment, std::uint64_t searched);

    // Carried across the moves of a game in nodes-as-time mode.
    std::int64_t nodeBudget = 0;

private:
    std::int64_t startTime  = 0;
    std::int64_t targetTime = 0;
    std::int64_t limitTime  = 0;
};

extern TimeManager timeManager;

} // namespace Corvane

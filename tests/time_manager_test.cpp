/*
 * Checks how a clock, an increment, the moves to go and the ply become the two budgets of a move:
 * optimum, the target, and maximum, the hard limit. The tests fill a SearchLimits and a
 * TimeSettings, pass both to init and read the budgets back. With nodesTime set, init also
 * rewrites the limits in nodes and the manager carries a node budget from move to move. The last
 * two tests go through the global options, thread pool and limits, and reset them at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "search/thread.h"
#include "search/time_manager.h"
#include "uci/options.h"
#include "uci/search_settings.h"

using namespace Corvane;

namespace {

// One row of the table: the inputs in milliseconds and plies, then the two budgets expected from
// them. The text in what names the row when it fails.
struct Budget {
    const char* what;
    Color us;
    std::int64_t time, inc;
    int movesToGo, ply;
    bool ponder;
    std::int64_t optimum, maximum;
};

TEST(TimeManager, BudgetsFollowTheClock) {
    // With the default overhead of 10 ms, sudden death plans 60000 - 10 * 52 = 59480 ms; times
    // 0.0084 + sqrt(3) * 0.0042 that is 932, and four times 932 gives the maximum, 3728. Ponder
    // raises only the optimum by a quarter, to 1165. With one move to go the cap decides: 0.8 *
    // 10000 - 10 = 7990. A negative clock passes through the same caps: 0.2 * -500 = -100 and 0.8
    // * -500 - 10 = -410.
    const Budget cases[] = {
        {"sudden death", White, 60000, 0, 0, 0, false, 932, 3728},
        {"one move to go", White, 10000, 0, 1, 40, false, 8000, 7990},
        {"ponder stretches the optimum only", White, 60000, 0, 0, 0, true, 1165, 3728},
        {"black reads its own clock", Black, 60000, 0, 0, 0, false, 932, 3728},
        // Far-off controls are planned like 50 moves to go.
        {"80 to go", White, 60000, 0, 80, 0, false, 951, 5991},
        {"50 to go", White, 60000, 0, 50, 0, false, 951, 5991},
        // Nothing left: timeLeft becomes 1 and the budgets collapse.
        {"no time", White, 100, 0, 0, 0, false, 0, 0},
        {"negative time", White, -500, 0, 0, 0, false, -100, -410},
    };
    for (const Budget& c : cases) {
        SearchLimits limits;
        // Only the mover's clock is set, so reading the other side's would give a different
        // budget.
        limits.time[c.us] = c.time;
        limits.inc[c.us]  = c.inc;
        limits.movesToGo  = c.movesToGo;
        TimeSettings settings;
        settings.ponder = c.ponder;
        TimeManager tm;
        tm.init(limits, c.us, c.ply, settings);
        EXPECT_EQ(tm.optimum(), c.optimum) << c.what;
        EXPECT_EQ(tm.maximum(), c.maximum) << c.what;
    }
}

// With a large increment the planned time counts 49 future increments, far more than the
// clock holds; only the caps keep a move from spending the clock. Fast games live there.
TEST(TimeManager, IncrementsNeverBuyMoreThanTheClockCaps) {
    for (std::int64_t overhead : {10, 100})
        for (std::int64_t inc : {10, 20, 100, 1000})
            for (std::int64_t time : {20, 50, 100, 250, 1000, 2000, 10000})
                for (int ply : {0, 40, 120, 400})
                    for (bool ponder : {false, true}) {
                        // Fresh limits and a fresh manager for each combination, since init may
                        // write to both. The bounds below can be negative: a clock of 20 with an
                        // overhead of 100 allows a maximum of at most 16 - 100 = -84.
                        SearchLimits limits;
                        limits.time[Black] = time;
                        limits.inc[Black]  = inc;
                        TimeSettings settings;
                        settings.moveOverhead = overhead;
                        settings.ponder       = ponder;
                        TimeManager tm;
                        tm.init(limits, Black, ply, settings);
                        const std::string what = std::to_string(time) + "+" + std::to_string(inc) +
                                                 " ply " + std::to_string(ply) + " overhead " +
                                                 std::to_string(overhead) +
                                                 (ponder ? " ponder" : "");
                        // The hard limit leaves a fifth of the clock and the overhead.
                        EXPECT_LE(tm.maximum(), 0.8 * double(time) - double(overhead)) << what;
                        // The target is at most a fifth of it (a quarter with Ponder).
                        EXPECT_LE(tm.optimum(), (ponder ? 0.25 : 0.2) * double(time)) << what;
                    }
}

// A clock of 100 ms does not cover the reserve of 520 ms, so planning starts from the minimum of
// 1, and half of that leaves a budget of zero. This must come out as zero, not as a huge or
// undefined value.
TEST(TimeManager, SlowMoverBelowOneHundredCanLeaveNothing) {
    SearchLimits limits;
    limits.time[White] = 100;
    TimeSettings settings;
    settings.slowMover = 50;
    TimeManager tm;
    tm.init(limits, White, 0, settings);
    EXPECT_EQ(tm.optimum(), 0);
    EXPECT_EQ(tm.maximum(), 0);
}

TEST(TimeManager, AbsurdClockValuesDoNotOverflow) {
    SearchLimits limits;
    limits.time[White] = INT64_MAX;
    limits.inc[White]  = INT64_MAX;
    TimeSettings settings;
    // Converting to nodes multiplies the clock by 10000, which has to stop at INT64_MAX; a wrapped
    // product would show as a changed limit or a budget that is not positive.
    settings.nodesTime = 10000;
    TimeManager tm;
    tm.init(limits, White, 0, settings);
    EXPECT_EQ(limits.time[White], INT64_MAX);
    EXPECT_GT(tm.optimum(), 0);
    EXPECT_GT(tm.maximum(), 0);
}

TEST(TimeManager, TheNodeBudgetSaturates) {
    TimeManager tm;
    tm.nodeBudget = INT64_MAX - 5;
    // The first argument is added and the second, the nodes searched, is taken away, as in 1000 +
    // 20 - 300 = 720 below. The first two calls pass either end of the range and must stop there.
    tm.update_node_budget(INT64_MAX, 3);
    EXPECT_EQ(tm.nodeBudget, INT64_MAX);
    tm.nodeBudget = INT64_MIN + 5;
    // UINT64_MAX does not fit a signed 64-bit integer: converted carelessly it becomes -1, and the
    // budget would grow by one instead of dropping to the minimum.
    tm.update_node_budget(0, UINT64_MAX);
    EXPECT_EQ(tm.nodeBudget, INT64_MIN);
    tm.nodeBudget = 1000;
    tm.update_node_budget(20, 300);
    EXPECT_EQ(tm.nodeBudget, 720);
}

TEST(TimeManager, ANegativeMovesToGoCountsAsNoneGiven) {
    TimeSettings settings;
    TimeManager given, none;
    // The smallest 32-bit value is included because its negation does not fit the type.
    for (int movesToGo : {-5, -1, std::numeric_limits<std::int32_t>::min()}) {
        SearchLimits limits, plain;
        limits.time[White] = plain.time[White] = 60000;
        limits.movesToGo                       = movesToGo;
        given.init(limits, White, 20, settings);
        none.init(plain, White, 20, settings);
        EXPECT_EQ(given.optimum(), none.optimum()) << movesToGo;
        EXPECT_EQ(given.maximum(), none.maximum()) << movesToGo;
        EXPECT_GT(given.optimum(), 0) << movesToGo;
    }
}

TEST(TimeManager, NodesStandInForMillisecondsAcrossAGame) {
    TimeSettings settings;
    settings.nodesTime = 1000;
    TimeManager tm;

    SearchLimits first;
    first.time[White] = 5000;
    first.inc[White]  = 20;
    tm.init(first, White, 0, settings);
    // 5000 ms at 1000 nodes each; the first init of a game fills the budget, and the limits are
    // rewritten in nodes to match.
    EXPECT_EQ(tm.nodeBudget, 5000000);
    EXPECT_EQ(first.time[White], 5000000);
    EXPECT_EQ(first.inc[White], 20000);
    EXPECT_EQ(first.nodesPerMs, 1000);
    EXPECT_EQ(first.movetime, 0); // none stays none

    // A fixed time per move is that many milliseconds' worth of nodes, saturating.
    SearchLimits fixed;
    fixed.movetime = 1000;
    tm.init(fixed, White, 0, settings);
    EXPECT_EQ(fixed.movetime, 1000000);
    // A tenth of the range times 1000 no longer fits, so the result stays at the largest value.
    fixed.movetime = std::numeric_limits<std::int64_t>::max() / 10;
    tm.init(fixed, White, 0, settings);
    EXPECT_EQ(fixed.movetime, std::numeric_limits<std::int64_t>::max());
    // Restores the first move's budget, so the steps below do not depend on the fixed-time calls
    // in between.
    tm.nodeBudget = 5000000;

    // What the main thread does after a search of 300000 nodes without increment.
    tm.nodeBudget += 0 - 300000;
    EXPECT_EQ(tm.nodeBudget, 4700000);

    // Later moves take the carried budget, not the clock.
    SearchLimits second;
    // Converted afresh, this clock would give 4000000 nodes; the 4700000 carried over must win.
    second.time[White] = 4000;
    tm.init(second, White, 2, settings);
    EXPECT_EQ(second.time[White], 4700000);
}

TEST(TimeManager, SettingsComeFromTheOptions) {
    // The options are global, so the test starts from the defaults and returns to them at the end.
    init_options();
    ASSERT_TRUE(option("Ponder").assign("true"));
    SearchLimits limits;
    limits.time[White] = 60000;
    TimeManager tm;
    tm.init(limits, White, 0, time_settings_from_options());
    EXPECT_EQ(tm.optimum(), 1165);

    ASSERT_TRUE(option("Move Overhead").assign("100"));
    ASSERT_TRUE(option("Slow Mover").assign("50"));
    // Ponder has to go off again, or the optimum would be a quarter above the 429 expected below.
    ASSERT_TRUE(option("Ponder").assign("false"));
    tm.init(limits, White, 0, time_settings_from_options());
    // timeLeft = (60000 - 100 * 52) * 50 / 100 = 27400.
    EXPECT_EQ(tm.optimum(), std::int64_t((0.0084 + std::sqrt(3.0) * 0.0042) * 27400));
    init_options();
}

TEST(TimeManager, NodesAsTimeCountsTheNodesOfAllThreads) {
    init_options();
    threadPool.resize_pool(3);
    // A nonzero nodesPerMs makes elapsed() count nodes instead of milliseconds: 5 + 0 + 7000 =
    // 7005, with the middle thread left at zero.
    searchLimits.nodesPerMs = 1000;
    threadPool[0]->nodes    = 5;
    threadPool[2]->nodes    = 7000;
    EXPECT_EQ(timeManager.elapsed(), 7005);
    searchLimits.nodesPerMs = 0;
    threadPool.resize_pool(0);
}

} // namespace

/*
 * Checks the numeric tables and formulas that steer the search, the weakened move choice, and the
 * info lines built from a root move list. The formula tests call free functions directly and need
 * no thread pool. The info line tests set up options, pool and clock, fill the main thread's root
 * moves by hand and compare the text without running a search. Options reach that text through the
 * searchOptions copy, which has to be taken again after each change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "board/move_text.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/root_move.h"
#include "platform/clock.h"
#include "search/search.h"
#include "search/search_options.h"
#include "search/skill.h"
#include "search/thread.h"
#include "uci/info_lines.h"
#include "uci/notation.h"
#include "uci/options.h"
#include "uci/search_settings.h"
#include "uci/thread_setup.h"

using namespace Corvane;

// For one thread the entries follow int(21.3 * log(i + 0.25 * log(i))): index 10 gives 21.3 *
// log(10.576) = 50.2, cut to 50.
TEST(Reductions, TableFollowsTheThreadCount) {
    init_reductions(1);
    const int expected[] = {0, 0, 16, 25, 31, 35, 39, 42, 45, 48, 50, 52};
    for (int i = 0; i <= 11; ++i) EXPECT_EQ(ReductionTable[i], expected[i]) << i;
    EXPECT_EQ(ReductionTable[64], 88);
    EXPECT_EQ(reduction(false, 10, 10), 3);
    EXPECT_EQ(reduction(true, 10, 10), 2);
    EXPECT_EQ(reduction(false, 1, 30), 0);

    // More threads reduce more, and a rebuild for one thread restores the table.
    init_reductions(8);
    // Eight threads raise the factor from 21.3 to about 25.46, so entry 10 becomes 60.
    EXPECT_EQ(ReductionTable[10],
              int((21.3 + 2 * std::log(8.0)) * std::log(10 + 0.25 * std::log(10.0))));
    EXPECT_GT(ReductionTable[10], 50);
    // The table is global, so the rebuild also keeps the eight-thread values away from later
    // tests.
    init_reductions(1);
    EXPECT_EQ(ReductionTable[10], 50);
}

// The numbers fit 3 + n * n for the improving case, 4 at 1 and 28 at 5, and half of that rounded
// down otherwise.
TEST(LateMoveLimit, ImprovingDoublesTheLimit) {
    EXPECT_EQ(late_move_limit(false, 1), 2);
    EXPECT_EQ(late_move_limit(true, 1), 4);
    EXPECT_EQ(late_move_limit(false, 5), 14);
    EXPECT_EQ(late_move_limit(true, 5), 28);
}

// The fraction of the level, times 1024, is the number of ten-bit random values that round up. For
// 0.00963 that is about 9.86, so 0 to 9 round up and 10 does not.
TEST(Skill, EloMapsToAFractionalLevelRoundedAtRandom) {
    const double low = skill_level_for_elo(1350);
    EXPECT_NEAR(low, 0.00963, 0.00002);
    EXPECT_EQ(round_skill_level(low, 0), 1);
    EXPECT_EQ(round_skill_level(low, 9), 1);
    EXPECT_EQ(round_skill_level(low, 10), 0);
    EXPECT_EQ(round_skill_level(low, 1023 + 1024 * 5), 0); // only the low ten bits count

    const double high = skill_level_for_elo(2850);
    EXPECT_NEAR(high, 18.457, 0.001);
    // The fraction 0.457 times 1024 is just under 468, which puts the border between 467 and 468.
    EXPECT_EQ(round_skill_level(high, 467), 19);
    EXPECT_EQ(round_skill_level(high, 468), 18);
    // A whole level has no fraction to round up, so even the smallest random value leaves it at
    // 20.
    EXPECT_EQ(round_skill_level(20.0, 0), 20);
}

TEST(Skill, StrongLevelKeepsAFarBetterMove) {
    std::vector<RootMoveInfo> moves;
    for (Move m : {encode_move(SqE2, SqE4), encode_move(SqD2, SqD4), encode_move(SqG1, SqF3),
                   encode_move(SqA2, SqA3)})
        moves.emplace_back(m);
    // Scores run from best to worst, and the first move leads the second by 1800.
    const Value scores[] = {900, -900, -950, -1000};
    for (std::size_t i = 0; i < moves.size(); ++i) moves[i].score = scores[i];

    SkillLevel skill;
    skill.level = 19;
    EXPECT_TRUE(skill.enabled());
    // The choice has a random part, so one run would prove little.
    for (int run = 0; run < 20; ++run)
        EXPECT_EQ(skill.choose_weaker_move(moves, 4), encode_move(SqE2, SqE4));
    EXPECT_EQ(skill.best, encode_move(SqE2, SqE4));

    // Level 0 sometimes, but not always, gives a far better move away over many tries.
    skill.level = 0;
    // The lead shrinks to 10, small enough for level 0 to pick another move. The loop ends at the
    // first weaker choice.
    for (std::size_t i = 0; i < moves.size(); ++i) moves[i].score = i == 0 ? 10 : 0;
    bool weaker = false;
    for (int run = 0; run < 200 && !weaker; ++run)
        weaker = skill.choose_weaker_move(moves, 4) != encode_move(SqE2, SqE4);
    EXPECT_TRUE(weaker);
}

namespace {

// Builds the state the info lines read: options, one thread, limits, a started clock and the
// options copy. The copy comes last so that it sees the assigned values.
class InfoLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_options();
        init_board_tables();
        attach_search_options();
        option("Hash").assign("1");
        threadPool.resize_pool(1);
        searchLimits           = SearchLimits{};
        searchLimits.startTime = now();
        timeManager.init(searchLimits, White, 0);
        searchOptions = search_options_from_table();
    }
    void TearDown() override { threadPool.resize_pool(0); }

    // Sets an option and takes the copy a starting search would take.
    static void set(const char* name, const char* value) {
        // Assigning alone changes only the option table; the lines are built from the copy.
        option(name).assign(value);
        searchOptions = search_options_from_table();
    }

    // The main thread's root with the given moves and scores (-InfiniteValue: not searched).
    Position& root(const std::string& fen, std::vector<std::pair<std::string, Value>> moves) {
        MainThread* th = threadPool.main();
        // The position comes first because the move texts are parsed against it.
        th->rootPosition.set_from_fen(fen, false, &th->rootRecord, th, &th->nodes);
        th->rootMoveList.clear();
        for (auto& [text, score] : moves) {
            th->rootMoveList.emplace_back(text_to_move(th->rootPosition, text));
            th->rootMoveList.back().score     = score;
            // The previous iteration's score, reported for moves without a new one. Internal 20
            // prints as cp 9, just as 208 prints as 100 and 50 as 24.
            th->rootMoveList.back().lastScore = 20;
        }
        // Marks the first variation as the one being searched, the one that can carry a bound.
        th->currentLine = 0;
        return th->rootPosition;
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream is(text);
        for (std::string l; std::getline(is, l);) out.push_back(l);
        return out;
    }
};

} // namespace

TEST_F(InfoLinesTest, OneLinePerSearchedVariationUpToMultiPv) {
    set("MultiPV", "3");
    Position& pos = root("k7/8/8/8/8/8/8/K7 w - - 0 1",
                         {{"a1b2", 208}, {"a1a2", -InfiniteValue}, {"a1b1", -InfiniteValue}});
    // At depth 1 variations without a score are left out.
    auto first = lines(pv_lines(pos, 1, -InfiniteValue, InfiniteValue));
    ASSERT_EQ(first.size(), 1u);
    // rfind with position 0 can match only at the start, so it tests for a prefix.
    EXPECT_EQ(first[0].rfind("info depth 1 seldepth 0 multipv 1 score cp 100 nodes ", 0), 0u)
        << first[0];
    EXPECT_EQ(first[0].find("hashfull"), std::string::npos);
    EXPECT_NE(first[0].find(" tbhits 0 time "), std::string::npos);
    EXPECT_EQ(first[0].substr(first[0].size() - 8), " pv a1b2");

    // Later, unsearched variations report the previous iteration at one ply less.
    auto later = lines(pv_lines(pos, 7, -InfiniteValue, InfiniteValue));
    ASSERT_EQ(later.size(), 3u);
    // The score is lastScore, 20 printed as cp 9, and the depth is 7 - 1.
    EXPECT_EQ(later[1].rfind("info depth 6 seldepth 0 multipv 2 score cp 9 ", 0), 0u) << later[1];
    EXPECT_EQ(later[2].rfind("info depth 6 seldepth 0 multipv 3 ", 0), 0u) << later[2];
    set("MultiPV", "1");
}

TEST_F(InfoLinesTest, BoundsMarkTheVariationBeingSearched) {
    Position& pos = root("k7/8/8/8/8/8/8/K7 w - - 0 1", {{"a1b2", 50}});
    // The score of 50 equals beta here, so it is only a lower bound. In the next call it equals
    // alpha and becomes an upper bound, and between 10 and 90 it is exact.
    EXPECT_NE(pv_lines(pos, 5, 10, 50).find("cp 24 lowerbound nodes"), std::string::npos);
    EXPECT_NE(pv_lines(pos, 5, 50, 90).find("cp 24 upperbound nodes"), std::string::npos);
    std::string inside = pv_lines(pos, 5, 10, 90);
    EXPECT_EQ(inside.find("bound"), std::string::npos) << inside;

    set("UCI_ShowWDL", "true");
    EXPECT_NE(pv_lines(pos, 5, 10, 90).find(" score cp 24" + wdl_text(50, 0) + " nodes"),
              std::string::npos);
    set("UCI_ShowWDL", "false");
}

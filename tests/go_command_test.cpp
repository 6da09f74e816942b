#include <gtest/gtest.h>

#include <sstream>

#include "board/move_text.h"
#include "board/position.h"
#include "platform/clock.h"
#include "uci/go_command.h"

using namespace Corvane;

namespace {

struct GoCase {
    const char* line;
    std::int64_t wtime, btime, winc, binc;
    int movesToGo, depth;
    std::int64_t nodes, movetime;
    int mate, perft, infinite;
    bool ponder;
};

TEST(GoCommand, TokensFillTheirLimits) {
    init_board_tables();
    PositionState st;
    Position pos;
    pos.set_from_fen(Position::StartFen, false, &st);

    const GoCase cases[] = {
        {"wtime 60000 btime 50000 winc 100 binc 200 movestogo 30", 60000, 50000, 100, 200, 30, 0, 0,
         0, 0, 0, 0, false},
        {"depth 7 nodes 12345678901 movetime 500", 0, 0, 0, 0, 0, 7, 12345678901, 500, 0, 0, 0,
         false},
        {"mate 3 perft 4", 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0, false},
        {"ponder infinite", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, true},
        {"frobnicate depth 9 wtime -20", -20, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, false},
        // A malformed number zeroes its field and ends the line.
        {"wtime 1000 btime abc winc 5", 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"depth 99999999999 infinite", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"movetime", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const GoCase& c : cases) {
        std::istringstream args(c.line);
        SearchLimits limits;
        limits.depth            = 55; // must not survive
        const std::int64_t then = now();
        const bool ponder       = UCI::parse_go(args, pos, limits);
        EXPECT_GE(limits.startTime, then) << c.line;
        EXPECT_LE(limits.startTime, now()) << c.line;
        EXPECT_EQ(limits.time[White], c.wtime) << c.line;
        EXPECT_EQ(limits.time[Black], c.btime) << c.line;
        EXPECT_EQ(limits.inc[White], c.winc) << c.line;
        EXPECT_EQ(limits.inc[Black], c.binc) << c.line;
        EXPECT_EQ(limits.movesToGo, c.movesToGo) << c.line;
        EXPECT_EQ(limits.depth, c.depth) << c.line;
        EXPECT_EQ(limits.nodes, c.nodes) << c.line;
        EXPECT_EQ(limits.movetime, c.movetime) << c.line;
        EXPECT_EQ(limits.mate, c.mate) << c.line;
        EXPECT_EQ(limits.perft, c.perft) << c.line;
        EXPECT_EQ(limits.infinite, c.infinite) << c.line;
        EXPECT_EQ(limits.nodesPerMs, 0) << c.line;
        EXPECT_EQ(ponder, c.ponder) << c.line;
        EXPECT_TRUE(limits.searchMoves.empty()) << c.line;
    }
}

TEST(GoCommand, SearchmovesTakesTheRestOfTheLine) {
    init_board_tables();
    PositionState st;
    Position pos;
    pos.set_from_fen(Position::StartFen, false, &st);

    std::istringstream args("wtime 10 searchmoves e2e4 depth 5 g1f3");
    SearchLimits limits;
    UCI::parse_go(args, pos, limits);
    const std::vector<Move> expected = {text_to_move(pos, "e2e4"), NoMove, NoMove,
                                        text_to_move(pos, "g1f3")};
    EXPECT_NE(expected[0], NoMove);
    EXPECT_EQ(limits.searchMoves, expected);
    EXPECT_EQ(limits.depth, 0);
    EXPECT_EQ(limits.time[White], 10);
}

} // namespace

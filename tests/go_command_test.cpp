/*
 * Feeds the words after "go" to UCI::parse_go and checks the search limits, the ponder flag and
 * the notes it gives back. Each test sets up the start position first, since searchmoves text is
 * turned into moves on a real board. One table covers accepted values and silent clamps, a second
 * the refusals and reported clamps, and a last test the searchmoves list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "board/move_text.h"
#include "board/position.h"
#include "platform/clock.h"
#include "uci/go_command.h"

using namespace Corvane;

namespace {

// One command line and the limits it must give. The expected values are those after clamping, and
// 0 or false stands for a limit the line does not set.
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

    // Clamping works at both ends: wtime -20 becomes 1 but winc -5 becomes 0, while depth
    // 99999999999 becomes 245 and mate 500 becomes 123. An unknown word such as frobnicate is
    // skipped and the rest still read, and a leading plus sign is accepted.
    const GoCase cases[] = {
        {"wtime 60000 btime 50000 winc 100 binc 200 movestogo 30", 60000, 50000, 100, 200, 30, 0, 0,
         0, 0, 0, 0, false},
        {"depth 7 nodes 12345678901 movetime 500", 0, 0, 0, 0, 0, 7, 12345678901, 500, 0, 0, 0,
         false},
        {"mate 3 perft 4", 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0, false},
        {"ponder infinite", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, true},
        // Clock values below their range are clamped without a word: a clock that has run
        // out is still a clock, a negative increment or moves-to-go is none.
        {"frobnicate depth 9 wtime -20", 1, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, false},
        {"wtime 0 btime 0 winc -5 binc 100 movestogo -3 movetime -1", 1, 1, 0, 100, 0, 0, 0, 1, 0,
         0, 0, false},
        // Past the maximum (or past 64 bits) a value is clamped to it.
        {"depth 99999999999 infinite", 0, 0, 0, 0, 0, 245, 0, 0, 0, 0, 1, false},
        {"wtime 99999999999999999999 btime 100 depth 3", INT64_MAX, 100, 0, 0, 0, 3, 0, 0, 0, 0, 0,
         false},
        {"nodes 18446744073709551616 mate 500 movestogo +40", 0, 0, 0, 0, 40, 0, INT64_MAX, 0, 123,
         0, 0, false},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const GoCase& c : cases) {
        std::istringstream args(c.line);
        SearchLimits limits;
        // The lines without a depth, the empty one included, expect 0 here, so parse_go has to
        // reset the limits it is given rather than add to them.
        limits.depth            = 55; // must not survive
        // Taken before the call, so that the start time can be bracketed between two clock
        // readings. Both bounds are inclusive because all three readings may be equal.
        const std::int64_t then = now();
        UCI::GoNotes notes;
        const bool ponder = UCI::parse_go(args, pos, limits, &notes);
        // Clamped values and unknown words are not refusals, so this holds for the whole table.
        EXPECT_EQ(notes.refusal, "") << c.line;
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
        // No word in these lines sets this field, so it must come out as 0.
        EXPECT_EQ(limits.nodesPerMs, 0) << c.line;
        EXPECT_EQ(ponder, c.ponder) << c.line;
        EXPECT_TRUE(limits.searchMoves.empty()) << c.line;
    }
}

// A value that is no number, or a count that asks for nothing, refuses the whole command
// (the values after it included); a clamp is said in its own line and the command runs.
TEST(GoCommand, MalformedAndImpossibleValuesAreNamed) {
    init_board_tables();
    PositionState st;
    Position pos;
    pos.set_from_fen(Position::StartFen, false, &st);

    // The two ends of a range differ: depth 0 is refused, while depth 300 runs as 245. Perft is
    // strict at both ends, so 1500 is refused instead of being cut to 245. A number must be whole,
    // so 1.5 is not read as 1. In "mate -1 depth x" the first bad value is the one named.
    const struct {
        const char* line;
        const char* refusal;
        std::vector<std::string> clamped;
        // Set as soon as the line asks for perft, even when its number is missing or refused.
        bool perft;
    } cases[] = {
        {"depth abc", "Refused go: depth abc is not a number", {}, false},
        {"wtime 1000 btime abc winc 5", "Refused go: btime abc is not a number", {}, false},
        {"depth 5 movetime", "Refused go: movetime needs a number", {}, false},
        {"depth 1.5", "Refused go: depth 1.5 is not a number", {}, false},
        {"nodes -", "Refused go: nodes - is not a number", {}, false},
        {"depth -1", "Refused go: depth -1 is not from 1 to 245", {}, false},
        {"depth 0", "Refused go: depth 0 is not from 1 to 245", {}, false},
        {"nodes -1", "Refused go: nodes -1 is not from 1 to 9223372036854775807", {}, false},
        {"mate -1 depth x", "Refused go: mate -1 is not from 1 to 123", {}, false},
        {"perft 1500", "Refused go: perft 1500 is not from 1 to 245", {}, true},
        {"perft 0", "Refused go: perft 0 is not from 1 to 245", {}, true},
        {"perft", "Refused go: perft needs a number", {}, true},
        {"depth 300 nodes 99999999999999999999",
         "",
         {"go depth 300 is out of range; using 245",
          "go nodes 99999999999999999999 is out of range; using 9223372036854775807"},
         false},
    };
    for (const auto& c : cases) {
        std::istringstream args(c.line);
        SearchLimits limits;
        UCI::GoNotes notes;
        UCI::parse_go(args, pos, limits, &notes);
        EXPECT_EQ(notes.refusal, c.refusal) << c.line;
        // One message for each clamped value, in the order of the line; the refused lines here
        // expect none.
        EXPECT_EQ(notes.clamped, c.clamped) << c.line;
        EXPECT_EQ(notes.perft, c.perft) << c.line;
    }
}

TEST(GoCommand, SearchmovesTakesTheRestOfTheLine) {
    init_board_tables();
    PositionState st;
    Position pos;
    pos.set_from_fen(Position::StartFen, false, &st);

    std::istringstream args("wtime 10 searchmoves e2e4 depth 5 g1f3");
    SearchLimits limits;
    // The notes argument may be left out, as here.
    UCI::parse_go(args, pos, limits);
    // The words "depth" and "5" are tried as moves too. They are no moves, but each keeps its
    // place in the list as NoMove, so four words give four entries.
    const std::vector<Move> expected = {text_to_move(pos, "e2e4"), NoMove, NoMove,
                                        text_to_move(pos, "g1f3")};
    // Without this check, a text_to_move that failed on every word would make both lists equal and
    // the test would pass.
    EXPECT_NE(expected[0], NoMove);
    EXPECT_EQ(limits.searchMoves, expected);
    // Depth stays 0 because its words went into the move list; wtime came before searchmoves and
    // was read as usual.
    EXPECT_EQ(limits.depth, 0);
    EXPECT_EQ(limits.time[White], 10);
}

} // namespace

/*
 * Checks the move generator in three ways: leaf counts against fixed numbers, leaf counts against
 * a second generator in RefChess, and the move sets of both generators node by node. The tests
 * share a fixture whose set() loads a FEN into one Position, and RefChess parses the same FEN for
 * itself. Counts show that something differs; the tree walk shows where. A last test covers the
 * printed output of perft.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/move_text.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "board/position.h"
#include "reference_board.h"

using namespace Corvane;

namespace {

class PerftTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because the positions and move generation rely
    // on these tables.
    static void SetUpTestSuite() { init_board_tables(); }

    // Reloads the single Position of the fixture, so a reference from an earlier call then shows
    // the new position.
    Position& set(const std::string& fen, bool chess960 = false) {
        pos->set_from_fen(fen, chess960, &st);
        return *pos;
    }

    std::unique_ptr<Position> pos = std::make_unique<Position>();
    // Root record handed to set_from_fen by pointer; it has to live as long as the position is in
    // use.
    PositionState st;
};

struct PerftCase {
    const char* fen;
    std::vector<std::uint64_t> counts; // depth 1, 2, ...
};

// Deeper counts of the same positions run in the perft benchmark.
const PerftCase StandardCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902, 197281, 4865609}},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     {48, 2039, 97862, 4085603}},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624}},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333}},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487}},
    // Counts established with the reference generator below (47 legal moves by hand, too).
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     {47, 1845, 81467, 3065277}},
};

} // namespace

TEST_F(PerftTest, StandardPositions) {
    for (const PerftCase& c : StandardCases) {
        set(c.fen);
        // Index 0 holds depth 1, hence d + 1. EXPECT lets the deeper counts run after a mismatch.
        for (std::size_t d = 0; d < c.counts.size(); ++d)
            EXPECT_EQ(perft_count(*pos, int(d + 1)), c.counts[d]) << c.fen << " depth " << d + 1;
    }
}

// Chess960 set-ups with the king or a rook already on its castling destination, castling
// rooks that shield the king, and crowded back ranks; counts come from the reference.
TEST_F(PerftTest, Chess960AgreesWithTheReferenceGenerator) {
    // Each FEN must be written just as to_fen prints it, with rook-file castling letters, or the
    // round-trip check below fails.
    const struct {
        const char* fen;
        int depth;
    } cases[] = {
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 4},
        {"1r4kr/p1pppp1p/8/8/8/8/P1PPPP1P/1R4KR w HBhb - 0 1", 4},
        {"2r1kr2/pppppppp/8/8/8/8/PPPPPPPP/2R1KR2 w FCfc - 0 1", 4},
        {"k7/8/8/8/8/8/8/qRK4R w HB - 0 1", 4},
        {"rk2r3/8/8/8/8/8/8/RK2R3 b EAea - 0 1", 4},
        {"2rkr3/1p4p1/8/8/8/8/1P4P1/2RKR3 w ECec - 0 1", 4},
        {"qr1bkrnb/pppp1ppp/4p3/8/8/1P6/P1PPPPPP/QRNBKRNB w FBfb - 0 2", 4},
        {"rbbkqrnn/1ppppppp/8/pP6/8/8/P1PPPPPP/RBBKQRNN w FAfa a6 0 3", 4},
    };
    for (const auto& c : cases) {
        set(c.fen, true);
        RefChess::Board ref = RefChess::parse_fen(c.fen);
        EXPECT_EQ(pos->to_fen(), c.fen);
        // Depth grows from 1 and ASSERT leaves the test at the first mismatch, so the depth
        // reported is the shallowest one that differs.
        for (int d = 1; d <= c.depth; ++d)
            ASSERT_EQ(perft_count(*pos, d), RefChess::perft(ref, d)) << c.fen << " depth " << d;
    }
}

// Walks both generators side by side and compares the move sets at every node, which
// names the first position where they differ.
TEST_F(PerftTest, MoveSetsAgreeWithTheReferenceAlongTheTree) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "nrbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBNR w HBhb - 0 1",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    };
    for (const char* fen : fens) {
        set(fen, true);
        // One record per ply, indexed by remaining depth. A record must stay untouched until its
        // move is unmade; after that the next sibling move reuses the slot.
        std::vector<PositionState> states(8);
        std::function<void(const RefChess::Board&, int)> walk = [&](const RefChess::Board& ref,
                                                                    int depth) {
            // Sorted sets make the order of generation irrelevant. Both sides write castling in
            // Chess960 form, king to rook square, so the strings are comparable.
            std::set<std::string> mine, theirs;
            for (const ScoredMove& sm : MoveList<Legal>(*pos))
                mine.insert(move_to_text(sm.move, true));
            std::vector<RefChess::Move> refMoves = RefChess::legal_moves(ref);
            for (const RefChess::Move& m : refMoves) theirs.insert(RefChess::move_text(m));
            ASSERT_EQ(mine, theirs) << pos->to_fen();
            if (depth == 0) return;
            for (const RefChess::Move& m : refMoves) {
                // The sets have just been found equal, so this text names a legal move here.
                Move move = text_to_move(*pos, RefChess::move_text(m));
                pos->make_move(move, states[depth]);
                // The reference side passes on a new board and needs no undo, while the shared
                // Position must be unmade after the call.
                walk(RefChess::play(ref, m), depth - 1);
                pos->unmake_move(move);
                // ASSERT inside the lambda returns only from that call, so each level has to check
                // for the failure and stop as well.
                if (HasFatalFailure()) return;
            }
        };
        // Depth 2 compares the root and the positions after one and two plies.
        walk(RefChess::parse_fen(fen), 2);
    }
}

TEST_F(PerftTest, RootLinesAndTotalAtDepthOne) {
    set("8/8/8/8/8/8/8/K6k w - - 0 1");
    testing::internal::CaptureStdout();
    std::uint64_t total = perft(*pos, 1);
    std::string out     = testing::internal::GetCapturedStdout();
    EXPECT_EQ(total, 3u);
    // From a1 the king has just three squares, b1, a2 and b2, and each line counts one leaf. The
    // order of the lines is part of the check.
    EXPECT_EQ(out, "a1b1: 1\na1a2: 1\na1b2: 1\n");
}

/*
 * Checks that network accumulators carried along a game hold the same values as ones rebuilt from
 * the board. A test loads a fixture network, sets up a root record, plays moves into further
 * records and evaluates the last one. Scores are compared with a reference computed from the raw
 * network and a plain board, accumulators with a scalar rebuild. Further tests look at which
 * records an evaluation fills in, at refreshes through a cache and at null moves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <random>

#include "board/move_text.h"
#include "board/movegen.h"
#include "board/network_switch.h"
#include "board/position.h"
#include "nnue/half_kp.h"
#include "nnue/network_score.h"
#include "nnue_test_support.h"

namespace Corvane::Eval::NNUE {
namespace {

using Testing::fixture;
using Testing::implementations;
using Testing::load_bytes;

class Accumulators : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_board_tables();
        networkEnabled = true;
    }

    // The implementation is a template argument, so the run-time value is mapped to an
    // instantiation here; whatever is not Scalar runs the best one.
    Value score(Implementation impl) {
        return impl == Implementation::Scalar ? network_score<Implementation::Scalar>(pos)
                                              : network_score<BestImplementation>(pos);
    }

    // Copies the pieces into a plain array, because the reference score is computed without a
    // Position.
    void board_of(Piece (&board)[SquareCount]) const {
        for (Square s = 0; s < SquareCount; ++s) board[s] = pos.piece_on(s);
    }

    // The current accumulators must equal a refresh of the position.
    void expect_refreshed_values() const {
        // Call this only after an evaluation, when the current record is computed for both
        // colours. The values are 16-bit integers without padding, so comparing bytes compares
        // values. A failed assertion leaves only this helper, not the test that called it.
        for (Color c : {White, Black}) {
            FeatureIndexList active;
            collect_active_features(pos, c, active);
            alignas(64) std::int16_t fresh[HalfDimensions];
            Scalar::refresh_rows(*featureTransformer, fresh, active.values, active.count);
            ASSERT_EQ(std::memcmp(fresh, pos.state()->accumulator.values[c], sizeof(fresh)), 0)
                << "perspective " << c << " at " << pos.to_fen();
        }
    }

    void play(const std::string& text) {
        Move m = text_to_move(pos, text);
        ASSERT_NE(m, NoMove) << text;
        // The text is parsed against the position before the move, then the record is added, since
        // make_move needs it to write to.
        states.emplace_back();
        pos.make_move(m, states.back());
    }

    Position pos;
    // A deque keeps its elements in place when it grows at the end, so the addresses given to the
    // position stay valid. A vector could move them.
    std::deque<PositionState> states;
};

TEST_F(Accumulators, IncrementalUpdatesEqualRefreshesAlongRandomGames) {
    const char* starts[] = {
        Position::StartFen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    };
    // The same games are played with both fixtures, each with its own seed, so that the
    // overflowing one is also updated step by step.
    for (FixtureKind kind : {FixtureKind::Small, FixtureKind::Overflowing}) {
        ASSERT_TRUE(load_bytes(fixture(kind).bytes));
        const RawNetwork& raw = fixture(kind).network;
        std::mt19937_64 rng(kind == FixtureKind::Small ? 1 : 2);
        for (int game = 0; game < 24; ++game) {
            // Clearing destroys the record the position still points to, so its state must not be
            // read until set_from_fen attaches the new root.
            states.clear();
            states.emplace_back();
            pos.set_from_fen(starts[game % 4], false, &states.back());
            for (int ply = 0; ply < 160; ++ply) {
                // Evaluate at irregular intervals so updates span several plies.
                if (rng() % 3 == 0) {
                    Piece board[SquareCount];
                    board_of(board);
                    const Value expected = reference_score(raw, board, pos.side_to_move());
                    for (Implementation impl : implementations()) {
                        // Each implementation must reach the result from the same history.
                        pos.state()->accumulator.state[White] = AccumulatorState::Empty;
                        pos.state()->accumulator.state[Black] = AccumulatorState::Empty;
                        ASSERT_EQ(score(impl), expected)
                            << Testing::implementation_name(impl) << " at " << pos.to_fen();
                        expect_refreshed_values();
                    }
                }
                MoveList<Legal> moves(pos);
                if (moves.size() == 0) break;
                states.emplace_back();
                // About one ply in sixteen passes the turn, so updates also run across records in
                // which no piece moved. Passing while in check would leave the king to be taken,
                // hence the condition.
                if (!pos.checkers() && rng() % 16 == 0)
                    pos.make_null_move(states.back());
                else
                    pos.make_move(moves.begin()[rng() % moves.size()].move, states.back());
            }
        }
    }
}

// A refresh may start from the thread's cached board for the king square; that board may be
// from another game, or from a network loaded before the current one.
TEST_F(Accumulators, RefreshesFromTheThreadCacheEqualRefreshesFromScratch) {
    const char* starts[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        Position::StartFen,
    };
    // One cache serves all games and networks below and is not cleared in between, so its entries
    // are often out of date when they are met.
    auto cache = std::make_unique<RefreshCache>();
    std::mt19937_64 rng(3);
    int cachedRefreshes = 0;
    // The same fixture twice: entries of the other network in between must not survive.
    for (FixtureKind kind : {FixtureKind::Small, FixtureKind::Overflowing, FixtureKind::Small}) {
        ASSERT_TRUE(load_bytes(fixture(kind).bytes));
        const RawNetwork& raw = fixture(kind).network;
        for (int game = 0; game < 12; ++game) {
            states.clear();
            states.emplace_back();
            pos.set_from_fen(starts[game % 3], false, &states.back());
            for (int ply = 0; ply < 120; ++ply) {
                if (rng() % 2 == 0) {
                    // True when the side that just moved moved its king. After e1d1 Black is to
                    // move, the opposite colour is White, and the first changed piece is the white
                    // king. No null moves are played here, so the opposite colour really made the
                    // last move.
                    const bool refreshes = pos.state()->dirtyPieces.piece[0] ==
                                           make_piece(opposite(pos.side_to_move()), King);
                    Piece board[SquareCount];
                    board_of(board);
                    // The implementations share the cache, so a later one can start from a board
                    // that an earlier one stored.
                    for (Implementation impl : implementations()) {
                        pos.state()->accumulator.state[White] = AccumulatorState::Empty;
                        pos.state()->accumulator.state[Black] = AccumulatorState::Empty;
                        const Value v =
                            impl == Implementation::Scalar
                                ? network_score<Implementation::Scalar>(pos, cache.get())
                                : network_score<BestImplementation>(pos, cache.get());
                        ASSERT_EQ(v, reference_score(raw, board, pos.side_to_move()))
                            << Testing::implementation_name(impl) << " at " << pos.to_fen();
                        expect_refreshed_values();
                    }
                    // Counted once per evaluated position, not once per implementation.
                    cachedRefreshes += refreshes;
                }
                MoveList<Legal> moves(pos);
                if (moves.size() == 0) break;
                states.emplace_back();
                pos.make_move(moves.begin()[rng() % moves.size()].move, states.back());
            }
        }
    }
    EXPECT_GT(cachedRefreshes, 100); // the king moves that force a refresh were met often
}

TEST_F(Accumulators, UpdatesWriteAtMostTwoRecordsAndRefreshAfterOwnKingMoves) {
    ASSERT_TRUE(load_bytes(fixture(FixtureKind::Small).bytes));
    const auto C = AccumulatorState::Computed, E = AccumulatorState::Empty;
    using States = std::vector<AccumulatorState>;
    // Entry i of both state lists belongs to the record written by move i, which is states[i + 1].
    struct Case {
        const char* what;
        const char* fen;
        std::vector<std::string> moves;
        States white, black; // per record after the root, once the last one is evaluated
    };
    // Three quiet moves give C, E, C: the update fills the first record after the computed root
    // and the last one, and skips the middle. A king move breaks the chain for its own colour
    // only, so after White castles, White has E, C and Black C, C. In the last case White's king
    // stays put, yet both colours are computed in the final record alone.
    const Case cases[] = {
        {"three quiet moves", Position::StartFen, {"g1f3", "g8f6", "b1c3"}, {C, E, C}, {C, E, C}},
        {"one move", Position::StartFen, {"e2e4"}, {C}, {C}},
        {"each king moves once",
         "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
         {"e1d1", "e8d8"},
         {E, C},
         {E, C}},
        {"castling is a king move",
         "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",
         {"e1g1", "a8b8"},
         {E, C},
         {C, C}},
        {"capturing promotion", "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", {"a7b8q"}, {C}, {C}},
        {"few pieces always refresh",
         "4k3/8/8/8/8/8/8/R3K3 w - - 0 1",
         {"a1a2", "e8d8", "a2a3"},
         {E, E, C},
         {E, E, C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        states.clear();
        states.emplace_back();
        pos.set_from_fen(c.fen, false, &states.back());
        // Computes the root, so that the later evaluation has a record to start from; the score
        // itself is not needed.
        network_score(pos);
        for (const std::string& m : c.moves) play(m);
        // The only evaluation after the moves, so the states read below are the work of this one
        // call.
        network_score(pos);
        expect_refreshed_values();
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            EXPECT_EQ(states[i + 1].accumulator.state[White], c.white[i]) << "record " << i + 1;
            EXPECT_EQ(states[i + 1].accumulator.state[Black], c.black[i]) << "record " << i + 1;
        }
    }
}

TEST_F(Accumulators, ANullMoveKeepsTheAccumulatorAndSwapsTheHalves) {
    ASSERT_TRUE(load_bytes(fixture(FixtureKind::Small).bytes));
    states.clear();
    states.emplace_back();
    pos.set_from_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", false,
                     &states.back());
    const Value before = network_score(pos);
    std::int16_t values[ColorCount][HalfDimensions];
    // A copy is needed because pos.state() refers to a different record after the null move.
    std::memcpy(values, pos.state()->accumulator.values, sizeof(values));
    states.emplace_back();
    pos.make_null_move(states.back());
    Piece board[SquareCount];
    board_of(board);
    // Black is to move now on an unchanged board. This call also computes the new record, so it
    // has to come before the comparison of the values.
    EXPECT_EQ(network_score(pos),
              reference_score(fixture(FixtureKind::Small).network, board, Black));
    EXPECT_EQ(std::memcmp(values, pos.state()->accumulator.values, sizeof(values)), 0);
    EXPECT_NE(network_score(pos), before); // a real fixture tells the two sides apart
}

} // namespace
} // namespace Corvane::Eval::NNUE

/*
 * Empties move selectors over set positions and checks which moves come out, in what order and
 * from which stage. The fixture owns the position, its state records and the ordering tables, and
 * the selectors get pointers to those tables. A test sets the position first, since both parsing a
 * move and building a selector read it, then collects the moves with drain. The results are held
 * against the generator's own lists and against the position's legality, capture and exchange
 * tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "board/move_text.h"
#include "board/movegen.h"
#include "board/position.h"
#include "search/move_selector.h"

using namespace Corvane;

namespace {

// One heap block for the ordering tables. The selectors are handed addresses inside it, so it has
// to outlive them; the fixture keeps it for the whole test.
struct OrderingTables {
    FromToHistory mainHistory;
    EarlyPlyHistory earlyPlyHistory;
    CaptureHistory captureHistory;
    FollowUpHistory followUps;
};

class MoveSelectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board_tables(); }

    // Zeroes the tables so that a test which writes only one of them knows that the others add no
    // difference between moves.
    void SetUp() override {
        tables = std::make_unique<OrderingTables>();
        fill_cells(tables->mainHistory.cells, 0);
        fill_cells(tables->earlyPlyHistory.cells, 0);
        fill_cells(tables->captureHistory.cells, 0);
        for (auto& row : tables->followUps.tables)
            for (PieceSquareHistory& h : row) fill_cells(h.cells, 0);
        // Slots 2 and 4 are null on purpose, so the selector is run with gaps in its follow-up
        // tables. The other four slots each point to a different table on the diagonal.
        for (int i = 0; i < 6; ++i)
            followUps[i] = i == 2 || i == 4 ? nullptr : &tables->followUps.tables[i][i];
    }

    void randomise_histories(std::mt19937_64& rng) {
        // The remainder lies in 0..2*limit, so the value lies in -limit..limit: a limit of 13365
        // gives 0..26730 and then -13365..13365. The cast to int comes before the subtraction to
        // keep it signed, and the largest limit used, 29952, still fits in 16 bits.
        auto randomise = [&rng](auto& cell, int limit) {
            cell.value = std::int16_t(int(rng() % (2 * limit + 1)) - limit);
        };
        for (auto& row : tables->mainHistory.cells)
            for (auto& c : row) randomise(c, 13365);
        for (auto& row : tables->earlyPlyHistory.cells)
            for (auto& c : row) randomise(c, 10692);
        for (auto& plane : tables->captureHistory.cells)
            for (auto& row : plane)
                for (auto& c : row) randomise(c, 10692);
        // These are the slots that SetUp leaves non-null. Changing the null slots there means
        // changing this list too.
        for (int i : {0, 1, 3, 5})
            for (auto& row : tables->followUps.tables[i][i].cells)
                for (auto& c : row) randomise(c, 29952);
    }

    // The root uses the first state record; a test that plays on from here has to use the later
    // ones.
    Position& set(const std::string& fen) {
        pos.set_from_fen(fen, false, &states.front());
        return pos;
    }

    // Reads the current position, so set must have run. The check is an EXPECT because the fatal
    // ASSERT form cannot be used in a function that returns a value.
    Move move(const std::string& text) const {
        Move m = text_to_move(pos, text);
        EXPECT_NE(m, NoMove) << text;
        return m;
    }

    MoveSelector main_selector(Move tableMove, Depth depth, const Move* killers, Move counter,
                               int ply = 5) {
        return MoveSelector(pos, tableMove, depth, &tables->mainHistory, &tables->earlyPlyHistory,
                            &tables->captureHistory, followUps, counter, killers, ply);
    }

    // Every move with the stage the selector was in when it handed it out.
    template <typename Selector>
    static std::vector<std::pair<Move, int>> drain(Selector& ms, bool skipQuiets = false) {
        std::vector<std::pair<Move, int>> out;
        // The move is fetched before the size is tested, and the stage is read after the fetch, so
        // it belongs to that move. The size bound ends the loop if a selector never returns
        // NoMove; the test then fails on its contents instead of hanging.
        for (Move m; (m = ms.next_move(skipQuiets)) != NoMove && out.size() < 2 * MaxMoves;)
            out.emplace_back(m, ms.stage());
        return out;
    }

    std::unique_ptr<OrderingTables> tables;
    const PieceSquareHistory* followUps[6];
    // Sized once and never grown, because the position is given addresses of its elements. The
    // longest game here has 40 plies and uses records 0 to 40.
    std::vector<PositionState> states = std::vector<PositionState>(64);
    Position pos;
};

// Tests also pick entries by index: 0 for the initial position with its 20 moves, 1 for the
// capture test with a threshold. New entries belong at the end.
const char* const StartFens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
};

// Plays random games and, at each ply, compares the selector's output with the legal move list.
// Histories, table move, killers, counter move and depth are all random, because they may change
// the order but not the set of legal moves.
TEST_F(MoveSelectorTest, RandomPositionsYieldEveryLegalMoveExactlyOnce) {
    // A fixed seed repeats the same games, so a failure can be reproduced.
    std::mt19937_64 rng(20261220);
    int positions = 0, inCheck = 0;
    for (const char* fen : StartFens)
        for (int game = 0; game < 12; ++game) {
            set(fen);
            for (int ply = 0; ply < 40; ++ply) {
                MoveList<Legal> legal(pos);
                if (legal.size() == 0) break;
                randomise_histories(rng);
                // A quarter of the picks are empty, a quarter are random 16-bit patterns and half
                // are legal moves. The patterns stand for table entries that do not fit the
                // position, which the selector must not hand out.
                auto pick = [&]() -> Move {
                    switch (rng() % 4) {
                    case 0: return NoMove;
                    case 1: return Move(rng() & 0xFFFF);
                    default: return legal.begin()[rng() % legal.size()].move;
                    }
                };
                const Move tableMove = pick();
                // Like the search: refutations are never promotions, and the two
                // killer slots never hold the same move.
                auto pick_quiet = [&]() {
                    Move m = pick();
                    return move_kind(m) == Promotion ? NoMove : m;
                };
                Move killers[2] = {pick_quiet(), pick_quiet()};
                if (killers[1] == killers[0]) killers[1] = NoMove;
                // One time in three the counter move is copied from a killer slot, so the
                // duplicate case is met often.
                const Move counter = rng() % 3 ? pick_quiet() : killers[rng() % 2];
                const Depth depth  = 1 + int(rng() % 20);

                MoveSelector ms = main_selector(tableMove, depth, killers, counter, rng() % 6);
                const auto out  = drain(ms, false);

                // Evasions may include king steps into attacked squares, which only
                // the legality test rejects.
                ScoredMove all[MaxMoves];
                const ScoredMove* allEnd =
                    pos.checkers() ? generate<Evasions>(pos, all) : generate<NonEvasions>(pos, all);
                auto generated = [&](Move m) {
                    return std::any_of(static_cast<const ScoredMove*>(all), allEnd,
                                       [m](const ScoredMove& sm) { return sm.move == m; });
                };
                // Multisets keep repeated moves, so the comparison below notices a move returned
                // twice as well as one left out.
                std::multiset<Move> returned, returnedLegal;
                for (auto [m, stage] : out) {
                    returned.insert(m);
                    EXPECT_TRUE(pos.is_pseudo_legal(m) || generated(m)) << pos.to_fen() << " " << m;
                    if (pos.is_legal(m)) returnedLegal.insert(m);
                }
                // This covers the illegal moves as well, which the comparison with the legal list
                // leaves out.
                for (Move m : returned)
                    ASSERT_EQ(returned.count(m), 1u) << pos.to_fen() << " " << m;
                std::multiset<Move> expected;
                for (const ScoredMove& sm : legal) expected.insert(sm.move);
                ASSERT_EQ(returnedLegal, expected) << pos.to_fen();
                // Applies to a random pattern too if it happens to be pseudo-legal. Reading the
                // front is possible because the legal list is not empty and the assertion above
                // found its moves in the output.
                if (tableMove && pos.is_pseudo_legal(tableMove)) {
                    EXPECT_EQ(out.front().first, tableMove) << pos.to_fen();
                }

                ++positions;
                inCheck += pos.checkers() != 0;
                // Record ply + 1 is free because the root holds record 0 and each earlier ply took
                // one.
                pos.make_move(legal.begin()[rng() % legal.size()].move, states[ply + 1]);
            }
        }
    // At most 5 * 12 * 40 = 2400 positions can be met, fewer when games end early. The two floors
    // keep the test from passing on too few positions or without evasions.
    EXPECT_GT(positions, 1000);
    EXPECT_GT(inCheck, 20);
}

TEST_F(MoveSelectorTest, KillerThatBecameACaptureComesAmongTheCaptures) {
    set("rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2");
    // With a black pawn on d5 the first killer is a capture, the only one in the position, while
    // the second is still quiet.
    Move killers[2] = {move("e4d5"), move("g1f3")};
    MoveSelector ms = main_selector(NoMove, 6, killers, NoMove);
    const auto out  = drain(ms);
    int seen        = 0;
    for (auto [m, stage] : out)
        if (m == killers[0]) {
            ++seen;
            EXPECT_EQ(stage, StageGoodCaptures);
        }
    EXPECT_EQ(seen, 1);
    // The capture leads, and the remaining killer follows from the refutation stage, so the first
    // killer was not handed out a second time there.
    EXPECT_EQ(out.front(), std::make_pair(killers[0], int(StageGoodCaptures)));
    EXPECT_EQ(out[1], std::make_pair(killers[1], int(StageRefutations)));
}

TEST_F(MoveSelectorTest, CounterMoveEqualToAKillerComesOnceAsKiller) {
    set(StartFens[0]);
    Move killers[2] = {move("g1f3"), move("b1c3")};
    MoveSelector ms = main_selector(NoMove, 6, killers, move("b1c3"));
    const auto out  = drain(ms);
    // The initial position has 20 moves. Had the counter move been returned besides the equal
    // killer, there would be 21.
    ASSERT_EQ(out.size(), 20u);
    EXPECT_EQ(out[0], std::make_pair(killers[0], int(StageRefutations)));
    EXPECT_EQ(out[1], std::make_pair(killers[1], int(StageRefutations)));
    for (std::size_t i = 2; i < out.size(); ++i) {
        EXPECT_NE(out[i].first, killers[1]);
        EXPECT_EQ(out[i].second, StageQuiets);
    }
}

TEST_F(MoveSelectorTest, SkipQuietsGoesFromRefutationsToLosingCaptures) {
    // The queen can take a pawn that a pawn defends: a losing capture.
    set("4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1");
    const Move losing = move("d2d5");
    Move killers[2]   = {move("e1f1"), NoMove};
    struct Case {
        bool skipQuiets;
        std::size_t count;
    } cases[] = {{true, 2}, {false, MoveList<Legal>(pos).size()}};
    // With quiets skipped, two moves remain: the killer, which is still returned although it is
    // quiet, and the losing capture. Without skipping, the count equals the legal moves, since no
    // king or queen move here is illegal. Both runs start and end with the same moves.
    for (const Case& c : cases) {
        MoveSelector ms = main_selector(NoMove, 6, killers, NoMove);
        const auto out  = drain(ms, c.skipQuiets);
        ASSERT_EQ(out.size(), c.count) << c.skipQuiets;
        EXPECT_EQ(out.front(), std::make_pair(killers[0], int(StageRefutations)));
        EXPECT_EQ(out.back(), std::make_pair(losing, int(StageBadCaptures)));
    }
}

TEST_F(MoveSelectorTest, QuietMovesComeInHistoryOrderAboveTheLimit) {
    set(StartFens[0]);
    MoveList<Quiets> quiets(pos);
    std::mt19937_64 rng(7);
    // Values run from -6000 to 6000. The other tables stay zero from SetUp, so these are the only
    // history values that tell the moves apart.
    for (const ScoredMove& sm : quiets)
        tables->mainHistory.cells[White][from_to(sm.move)].value =
            std::int16_t(int(rng() % 12001) - 6000);
    auto value = [&](Move m) { return int(tables->mainHistory.cells[White][from_to(m)]); };

    const Move none[2] = {NoMove, NoMove};
    struct Case {
        Depth depth;
    } cases[] = {{20}, {1}};
    for (const Case& c : cases) {
        // Depth 20 gives -60000, below every stored value, so the whole list must be sorted. Depth
        // 1 gives -3000, so a move at -3000 belongs to the sorted part and one at -3001 does not.
        const int limit = -3000 * c.depth;
        MoveSelector ms = main_selector(NoMove, c.depth, none, NoMove);
        std::vector<Move> out;
        for (auto [m, stage] : drain(ms)) out.push_back(m);
        ASSERT_EQ(out.size(), quiets.size());
        // The sorted prefix holds the first generated move and all that reach the limit.
        std::size_t sorted = 1;
        for (const ScoredMove* sm = quiets.begin() + 1; sm != quiets.end(); ++sm)
            sorted += value(sm->move) >= limit;
        // Equal values may come in either order, hence the comparison with >=.
        for (std::size_t i = 1; i < sorted; ++i)
            EXPECT_GE(value(out[i - 1]), value(out[i])) << "depth " << c.depth << " at " << i;
        // The tail is only required to lie below the limit; its inner order is left open. At depth
        // 20 it is empty.
        for (std::size_t i = sorted; i < out.size(); ++i)
            EXPECT_LT(value(out[i]), limit) << "depth " << c.depth << " at " << i;
    }
}

TEST_F(MoveSelectorTest, QuiescenceDepthNarrowsTheMoves) {
    // Two captures on d5, one elsewhere, and rook checks on the back rank.
    set("3k4/8/8/3p4/2P1P2n/8/8/R3K2R w - - 0 1");
    MoveList<Captures> captures(pos);
    MoveList<QuietChecks> checks(pos);
    ASSERT_GT(checks.size(), 0u);
    ASSERT_EQ(captures.size(), 3u);
    // At the last depth only c4d5 and e4d5 remain, and the rook's capture on h4 drops out, which
    // makes 2 instead of 3.
    struct Case {
        Depth depth;
        bool onlyToD5, withChecks;
        std::size_t captureCount;
    } cases[] = {{QsChecksDepth, false, true, 3},
                 {QsNoChecksDepth, false, false, 3},
                 {QsRecapturesDepth, true, false, 2}};
    for (const Case& c : cases) {
        // The square d5 is passed at all three depths, so the first two cases also show that it
        // does not restrict the moves there.
        MoveSelector ms(pos, NoMove, c.depth, &tables->mainHistory, &tables->captureHistory,
                        followUps, SqD5);
        std::size_t quietChecks = 0, taken = 0;
        for (auto [m, stage] : drain(ms)) {
            if (c.onlyToD5) {
                EXPECT_EQ(move_to(m), SqD5) << c.depth;
            }
            // Each move counts either as a capture or as a quiet check, and one that is no capture
            // must be in the generated checks. The totals below then show that none is missing.
            taken += captures.contains(m);
            quietChecks += !captures.contains(m);
            if (!captures.contains(m)) {
                EXPECT_TRUE(checks.contains(m)) << c.depth;
            }
        }
        EXPECT_EQ(taken, c.captureCount) << c.depth;
        EXPECT_EQ(quietChecks, c.withChecks ? checks.size() : 0u) << c.depth;
    }
}

TEST_F(MoveSelectorTest, ProbcutReturnsOnlyCapturesReachingTheThreshold) {
    set(StartFens[1]);
    // The same bishop capture is tried against a low and a high threshold. Castling takes nothing,
    // so even a threshold of -5000 must not let it through as table move.
    struct Case {
        Move tableMove;
        Value threshold;
    } cases[] = {{move("e2a6"), 0}, {move("e2a6"), 900}, {move("g2h3"), 0}, {move("e1g1"), -5000}};
    for (const Case& c : cases) {
        MoveSelector ms(pos, c.tableMove, c.threshold, &tables->captureHistory);
        const auto out = drain(ms);
        for (auto [m, stage] : out) {
            EXPECT_TRUE(pos.is_capture(m)) << m;
            EXPECT_TRUE(pos.see_at_least(m, c.threshold)) << m;
        }
        const bool tableFirst =
            pos.see_at_least(c.tableMove, c.threshold) && pos.is_capture(c.tableMove);
        // Compares two truth values, so it also demands that an unfit table move does not come
        // first. The test for an empty list guards the access to its front.
        EXPECT_EQ(!out.empty() && out.front().first == c.tableMove, tableFirst) << c.threshold;
    }
}

} // namespace

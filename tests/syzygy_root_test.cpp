/*
 * Checks how root moves are ranked from tablebase files: by distance to zeroing, by win/draw/loss
 * alone, and through the setup call that also sorts them and sets the probing limits. Each test
 * builds a position from FEN, lists its legal moves with root_moves() and passes that list on to
 * have ranks and scores written into its entries. The rule50 flag is shared, so SetUp() switches
 * it back on before each fixture test.
 */
#include <vector>

#include "board/movegen.h"
#include "syzygy_test_support.h"
#include "uci/options.h"

using namespace Corvane;
using namespace Corvane::SyzygyTest;

namespace {

// Entries keep the generator's order, which lets the repetition test compare two lists index by
// index.
RootMoveList root_moves(const Position& pos) {
    RootMoveList moves;
    for (const ScoredMove& sm : MoveList<Legal>(pos)) moves.emplace_back(sm.move);
    return moves;
}

// What "Syzygy50MoveRule" hands the ranking.
bool rule50 = true;
void set_rule50(bool on) { rule50 = on; }

// Plays the move and looks for check with no legal reply, so stalemate does not count. The
// position is restored before returning, and st has to live until then.
bool mates(Position& pos, Move m) {
    PositionState st;
    pos.make_move(m, st);
    bool mate = pos.checkers() && MoveList<Legal>(pos).size() == 0;
    pos.unmake_move(m);
    return mate;
}

constexpr Value BestTablebaseScore = MateThreshold - 1;

class SyzygyRoot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_shared_tables()) GTEST_SKIP() << "no tablebase files in " << shared_tables();
        init_options();
        set_rule50(true);
        quiet_init(shared_tables());
    }
};

TEST_F(SyzygyRoot, MatingMovesCountAsOnePlyToZero) {
    // With 98 plies used, only a move that zeroes on the next ply keeps the full rank.
    Board board("k7/2Q5/1K6/8/8/8/8/8 w - - 98 60");
    // White has no pawn to push and nothing to capture, so a move that does not mate leaves the
    // counter running: that move and the reply take it from 98 to 100.
    auto moves = root_moves(board.pos);
    ASSERT_TRUE(Syzygy::rank_by_dtz(board.pos, moves, rule50));
    int mating = 0;
    for (const RootMoveInfo& rm : moves) {
        if (mates(board.pos, rm.pv[0])) {
            ++mating;
            EXPECT_EQ(rm.tablebaseRank, 1000) << rm.pv[0];
            EXPECT_EQ(rm.tablebaseScore, BestTablebaseScore) << rm.pv[0];
        } else
            EXPECT_LT(rm.tablebaseRank, 1000) << rm.pv[0];
    }
    // Without a mating move in the list, the loop would pass without ever testing the full rank.
    EXPECT_GT(mating, 0);
}

TEST_F(SyzygyRoot, RecentRepetitionCostsTheFullRank) {
    Board board("8/8/8/8/8/1k6/8/1K5Q w - - 0 1");
    auto fresh = root_moves(board.pos);
    ASSERT_TRUE(Syzygy::rank_by_dtz(board.pos, fresh, rule50));
    EXPECT_FALSE(Syzygy::recently_repeated(board.pos));

    // The kings step aside and back: the root has occurred before.
    StateHistory history;
    // Each move gets its own record, kept alive in history because the position still refers to it
    // when the repetition is looked for. After the fourth ply both kings are back with White to
    // move.
    for (Move m : {encode_move(SqB1, SqC1), encode_move(SqB3, SqC3), encode_move(SqC1, SqB1),
                   encode_move(SqC3, SqB3)})
        board.pos.make_move(m, history.emplace_back());
    EXPECT_TRUE(Syzygy::recently_repeated(board.pos));
    auto repeated = root_moves(board.pos);
    ASSERT_TRUE(Syzygy::rank_by_dtz(board.pos, repeated, rule50));
    ASSERT_EQ(fresh.size(), repeated.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // Only the full rank is lost to the repetition; a lower rank must come out unchanged.
        if (fresh[i].tablebaseRank == 1000)
            EXPECT_LT(repeated[i].tablebaseRank, 1000) << fresh[i].pv[0];
        else
            EXPECT_EQ(repeated[i].tablebaseRank, fresh[i].tablebaseRank) << fresh[i].pv[0];
    }
}

TEST_F(SyzygyRoot, FiftyMoveRuleDecidesHowCursedWinsScore) {
    // A bishop pair against a knight that wins only beyond the fifty-move limit.
    Board board("8/1k6/5n1B/7B/8/K7/8/8 w - - 0 1");
    auto moves = root_moves(board.pos);

    ASSERT_TRUE(Syzygy::rank_by_dtz(board.pos, moves, rule50));
    Value best = -InfiniteValue;
    for (const auto& rm : moves) best = std::max(best, rm.tablebaseScore);
    EXPECT_GT(best, 0);
    EXPECT_LT(best, 1000);

    set_rule50(false);
    ASSERT_TRUE(Syzygy::rank_by_dtz(board.pos, moves, rule50));
    best = -InfiniteValue;
    for (const auto& rm : moves) best = std::max(best, rm.tablebaseScore);
    EXPECT_EQ(best, BestTablebaseScore);

    struct Case {
        bool rule50;
        Value score;
    } cases[] = {{true, 2}, {false, BestTablebaseScore}};
    for (const Case& c : cases) {
        set_rule50(c.rule50);
        ASSERT_TRUE(Syzygy::rank_by_wdl(board.pos, moves, rule50));
        // Searching for the highest rank keeps the check independent of the list's order. The rank
        // is 899 in both cases, and the rule changes only the score.
        auto top = std::max_element(moves.begin(), moves.end(), [](const auto& a, const auto& b) {
            return a.tablebaseRank < b.tablebaseRank;
        });
        EXPECT_EQ(top->tablebaseRank, 899) << c.rule50;
        EXPECT_EQ(top->tablebaseScore, c.score) << c.rule50;
    }
}

TEST_F(SyzygyRoot, SetupRanksSortsAndSetsTheSearchLimits) {
    struct Case {
        const char* fen;
        bool inTablebase;
        int probeLimit, probeDepth;
    } cases[] = {
        // Won with distance tables: no probing below the root.
        {"8/8/3k4/8/8/4K3/8/7Q w - - 0 1", true, 0, 0},
        // Too many pieces: the limit falls to the largest table and the depth to 0.
        {"8/8/3k4/8/8/4K3/PPP5/7Q w - - 0 1", false, 5, 0},
        // A castling right keeps the root out of the tables.
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", false, 5, 0},
    };
    for (const Case& c : cases) {
        Board board(c.fen);
        auto moves = root_moves(board.pos);
        Syzygy::setup_root_moves(board.pos, moves, {});
        EXPECT_EQ(Syzygy::rootInTablebase, c.inTablebase) << c.fen;
        EXPECT_EQ(Syzygy::probeLimit, c.probeLimit) << c.fen;
        EXPECT_EQ(Syzygy::probeDepth, c.probeDepth) << c.fen;
        for (std::size_t i = 1; i < moves.size(); ++i)
            EXPECT_GE(moves[i - 1].tablebaseRank, moves[i].tablebaseRank) << c.fen;
        if (!c.inTablebase) {
            for (const auto& rm : moves) EXPECT_EQ(rm.tablebaseRank, 0) << c.fen;
        }
    }
    Board won("8/8/3k4/8/8/4K3/8/7Q w - - 0 1");
    auto moves = root_moves(won.pos);
    Syzygy::setup_root_moves(won.pos, moves, {});
    EXPECT_EQ(moves.front().tablebaseScore, BestTablebaseScore);
}

TEST(SyzygyRootWithoutDistanceFiles, WinDrawLossRankingKeepsTreeProbing) {
    if (!have_shared_tables()) GTEST_SKIP();
    // Only the win/draw/loss file is copied, so ranking by distance has nothing to read. The
    // folder goes away with dir, so a later test has to load its own tables.
    TempDir dir("root-wdl-only");
    dir.copy_in("KQvK.rtbw");
    init_options();
    quiet_init(dir.path.string());
    Board board("8/8/3k4/8/8/4K3/8/7Q w - - 0 1");
    auto moves = root_moves(board.pos);
    Syzygy::setup_root_moves(board.pos, moves, {});
    EXPECT_TRUE(Syzygy::rootInTablebase);
    EXPECT_EQ(moves.front().tablebaseRank, 1000);
    // KQvK has three pieces, and unlike the case with distance files the limit is not cut to 0.
    EXPECT_EQ(Syzygy::probeLimit, 3);
    EXPECT_EQ(Syzygy::probeDepth, 0);
}

} // namespace

// Single nodes of the alpha-beta and quiescence searches on the main thread.
#include <gtest/gtest.h>

#include "board/move_text.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "platform/clock.h"
#include "search/search.h"
#include "search/search_frame.h"
#include "search/thread.h"
#include "search/transposition.h"
#include "syzygy/tablebase.h"
#include "syzygy_test_support.h"
#include "uci/options.h"
#include "uci/thread_setup.h"

using namespace Corvane;

namespace {

// Runs single search nodes on the pool's main thread, with a private frame stack in place of a
// whole search. The pool must exist before th is taken, and th before the frames are wired to its
// tables.
class SearchNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_options();
        init_board_tables();
        attach_search_options();
        option("Hash").assign("1");
        threadPool.resize_pool(1);
        threadPool.stop        = false;
        searchLimits           = SearchLimits{};
        searchLimits.startTime = now();
        timeManager.init(searchLimits, White, 0);
        th = threadPool.main();
        // The frames behind the node need a valid follow-up table before a search looks back at
        // them. With ss at stack + 7, these are stack[6] down to stack[0].
        for (int i = 1; i <= 7; ++i)
            (ss - i)->followUpHistory = &th->followUpHistory[0][0].tables[NoPiece][0];
        ss->pv = pv;
    }
    void TearDown() override {
        // The probe limit is global, so a value raised by one test would otherwise carry over to
        // the next.
        Syzygy::probeLimit = 0;
        threadPool.resize_pool(0);
    }

    // A position of the main thread, as the search sees it, at the given ply.
    Position& at_ply(const std::string& fen, int ply) {
        th->rootPosition.set_from_fen(fen, false, &th->rootRecord, th, &th->nodes);
        ss->ply = ply;
        return th->rootPosition;
    }

    MainThread* th                 = nullptr;
    SearchFrame stack[MaxPly + 10] = {};
    SearchFrame* ss                = stack + 7;
    Move pv[MaxPly + 1]            = {};
};

} // namespace

TEST_F(SearchNodeTest, NoLegalMoveIsMateInCheckAndAnExcludedOnlyMoveGivesAlpha) {
    Position& mated = at_ply("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", 5);
    // The mate score counts from the root, so the node's ply of 5 appears in the result and not
    // the remaining depth of 3.
    EXPECT_EQ(alpha_beta<NonPv>(mated, ss, -100, -99, 3, false), mated_in(5));
    EXPECT_EQ(quiescence<NonPv>(mated, ss, -100, -99, 0), mated_in(5));

    // Kxb2 is the only legal move; with it excluded nothing is left.
    Position& single = at_ply("k7/8/8/8/8/8/1q6/K7 w - - 0 1", 3);
    // The move is parsed against the position just set, so at_ply has to run first. Having no move
    // left here is not mate: the result is alpha, 40.
    ss->skippedMove  = text_to_move(single, "a1b2");
    EXPECT_EQ(alpha_beta<NonPv>(single, ss, 40, 41, 3, false), 40);
    ss->skippedMove = NoMove;
}

TEST_F(SearchNodeTest, QuiescenceWithoutCapturesOrChecksStandsPat) {
    Position& pos      = at_ply("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 4);
    const Value expect = Eval::evaluate(pos, th->evalData, th->nodes);
    EXPECT_EQ(quiescence<Pv>(pos, ss, -InfiniteValue, InfiniteValue, 0), expect);
    EXPECT_EQ(ss->staticEval, expect);

    // Standing pat above beta leaves one entry without depth or move.
    transpositionTable.clear();
    Position& again = at_ply("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 4);
    // Beta is 10 below the static evaluation, so standing pat already cuts off and the full
    // evaluation comes back, not beta.
    EXPECT_EQ(quiescence<NonPv>(again, ss, expect - 11, expect - 10, 0), expect);
    bool found;
    HashEntry* e = transpositionTable.probe(again.table_key(), found);
    ASSERT_TRUE(found);
    EXPECT_EQ(e->depth(), NoDepth);
    EXPECT_EQ(e->bound(), LowerBound);
    EXPECT_EQ(e->move(), NoMove);
}

TEST_F(SearchNodeTest, TablebaseWinIsStoredAndReturnedAsAProvenLowerBound) {
    if (!SyzygyTest::have_shared_tables())
        GTEST_SKIP() << "no tablebase files in " << SyzygyTest::shared_tables();
    Syzygy::init(SyzygyTest::shared_tables());
    ASSERT_GE(Syzygy::max_table_pieces(), 3);
    Syzygy::probeLimit    = Syzygy::max_table_pieces();
    Syzygy::probeDepth    = 1;
    Syzygy::rule50Enabled = true;
    transpositionTable.clear();

    Position& pos = at_ply("8/8/4k3/8/8/8/3QK3/8 w - - 0 1", 10);
    // The window of 999 to 1000 lies far below the tablebase score, so a lower bound is enough to
    // cut off. Three pieces are within the probe limit, and depth 4 is above the probe depth of 1.
    EXPECT_EQ(alpha_beta<NonPv>(pos, ss, 999, 1000, 4, false), 31743);
    EXPECT_EQ(th->tbHitCount.load(), 1u);
    bool found;
    HashEntry* e = transpositionTable.probe(pos.table_key(), found);
    ASSERT_TRUE(found);
    EXPECT_EQ(e->bound(), LowerBound);
    // The entry is stored deeper than the 4 plies searched.
    EXPECT_EQ(e->depth(), 10);
    // Reading the stored value back at ply 10 has to give the score the node returned.
    EXPECT_EQ(value_from_table(e->value(), 10, 0), 31743);

    // Drops the registered tables, which are global and would outlive this test.
    Syzygy::init("<empty>");
}

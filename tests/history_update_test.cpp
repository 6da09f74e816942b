#include <gtest/gtest.h>

#include "board/position.h"
#include "search/history_update.h"
#include "search/thread.h"
#include "uci/options.h"

using namespace Corvane;

namespace {

class HistoryUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_options();
        init_board_tables();
        option("Hash").assign("1");
        threadPool.resize_pool(1);
        th = threadPool.main();
        // After 1. e4 e5, white to move.
        pos.set_from_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", false,
                         &st, th);
        ss                    = &stack[7];
        const Move earlier[6] = {move("e2e4"), move("d2d4"), NoMove,
                                 move("g2g3"), move("b2b3"), NullMove};
        for (int i = 1; i <= 6; ++i) {
            (ss - i)->currentMove     = earlier[i - 1];
            (ss - i)->followUpHistory = &table(i);
        }
        // The move that led here.
        (ss - 1)->currentMove = move("e7e5");
        ss->ply               = 2;
    }
    void TearDown() override { threadPool.resize_pool(0); }

    static Move move(const char* text) {
        return encode_move(make_square(text[0] - 'a', text[1] - '1'),
                           make_square(text[2] - 'a', text[3] - '1'));
    }
    PieceSquareHistory& table(int pliesBack) {
        return th->followUpHistory[0][0].tables[BlackPawn][pliesBack];
    }
    int followup(int pliesBack, Piece pc, Square to) { return table(pliesBack).cells[pc][to]; }
    int main_history(Color c, Move m) const { return th->fromToHistory.cells[c][from_to(m)]; }

    Thread* th = nullptr;
    PositionState st;
    Position pos;
    SearchFrame stack[10] = {};
    SearchFrame* ss       = nullptr;
};

TEST_F(HistoryUpdateTest, RewardedQuietMoveTeachesEveryTable) {
    const Move m   = move("g1f3");
    ss->killers[0] = move("b1c3");
    reward_quiet_move(pos, ss, m, 500, 12);

    EXPECT_EQ(ss->killers[0], m);
    EXPECT_EQ(ss->killers[1], move("b1c3"));
    EXPECT_EQ(main_history(White, m), 500);
    EXPECT_EQ(main_history(White, move("f3g1")), -500);
    // Real moves 1, 2 and 4 plies back learn it; the empty slot and the null move do not.
    const int expected[7] = {0, 500, 500, 0, 500, 0, 0};
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(followup(i, WhiteKnight, SqF3), expected[i]) << i;
    EXPECT_EQ(th->replyMoves.moves[BlackPawn][SqE5], m);
    EXPECT_EQ(th->earlyPlyHistory.cells[2][from_to(m)], history_bonus(5));

    // Again as killer: the slots stay; a pawn move has no reverse; in check only two plies back.
    ss->inCheck = true;
    reward_quiet_move(pos, ss, m, 500, 11);
    EXPECT_EQ(ss->killers[1], move("b1c3"));
    EXPECT_EQ(followup(1, WhiteKnight, SqF3), 500 + 500 - 500 * 500 / 29952);
    EXPECT_EQ(followup(4, WhiteKnight, SqF3), 500);
    EXPECT_EQ(th->earlyPlyHistory.cells[2][from_to(m)], history_bonus(5));

    reward_quiet_move(pos, ss, move("d2d4"), 300, 3);
    EXPECT_EQ(main_history(White, move("d4d2")), 0);
}

TEST_F(HistoryUpdateTest, NodeStatisticsRewardTheBestAndPunishTheRest) {
    const Move quiets[]   = {move("b1c3"), move("a2a3")};
    const Move captures[] = {move("d1h5")}; // not a capture: still punished as tried
    (ss - 1)->moveCount   = 1;              // the opponent's first move was refuted

    // Depth 5: bonus1 = history_bonus(6) = 1396; a narrow win takes history_bonus(5) = 1099.
    update_node_statistics(pos, ss, move("g1f3"), 40, 0, SqE5, quiets, 2, captures, 1, 5);
    EXPECT_EQ(main_history(White, move("g1f3")), 1099);
    EXPECT_EQ(main_history(White, move("b1c3")), -1099);
    EXPECT_EQ(main_history(White, move("a2a3")), -1099);
    EXPECT_EQ(followup(1, WhitePawn, SqA3), -1099);
    EXPECT_EQ(th->captureStats.cells[WhiteQueen][SqH5][NoPieceType], -1396);
    // The previous frame's own follow-ups: 1 ply above it is 2 plies above ss.
    EXPECT_EQ(followup(2, BlackPawn, SqE5), -1396);

    // A clear win gives the full bonus.
    update_node_statistics(pos, ss, move("b1c3"), 200, 0, SqE5, nullptr, 0, nullptr, 0, 5);
    EXPECT_EQ(main_history(White, move("b1c3")), -1099 + 1396 - (-1099 * 1396) / 13365);
}

TEST_F(HistoryUpdateTest, BestCaptureGoesToCaptureHistory) {
    pos.set_from_fen("rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", false, &st,
                     th);
    (ss - 1)->moveCount = 3;
    update_node_statistics(pos, ss, move("e4d5"), 40, 0, SqD5, nullptr, 0, nullptr, 0, 5);
    EXPECT_EQ(th->captureStats.cells[WhitePawn][SqD5][Pawn], 1396);
    EXPECT_EQ(main_history(White, move("e4d5")), 0);
    EXPECT_EQ(followup(2, BlackPawn, SqD5), 0);
}

} // namespace

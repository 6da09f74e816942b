#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/move_text.h"
#include "board/movegen.h"
#include "board/position.h"

using namespace Corvane;

namespace {

class MoveGenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board_tables(); }

    template <GenCategory C> std::string moves(const std::string& fen, bool chess960 = false) {
        pos->set_from_fen(fen, chess960, &st);
        ScoredMove list[MaxMoves];
        std::string text;
        for (ScoredMove* it = list; it != generate<C>(*pos, list); ++it)
            text += (text.empty() ? "" : " ") + move_to_text(it->move, chess960);
        return text;
    }

    std::unique_ptr<Position> pos = std::make_unique<Position>();
    PositionState st;
};

} // namespace

TEST_F(MoveGenTest, EmissionOrderByCategory) {
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    EXPECT_EQ(moves<Legal>(start), "a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 a2a4 b2b4 c2c4 d2d4 "
                                   "e2e4 f2f4 g2g4 h2h4 b1a3 b1c3 g1f3 g1h3");
    auto starts_with = [](const std::string& s, const std::string& head) {
        return s.compare(0, head.size(), head) == 0;
    };
    auto ends_with = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    const char* mixed = "r3k3/1P6/8/2pP4/1Q2n3/2N5/8/4K2R w K c6 0 2";
    EXPECT_EQ(moves<Captures>(mixed), "b7a8q b7b8q d5c6 c3e4 b4e4 b4c5");
    std::string quiets = moves<Quiets>(mixed);
    EXPECT_TRUE(starts_with(quiets, "d5d6 b7a8r b7a8b b7a8n b7b8r b7b8b b7b8n c3b1 ")) << quiets;
    EXPECT_TRUE(ends_with(
        quiets,
        " h1h8 b4b1 b4b2 b4a3 b4b3 b4a4 b4c4 b4d4 b4a5 b4b5 b4b6 e1d1 e1f1 e1d2 e1e2 e1f2 e1g1"))
        << quiets;
    std::string all = moves<NonEvasions>(mixed);
    EXPECT_TRUE(starts_with(all, "d5d6 b7a8q b7a8r b7a8b b7a8n b7b8q b7b8r b7b8b b7b8n d5c6 "
                                 "c3b1 c3d1 c3a2 c3e2 c3a4 c3e4 c3b5 "))
        << all;
    EXPECT_TRUE(ends_with(all, " e1f2 e1g1")) << all;
}

TEST_F(MoveGenTest, PromotionsSplitBetweenCapturesAndQuiets) {
    // Quiet push: the queen is a capture-stage move, the rest quiet.
    EXPECT_EQ(moves<Captures>("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1"), "b7b8q");
    EXPECT_EQ(moves<Quiets>("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1").substr(0, 17), "b7b8r b7b8b b7b8n");
    // A knight promotion that checks joins the captures and leads the four after the queen.
    EXPECT_EQ(moves<Captures>("8/1P1k4/8/8/8/8/8/4K3 w - - 0 1"), "b7b8q b7b8n");
    EXPECT_EQ(moves<Quiets>("8/1P1k4/8/8/8/8/8/4K3 w - - 0 1").substr(0, 11), "b7b8r b7b8b");
    EXPECT_EQ(moves<NonEvasions>("8/1P1k4/8/8/8/8/8/4K3 w - - 0 1").substr(0, 23),
              "b7b8q b7b8n b7b8r b7b8b");
    EXPECT_EQ(moves<NonEvasions>("4k3/8/8/8/8/8/6p1/4K2R b K - 0 1").substr(0, 47),
              "g2h1q g2h1r g2h1b g2h1n g2g1q g2g1r g2g1b g2g1n");
}

TEST_F(MoveGenTest, EvasionsInDoubleCheckAreKingMovesOnly) {
    EXPECT_EQ(moves<Evasions>("4r2k/8/8/8/8/3n4/8/3RK3 w - - 0 1"), "e1f1 e1d2 e1e2 e1f2");
    // Single check: the king first, then blocks and captures of the checker.
    EXPECT_EQ(moves<Evasions>("4r2k/8/8/8/8/8/8/3RK1N1 w - - 0 1"), "e1f1 e1d2 e1e2 e1f2 g1e2");
    // The legal filter puts the last move in the place of an illegal one.
    EXPECT_EQ(moves<Legal>("4r2k/8/8/8/8/8/8/3RK1N1 w - - 0 1"), "e1f1 e1d2 g1e2 e1f2");
}

TEST_F(MoveGenTest, DiscoveredCheckEnPassantIsNoEvasion) {
    // The double step uncovered the bishop's check: taking the pawn does not help.
    EXPECT_EQ(moves<Legal>("8/8/8/k7/3Pp3/8/8/4B1K1 b - d3 0 1").find("e4d3"), std::string::npos);
    // The double-stepped pawn itself checks: taking it en passant is an answer.
    EXPECT_NE(moves<Legal>("8/8/8/4k3/3Pp3/8/8/4K3 b - d3 0 1").find("e4d3"), std::string::npos);
}

TEST_F(MoveGenTest, Chess960CastlingIsKingTakesRook) {
    std::string list = moves<Legal>("1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", true);
    EXPECT_NE(list.find("g1h1"), std::string::npos) << list; // king already on g1
    EXPECT_NE(list.find("g1b1"), std::string::npos) << list;
    pos->set_from_fen("1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", true, &st);
    EXPECT_TRUE(MoveList<Legal>(*pos).contains(encode_move(Castling, SqG1, SqH1)));
    // The castling rook shields the king from the queen: no castling.
    list = moves<Legal>("k7/8/8/8/8/8/8/qRK4R w HB - 0 1", true);
    EXPECT_EQ(list.find("c1b1"), std::string::npos) << list;
    EXPECT_NE(list.find("c1h1"), std::string::npos) << list;
}

TEST_F(MoveGenTest, QuietChecks) {
    // First every move of the knight that uncovers the rook, then direct knight checks.
    EXPECT_EQ(moves<QuietChecks>("3k4/8/8/2N5/8/8/3N4/3RK3 w - - 0 1"),
              "d2b1 d2f1 d2b3 d2f3 d2c4 d2e4 c5e6 c5b7");
    // Pawn pushes that check, or that uncover a line off the king's file.
    EXPECT_EQ(moves<QuietChecks>("8/8/4k3/8/2P2P2/1B6/8/4K3 w - - 0 1"), "c4c5 f4f5");
}

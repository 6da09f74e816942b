/*
 * Checks the conversions between internal values or moves and their text, mostly as tables of
 * input and exact expected output. Reading a move back depends on the position, so that test first
 * builds the board tables and sets up a Position. The win-rate test checks relations between
 * results, such as the ply limit and the clamp, and two exact figures.
 */
#include <gtest/gtest.h>

#include <memory>

#include "board/move_text.h"
#include "board/position.h"
#include "uci/notation.h"

using namespace Corvane;

TEST(Notation, ValueText) {
    // Centipawns are 100 * v / 208 cut toward zero: -100 gives -48.07, so -48. From 31754 up the
    // text counts moves to mate, with plies = 32000 - v: 31997 is 3 plies, (3 + 1) / 2 = 2. On the
    // losing side -31997 gives -3 / 2 = -1.
    const struct {
        Value v;
        const char* text;
    } cases[] = {{0, "cp 0"},         {208, "cp 100"},       {-100, "cp -48"},
                 {31753, "cp 15265"}, {-31753, "cp -15265"}, {31754, "mate 123"},
                 {31999, "mate 1"},   {31998, "mate 1"},     {31997, "mate 2"},
                 {-32000, "mate 0"},  {-31998, "mate -1"},   {-31997, "mate -1"}};
    for (const auto& c : cases) EXPECT_EQ(value_to_text(c.v), c.text) << c.v;
}

TEST(Notation, MoveText) {
    // Castling is encoded as the king moving to its rook's square. Standard text shows the king's
    // target on the g or c file instead, so b1 with rook a1 reads b1c1; Chess960 text keeps the
    // rook's square.
    const struct {
        Move m;
        bool chess960;
        const char* text;
    } cases[] = {
        {NoMove, false, "(none)"},
        {NullMove, true, "0000"},
        {encode_move(SqE2, SqE4), false, "e2e4"},
        {encode_move(Castling, SqE1, SqH1), false, "e1g1"},
        {encode_move(Castling, SqE1, SqH1), true, "e1h1"},
        {encode_move(Castling, SqE8, SqA8), false, "e8c8"},
        {encode_move(Castling, SqB1, SqA1), false, "b1c1"},
        {encode_move(Castling, SqG8, SqH8), false, "g8g8"},
        {encode_move(Promotion, SqE7, SqE8, Queen), false, "e7e8q"},
        {encode_move(Promotion, SqB2, SqA1, Knight), false, "b2a1n"},
        {encode_move(EnPassant, SqD5, SqC6), false, "d5c6"},
    };
    for (const auto& c : cases) EXPECT_EQ(move_to_text(c.m, c.chess960), c.text);
    EXPECT_EQ(square_to_text(SqA1), "a1");
    EXPECT_EQ(square_to_text(SqH8), "h8");
}

TEST(Notation, TextToMoveAcceptsOnlyLegalMovesOfTheMode) {
    init_board_tables();
    auto pos = std::make_unique<Position>();
    PositionState st;
    pos->set_from_fen("r3k2r/6P1/8/8/8/8/8/R3K2R w KQkq - 0 1", false, &st);
    EXPECT_EQ(text_to_move(*pos, "e1g1"), encode_move(Castling, SqE1, SqH1));
    EXPECT_EQ(text_to_move(*pos, "e1h1"), NoMove);
    EXPECT_EQ(text_to_move(*pos, "g7g8Q"), encode_move(Promotion, SqG7, SqG8, Queen));
    EXPECT_EQ(text_to_move(*pos, "g7g8"), NoMove);
    EXPECT_EQ(text_to_move(*pos, "g7h8r"), encode_move(Promotion, SqG7, SqH8, Rook));
    EXPECT_EQ(text_to_move(*pos, "e1e3"), NoMove);
    EXPECT_EQ(text_to_move(*pos, ""), NoMove);
    pos->set_from_fen("r3k2r/6P1/8/8/8/8/8/R3K2R w KQkq - 0 1", true, &st);
    EXPECT_EQ(text_to_move(*pos, "e1g1"), NoMove);
    EXPECT_EQ(text_to_move(*pos, "e1h1"), encode_move(Castling, SqE1, SqH1));
}

TEST(Notation, WinRateModel) {
    int w = win_rate(0, 0), l = win_rate(0, 0);
    EXPECT_EQ(w, l);
    EXPECT_EQ(wdl_text(0, 0), " wdl " + std::to_string(w) + " " + std::to_string(1000 - 2 * w) +
                                  " " + std::to_string(w));
    // Beyond ply 240 the model no longer changes.
    EXPECT_EQ(win_rate(300, 300), win_rate(300, 240));
    EXPECT_NE(win_rate(300, 100), win_rate(300, 240));
    // Values past +-10 pawns are clamped.
    EXPECT_EQ(win_rate(5000, 60), win_rate(31000, 60));
    EXPECT_GT(win_rate(400, 60), win_rate(200, 60));
    // Here x = 1000 and the formula below gives about 999.99, so 1000 needs rounding to nearest,
    // not truncation.
    EXPECT_EQ(win_rate(2080, 0), 1000);
    // x = 100 * 208 / 208 = 100 at m = 0: 1000 / (1 + exp((153.86478679 - 100) / 72.05858751)).
    EXPECT_EQ(win_rate(208, 0), 321);
}

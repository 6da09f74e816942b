/*
 * Checks the piece-square table after init_piece_square_tables() has filled it: a few entries
 * against fixed middlegame and endgame numbers, then every piece code for colour symmetry or for
 * zeros.
 */
#include <gtest/gtest.h>

#include "board/psqt.h"

using namespace Corvane;

TEST(PieceSquareTable, NamedEntries) {
    init_piece_square_tables();
    struct Case {
        Piece piece;
        Square square;
        int mg, eg;
    } cases[] = {
        {WhitePawn, SqE4, 165, 194},
        {BlackPawn, SqE5, -165, -194},
        {WhiteKing, SqG1, 327, 45},
        {WhitePawn, SqA2, 128, 200},
        {WhitePawn, SqH2, 123, 190},
        {WhiteKnight, SqA1, 781 - 175, 854 - 96},
        {WhiteKnight, SqH1, 781 - 175, 854 - 96},
        {BlackQueen, SqD8, -(2538 + 4), -(2682 - 26)},
    };
    for (const Case& c : cases) {
        Score s = PieceSquareTable[c.piece][c.square];
        EXPECT_EQ(score_mg(s), c.mg) << c.piece << "@" << c.square;
        EXPECT_EQ(score_eg(s), c.eg) << c.piece << "@" << c.square;
    }
}

TEST(PieceSquareTable, BlackMirrorsWhiteAndUnusedCodesStayZero) {
    init_piece_square_tables();
    // Adding 8 to a white piece code gives the black one, and s ^ 56 flips the rank but keeps the
    // file (A1, 0, becomes 56, A8).
    for (PieceType pt = Pawn; pt <= King; ++pt)
        for (Square s = SqA1; s <= SqH8; ++s)
            EXPECT_EQ(score_add(PieceSquareTable[pt][s], PieceSquareTable[pt + 8][s ^ 56]), 0);
    for (Piece p : {0, 7, 8, 15})
        for (Square s = SqA1; s <= SqH8; ++s) EXPECT_EQ(PieceSquareTable[p][s], 0);
}

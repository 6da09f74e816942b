/*
 * Pins down the packed formats and small helpers that the rest of the engine builds on: two-part
 * scores, 16-bit moves, squares seen from either side, and mate values. Each test packs or
 * converts fixed values and compares the parts with numbers worked out by hand.
 */
#include <gtest/gtest.h>

#include "board/types.h"

using namespace Corvane;

TEST(Score, PacksAndSplitsBothHalves) {
    struct Case {
        // The extremes are the limits of signed 16 bits. Mixed signs show that the sign of one
        // half does not leak into the other.
        int mg, eg;
    } cases[] = {{-5, 10}, {7, -3}, {0, 0}, {-32768, 32767}, {32767, -32768}, {-1, -1}};
    for (const Case& c : cases) {
        Score s = pack_score(c.mg, c.eg);
        EXPECT_EQ(score_mg(s), c.mg) << c.mg << "," << c.eg;
        EXPECT_EQ(score_eg(s), c.eg) << c.mg << "," << c.eg;
    }
}

TEST(Score, ArithmeticActsOnEachHalf) {
    // Division rounds toward zero in each half: -7 / 2 gives -3, where an arithmetic shift would
    // give -4.
    EXPECT_EQ(score_div(pack_score(-7, 9), 2), pack_score(-3, 4));
    EXPECT_EQ(score_add(pack_score(-5, 10), pack_score(7, -3)), pack_score(2, 7));
    EXPECT_EQ(score_sub(pack_score(-5, 10), pack_score(7, -3)), pack_score(-12, 13));
    EXPECT_EQ(score_mul(pack_score(-5, 10), -3), pack_score(15, -30));
}

TEST(MoveEncoding, FieldsAndSpecialValues) {
    EXPECT_FALSE(is_real_move(NoMove));
    EXPECT_FALSE(is_real_move(NullMove));
    EXPECT_EQ(move_from(NullMove), SqB1);
    EXPECT_EQ(move_to(NullMove), SqB1);

    Move promo = encode_move(Promotion, SqB7, SqA8, Queen);
    EXPECT_EQ(move_kind(promo), Promotion);
    EXPECT_EQ(promotion_type(promo), Queen);
    EXPECT_EQ(move_from(promo), SqB7);
    EXPECT_EQ(move_to(promo), SqA8);

    // Castling is encoded as the king moving onto its own rook's square, so the target is h1, not
    // g1.
    Move castle = encode_move(Castling, SqE1, SqH1);
    EXPECT_EQ(move_kind(castle), Castling);
    EXPECT_EQ((castle >> 12) & 3, 0);
    // Read as signed 16 bits the kinds fall into fixed ranges.
    EXPECT_LT(std::int16_t(castle), 0);
    EXPECT_GE(std::int16_t(castle), -16384);
    // The kind sits in the top two bits, so a signed comparison can tell kinds apart: en passant
    // below -16384, castling from there up to -1, promotion from 16384.
    EXPECT_LT(std::int16_t(encode_move(EnPassant, SqE5, SqD6)), -16384);
    EXPECT_GE(std::int16_t(promo), 16384);
}

TEST(Squares, RelativeAndFlip) {
    EXPECT_EQ(relative_square(Black, SqA1), SqA8);
    EXPECT_EQ(relative_square(White, SqC3), SqC3);
    EXPECT_EQ(relative_rank(Black, Rank2), Rank7);
    EXPECT_EQ(make_piece(Black, Queen), BlackQueen);
    EXPECT_EQ(color_of(BlackKnight), Black);
    EXPECT_EQ(type_of(BlackKnight), Knight);
    // Mate values count plies down from 32000.
    EXPECT_EQ(mate_in(3), 31997);
    EXPECT_EQ(mated_in(3), -31997);
}

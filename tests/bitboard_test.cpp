/*
 * Checks the attack tables, magic numbers and bit helpers against results obtained another way:
 * ray walking, hand-listed squares or fixed constants. The fixture fills the global tables once
 * for the whole suite, and the tests then read them. One test initialises them again and expects
 * the same magic, so the order of the tests does not matter. The random generator is tested
 * without the fixture because it needs no tables.
 */
#include <gtest/gtest.h>

#include "board/bitboard.h"

using namespace Corvane;

namespace {

class BitboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_bitboards(); }
};

Bitboard squares(std::initializer_list<Square> list) {
    Bitboard b = 0;
    for (Square s : list) b |= square_bb(s);
    return b;
}

// Attacks by walking the rays, independent of the magic tables.
Bitboard slow_slider_attacks(PieceType pt, Square s, Bitboard occupied) {
    static const int rookDirs[4][2]   = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    static const int bishopDirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    Bitboard result                   = 0;
    for (int k = 0; k < 2; ++k) {
        // Pass 0 walks the rook directions and pass 1 the bishop ones; a queen skips neither and
        // gets the union.
        if ((k == 0 && pt == Bishop) || (k == 1 && pt == Rook)) continue;
        const int(*dirs)[2] = k == 0 ? rookDirs : bishopDirs;
        for (int d = 0; d < 4; ++d) {
            int f = file_of(s) + dirs[d][0], r = rank_of(s) + dirs[d][1];
            for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += dirs[d][0], r += dirs[d][1]) {
                // The square is added before the blocker test, so the first occupied square counts
                // as attacked, whichever side owns the piece.
                result |= square_bb(make_square(f, r));
                if (occupied & square_bb(make_square(f, r))) break;
            }
        }
    }
    return result;
}

} // namespace

TEST_F(BitboardTest, MagicLookupsMatchRayWalking) {
    // A fixed seed makes a failure reproducible, and it must not be zero, because the shifts and
    // xors would then return zero forever.
    std::uint64_t seed = 12345;
    auto next          = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (Square s = SqA1; s <= SqH8; ++s)
        for (int i = 0; i < 200; ++i) {
            // Combining two numbers with AND leaves about a quarter of the bits set, some 16
            // occupied squares, so rays of varied length occur.
            Bitboard occ = next() & next();
            EXPECT_EQ(attacks_of<Rook>(s, occ), slow_slider_attacks(Rook, s, occ)) << s;
            EXPECT_EQ(attacks_of<Bishop>(s, occ), slow_slider_attacks(Bishop, s, occ)) << s;
            EXPECT_EQ(attacks_of<Queen>(s, occ), slow_slider_attacks(Queen, s, occ)) << s;
        }
}

TEST_F(BitboardTest, MagicTableLayout) {
    EXPECT_EQ(popcount(attacks_of<Rook>(SqA1, 0)), 14);
    // The mask omits the last square of each ray, since a blocker there does not change the
    // attacks: a2 to a7 and b1 to g1 make 12, while 14 squares are attacked.
    EXPECT_EQ(popcount(RookMagics[SqA1].mask), 12);
    // 64 - 12 = 52 leaves a 12-bit index into this square's part of the table.
    EXPECT_EQ(RookMagics[SqA1].shift, 52u);
    long rookTotal = 0, bishopTotal = 0;
    for (Square s = SqA1; s <= SqH8; ++s) {
        rookTotal += 1L << popcount(RookMagics[s].mask);
        bishopTotal += 1L << popcount(BishopMagics[s].mask);
        if (s > SqA1) {
            // Each square's part begins where the previous one ends: a1 uses 1 << 12 = 4096
            // entries, so b1 starts 4096 further on.
            EXPECT_EQ(RookMagics[s].attacks,
                      RookMagics[s - 1].attacks + (1 << popcount(RookMagics[s - 1].mask)));
        }
    }
    // The parts together fill the table exactly, with neither a gap nor an overrun.
    EXPECT_EQ(rookTotal, RookTableSize);
    EXPECT_EQ(bishopTotal, BishopTableSize);
}

TEST(XorShiftRandom, FollowsTheShiftsAndMultiplier) {
    XorShiftRandom rng(1070372);
    EXPECT_EQ(rng.next(), 0x083610fb1cd7c6a5ULL);
    EXPECT_EQ(rng.next(), 0xa37f944be9dfc323ULL);
    EXPECT_EQ(rng.next(), 0xf6abbe2515a93cbbULL);
    // A fresh generator with the same seed repeats the sequence, and the expected sparse value is
    // the AND of the three outputs above.
    XorShiftRandom again(1070372);
    EXPECT_EQ(again.sparse(), 0x0022100100810021ULL);
}

TEST_F(BitboardTest, MagicsAreTheSeededOnes) {
    // Found by a separate implementation of the search with the same seeds and order.
    EXPECT_EQ(RookMagics[SqA1].magic, 0x0A80004000801220ULL);
    EXPECT_EQ(RookMagics[SqD4].magic, 0x0000100080080080ULL);
    EXPECT_EQ(RookMagics[SqH8].magic, 0x4048240043802106ULL);
    EXPECT_EQ(BishopMagics[SqA1].magic, 0x40106000A1160020ULL);
    EXPECT_EQ(BishopMagics[SqH8].magic, 0x48081010008A2A80ULL);
}

TEST_F(BitboardTest, MagicsPassTheirQualityFilterAndInitIsRepeatable) {
    for (Square s = SqA1; s <= SqH8; ++s) {
        // The top byte of magic times mask must have at least 6 of its 8 bits set.
        EXPECT_GE(popcount((RookMagics[s].magic * RookMagics[s].mask) >> 56), 6);
        EXPECT_GE(popcount((BishopMagics[s].magic * BishopMagics[s].mask) >> 56), 6);
    }
    std::uint64_t before = RookMagics[SqD4].magic;
    init_bitboards();
    EXPECT_EQ(RookMagics[SqD4].magic, before);
    // Lookups must still work after the second initialisation, not just the magic numbers.
    EXPECT_EQ(attacks_of<Rook>(SqA1, 0), (FileABB | Rank1BB) & ~square_bb(SqA1));
}

TEST_F(BitboardTest, LinesAndBetween) {
    // The result includes the second square but not the first, and it is the second square alone
    // when the two share no line or are equal.
    EXPECT_EQ(between_bb(SqA1, SqH8), squares({SqB2, SqC3, SqD4, SqE5, SqF6, SqG7, SqH8}));
    EXPECT_EQ(between_bb(SqA1, SqB3), square_bb(SqB3));
    EXPECT_EQ(between_bb(SqE4, SqE4), square_bb(SqE4));
    EXPECT_EQ(between_bb(SqE1, SqE4), squares({SqE2, SqE3, SqE4}));
    EXPECT_EQ(line_bb(SqA1, SqB3), 0u);
    EXPECT_EQ(line_bb(SqE4, SqE4), 0u);
    // The line runs from edge to edge, here the whole a1 to h8 diagonal, not just c3 to e5.
    EXPECT_EQ(line_bb(SqC3, SqE5), 0x8040201008040201ULL);
    EXPECT_EQ(line_bb(SqB1, SqG1), Rank1BB);
    EXPECT_TRUE(aligned(SqA1, SqC3, SqH8));
    EXPECT_FALSE(aligned(SqA1, SqC3, SqH7));
    EXPECT_EQ(distance(SqA1, SqH8), 7);
    // Distance is the larger of the file and rank differences: b2 to c4 is max(1, 2) = 2.
    EXPECT_EQ(distance(SqB2, SqC4), 2);
}

TEST_F(BitboardTest, LeaperAndPawnAttacksDoNotWrap) {
    // Corner and edge squares are where a plain shift would carry a piece round to the opposite
    // side of the board.
    EXPECT_EQ(attacks_of<Knight>(SqA1), squares({SqB3, SqC2}));
    EXPECT_EQ(attacks_of<King>(SqH1), squares({SqG1, SqG2, SqH2}));
    EXPECT_EQ(attacks_of<Knight>(SqH8), squares({SqG6, SqF7}));
    EXPECT_EQ(pawn_attacks(White, SqA2), square_bb(SqB3));
    EXPECT_EQ(pawn_attacks(Black, SqH7), square_bb(SqG6));
    // Pawns on the whole h-file attack only the g-file, and g1 is missing because no pawn stands
    // below it.
    EXPECT_EQ(pawn_attacks_bb<White>(FileHBB), FileGBB & ~Rank1BB);
}

TEST_F(BitboardTest, BitOperations) {
    EXPECT_EQ(popcount(0), 0);
    EXPECT_EQ(popcount(AllSquaresBB), 64);
    EXPECT_EQ(lsb(squares({SqC3, SqH8})), SqC3);
    EXPECT_EQ(msb(squares({SqC3, SqH8})), SqH8);
    EXPECT_EQ(msb(square_bb(SqA1)), SqA1);
    Bitboard b = squares({SqB1, SqE5});
    // pop_lsb returns the lowest square and also removes it from b, which the next checks rely on.
    EXPECT_EQ(pop_lsb(b), SqB1);
    EXPECT_EQ(b, square_bb(SqE5));
    EXPECT_FALSE(more_than_one(b));
    EXPECT_TRUE(more_than_one(squares({SqA1, SqA2})));
    EXPECT_EQ(forward_file_bb(White, SqE4), squares({SqE5, SqE6, SqE7, SqE8}));
    EXPECT_EQ(forward_file_bb(Black, SqE4), squares({SqE3, SqE2, SqE1}));
    // The span covers the neighbouring files ahead of the pawn; on the a-file only the b-file
    // exists.
    EXPECT_EQ(pawn_attack_span(White, SqA6), squares({SqB7, SqB8}));
    // A passed-pawn span adds the pawn's own file, hence h1 beside g1, and runs down the board for
    // Black.
    EXPECT_EQ(passed_pawn_span(Black, SqH2), squares({SqG1, SqH1}));
}

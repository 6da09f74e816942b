/*
 * Fills the lookup tables for square sets, distances, lines and piece attacks, once per process.
 * Each stage reads what an earlier one wrote: the distance table lets rays stop at the board edge,
 * rays walked step by step give the true slider attacks, and a trial search turns those into magic
 * lookups. The line and between tables then come from the finished lookups, so the order inside
 * init_tables cannot be shuffled.
 */
#include "board/bitboard.h"

#include <mutex>

namespace Corvane {

Bitboard SquareBB[SquareCount];
std::uint8_t SquareDistance[SquareCount][SquareCount];
Bitboard PawnAttacks[ColorCount][SquareCount];
Bitboard PseudoAttacks[PieceTypeSlots][SquareCount];
Bitboard LineBB[SquareCount][SquareCount];
Bitboard BetweenBB[SquareCount][SquareCount];
MagicEntry BishopMagics[SquareCount];
MagicEntry RookMagics[SquareCount];

#if !(defined(CORVANE_USE_POPCNT) || defined(__POPCNT__))
std::uint8_t PopCount16[1 << 16];
#endif

#if !defined(__GNUC__)
namespace {
constexpr std::uint64_t DeBruijn64 = 0x03F79D71B4CB0A89ULL;
constexpr int DeBruijnIndex[64] = {0,  47, 1,  56, 48, 27, 2,  60, 57, 49, 41, 37, 28, 16, 3,  61,
                                   54, 58, 35, 52, 50, 42, 21, 44, 38, 32, 29, 23, 17, 11, 4,  62,
                                   46, 55, 26, 59, 40, 36, 15, 53, 34, 51, 20, 43, 31, 22, 10, 45,
                                   25, 39, 14, 33, 19, 30, 9,  24, 13, 18, 8,  12, 7,  6,  5,  63};
} // namespace

// b ^ (b - 1) keeps the lowest set bit and fills everything below it, so 8 becomes 15. The product
// then has different top six bits for each of the 64 possible values. The set must not be empty.
Square lsb(Bitboard b) { return Square(DeBruijnIndex[((b ^ (b - 1)) * DeBruijn64) >> 58]); }
Square msb(Bitboard b) {
    b |= b >> 1;
    b |= b >> 2;
    b |= b >> 4;
    b |= b >> 8;
    b |= b >> 16;
    b |= b >> 32;
    return Square(DeBruijnIndex[(b * DeBruijn64) >> 58]);
}
#endif

namespace {

Bitboard BishopTable[BishopTableSize];
Bitboard RookTable[RookTableSize];

constexpr Direction RookDirections[4]   = {North, South, East, West};
constexpr Direction BishopDirections[4] = {NorthEast, SouthEast, SouthWest, NorthWest};

// A step that leaves the board or wraps around an edge lands far from where it started.
bool safe_step(Square s, int step) {
    Square to = s + step;
    // is_square comes first so the table is not read out of bounds. Two is a knight's reach, while
    // a wrapped step such as h1 plus 1, which is a2, has distance 7.
    return is_square(to) && SquareDistance[s][to] <= 2;
}

Bitboard walking_attacks(PieceType pt, Square s, Bitboard occupied) {
    const Direction* directions = pt == Rook ? RookDirections : BishopDirections;
    Bitboard attacks            = 0;
    for (int d = 0; d < 4; ++d) {
        Square sq = s;
        while (safe_step(sq, directions[d])) {
            sq += directions[d];
            attacks |= square_bb(sq);
            if (occupied & square_bb(sq)) break;
        }
    }
    return attacks;
}

constexpr std::uint64_t MagicSeeds[8] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};

void init_magics(PieceType pt, Bitboard* table, MagicEntry* magics) {
    Bitboard occupancy[4096], reference[4096];
    // Marks which attempt last wrote a slot. The attempt number keeps rising across squares, so
    // old entries count as free without clearing anything.
    int epoch[4096] = {};
    int attempt     = 0;

    for (Square s = SqA1; s <= SqH8; ++s) {
        // A blocker on the far edge hides nothing behind it, so it stays out of the mask unless
        // the slider stands on that edge. A rook on a1 keeps 6 + 6 = 12 squares, giving a shift of
        // 52.
        Bitboard edges =
            ((Rank1BB | Rank8BB) & ~rank_bb_of(s)) | ((FileABB | FileHBB) & ~file_bb_of(s));
        MagicEntry& m = magics[s];
        m.mask        = walking_attacks(pt, s, 0) & ~edges;
        m.shift       = unsigned(64 - popcount(m.mask));
        // Slices are packed end to end, which is why squares are visited in ascending order.
        m.attacks = s == SqA1 ? table : magics[s - 1].attacks + (1 << popcount(magics[s - 1].mask));

        // Carry-rippler: every subset of the mask, each with its true attack set.
        int size   = 0;
        Bitboard b = 0;
        do {
            occupancy[size] = b;
            reference[size] = walking_attacks(pt, s, b);
            ++size;
            // For a mask of binary 101 this yields 0, 1, 4, 5 and then 0 again, which ends the
            // loop.
            b = (b - m.mask) & m.mask;
        } while (b);

        XorShiftRandom rng(MagicSeeds[rank_of(s)]);
        for (int i = 0; i < size;) {
            for (m.magic = 0; popcount((m.magic * m.mask) >> 56) < 6;) m.magic = rng.sparse();
            ++attempt;
            for (i = 0; i < size; ++i) {
                unsigned idx = m.index(occupancy[i]);
                // Two occupancies may share a slot when their attacks are equal; a real conflict
                // leaves i below size and the outer loop draws another magic.
                if (epoch[idx] < attempt) {
                    epoch[idx]     = attempt;
                    m.attacks[idx] = reference[i];
                } else if (m.attacks[idx] != reference[i])
                    break;
            }
        }
    }
}

void init_tables() {
#if !(defined(CORVANE_USE_POPCNT) || defined(__POPCNT__))
    for (int i = 0; i < (1 << 16); ++i) {
        int n = 0;
        for (int v = i; v; v &= v - 1) ++n;
        PopCount16[i] = std::uint8_t(n);
    }
#endif
    for (Square s = SqA1; s <= SqH8; ++s) SquareBB[s] = Bitboard(1) << s;
    for (Square a = SqA1; a <= SqH8; ++a)
        for (Square b = SqA1; b <= SqH8; ++b) {
            int fd = file_distance(a, b), rd = rank_distance(a, b);
            SquareDistance[a][b] = std::uint8_t(fd > rd ? fd : rd);
        }

    // From here on attacks_of works for sliders, which the loop below needs.
    init_magics(Rook, RookTable, RookMagics);
    init_magics(Bishop, BishopTable, BishopMagics);

    constexpr int KingSteps[8]   = {-9, -8, -7, -1, 1, 7, 8, 9};
    constexpr int KnightSteps[8] = {-17, -15, -10, -6, 6, 10, 15, 17};
    for (Square s = SqA1; s <= SqH8; ++s) {
        PawnAttacks[White][s] = pawn_attacks_bb<White>(square_bb(s));
        PawnAttacks[Black][s] = pawn_attacks_bb<Black>(square_bb(s));
        for (int step : KingSteps)
            if (safe_step(s, step)) PseudoAttacks[King][s] |= square_bb(s + step);
        for (int step : KnightSteps)
            if (safe_step(s, step)) PseudoAttacks[Knight][s] |= square_bb(s + step);
        PseudoAttacks[Bishop][s] = attacks_of<Bishop>(s, 0);
        PseudoAttacks[Rook][s]   = attacks_of<Rook>(s, 0);
        PseudoAttacks[Queen][s]  = PseudoAttacks[Bishop][s] | PseudoAttacks[Rook][s];

        for (PieceType pt : {Bishop, Rook})
            for (Square s2 = SqA1; s2 <= SqH8; ++s2) {
                if (PseudoAttacks[pt][s] & square_bb(s2)) {
                    LineBB[s][s2] = (attacks_of(pt, s, 0) & attacks_of(pt, s2, 0)) | square_bb(s) |
                                    square_bb(s2);
                    // For a1 and d1 as rooks this gives b1 and c1, plus d1. A pair aligned for one
                    // piece type gets only a harmless repeat of its end square in the other pass.
                    BetweenBB[s][s2] =
                        (attacks_of(pt, s, square_bb(s2)) & attacks_of(pt, s2, square_bb(s))) |
                        square_bb(s2);
                } else
                    BetweenBB[s][s2] |= square_bb(s2);
            }
    }
}

} // namespace

void init_bitboards() {
    static std::once_flag once;
    std::call_once(once, init_tables);
}

} // namespace Corvane

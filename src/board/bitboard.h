// Square sets, attack tables and the bit operations on them.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace Corvane {

constexpr Bitboard FileABB        = 0x0101010101010101ULL;
constexpr Bitboard FileBBB        = FileABB << 1;
constexpr Bitboard FileCBB        = FileABB << 2;
constexpr Bitboard FileDBB        = FileABB << 3;
constexpr Bitboard FileEBB        = FileABB << 4;
constexpr Bitboard FileFBB        = FileABB << 5;
constexpr Bitboard FileGBB        = FileABB << 6;
constexpr Bitboard FileHBB        = FileABB << 7;
constexpr Bitboard Rank1BB        = 0xFFULL;
constexpr Bitboard Rank2BB        = Rank1BB << 8;
constexpr Bitboard Rank3BB        = Rank1BB << 16;
constexpr Bitboard Rank4BB        = Rank1BB << 24;
constexpr Bitboard Rank5BB        = Rank1BB << 32;
constexpr Bitboard Rank6BB        = Rank1BB << 40;
constexpr Bitboard Rank7BB        = Rank1BB << 48;
constexpr Bitboard Rank8BB        = Rank1BB << 56;
constexpr Bitboard NotFileABB     = 0xFEFEFEFEFEFEFEFEULL;
constexpr Bitboard NotFileHBB     = 0x7F7F7F7F7F7F7F7FULL;
constexpr Bitboard AllSquaresBB   = ~Bitboard(0);
constexpr Bitboard DarkSquaresBB  = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard LightSquaresBB = ~DarkSquaresBB;

// Perfect-hash lookup of a slider's attacks from the relevant occupancy bits.
struct MagicEntry {
    Bitboard mask;
    std::uint64_t magic;
    Bitboard* attacks;
    unsigned shift;

    unsigned index(Bitboard occupied) const {
        return unsigned(((occupied & mask) * magic) >> shift);
    }
};

// The generator behind the magics and the Zobrist keys.
class XorShiftRandom {
public:
    explicit XorShiftRandom(std::uint64_t seed) : s(seed) {}
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ULL;
    }
    // About one bit in eight set.
    std::uint64_t sparse() {
        std::uint64_t a = next(), b = next(), c = next();
        return a & b & c;
    }

private:
    std::uint64_t s;
};

extern Bitboard SquareBB[SquareCount];
extern std::uint8_t SquareDistance[SquareCount][SquareCount];
extern Bitboard PawnAttacks[ColorCount][SquareCount];
extern Bitboard PseudoAttacks[PieceTypeSlots][SquareCount];
extern Bitboard LineBB[SquareCount][SquareCount];
extern Bitboard BetweenBB[SquareCount][SquareCount];
extern MagicEntry BishopMagics[SquareCount];
extern MagicEntry RookMagics[SquareCount];

constexpr int BishopTableSize = 5248;
constexpr int RookTableSize   = 102400;

// Fills every table above; safe to call more than once.
void init_bitboards();

// Bit operations.

#if defined(CORVANE_USE_POPCNT) || defined(__POPCNT__)
inline int popcount(Bitboard b) { return __builtin_popcountll(b); }
#else
extern std::uint8_t PopCount16[1 << 16];
inline int popcount(Bitboard b) {
    return PopCount16[b & 0xFFFF] + PopCount16[(b >> 16) & 0xFFFF] +
           PopCount16[(b >> 32) & 0xFFFF] + PopCount16[b >> 48];
}
#endif

#if defined(__GNUC__)
inline Square lsb(Bitboard b) { return Square(__builtin_ctzll(b)); }
inline Square msb(Bitboard b) { return Square(63 ^ __builtin_clzll(b)); }
#else
Square lsb(Bitboard b);
Square msb(Bitboard b);
#endif

inline Square pop_lsb(Bitboard& b) {
    Square s = lsb(b);
    b &= b - 1;
    return s;
}
constexpr bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }

// The square of the set furthest advanced (frontmost) or least advanced (backmost) for c.
inline Square frontmost_square(Color c, Bitboard b) { return c == White ? msb(b) : lsb(b); }
inline Square backmost_square(Color c, Bitboard b) { return c == White ? lsb(b) : msb(b); }

// Geometry.

constexpr Bitboard square_bb(Square s) { return Bitboard(1) << s; }
constexpr Bitboard file_bb(File f) { return FileABB << f; }
constexpr Bitboard rank_bb(Rank r) { return Rank1BB << (8 * r); }
constexpr Bitboard file_bb_of(Square s) { return file_bb(file_of(s)); }
constexpr Bitboard rank_bb_of(Square s) { return rank_bb(rank_of(s)); }

inline int distance(Square a, Square b) { return SquareDistance[a][b]; }
constexpr int file_distance(Square a, Square b) {
    return file_of(a) > file_of(b) ? file_of(a) - file_of(b) : file_of(b) - file_of(a);
}
constexpr int rank_distance(Square a, Square b) {
    return rank_of(a) > rank_of(b) ? rank_of(a) - rank_of(b) : rank_of(b) - rank_of(a);
}

// Squares strictly between a and b on a shared line, plus b; just b when not aligned.
inline Bitboard between_bb(Square a, Square b) { return BetweenBB[a][b]; }
// The whole line through a and b, or empty when they share none.
inline Bitboard line_bb(Square a, Square b) { return LineBB[a][b]; }
inline bool aligned(Square a, Square b, Square c) { return (LineBB[a][b] & square_bb(c)) != 0; }

template <Direction D> constexpr Bitboard shift(Bitboard b) {
    return D == North           ? b << 8
           : D == South         ? b >> 8
           : D == North + North ? b << 16
           : D == South + South ? b >> 16
           : D == East          ? (b << 1) & NotFileABB
           : D == West          ? (b >> 1) & NotFileHBB
           : D == NorthEast     ? (b << 9) & NotFileABB
           : D == NorthWest     ? (b << 7) & NotFileHBB
           : D == SouthEast     ? (b >> 7) & NotFileABB
           : D == SouthWest     ? (b >> 9) & NotFileHBB
                                : 0;
}

// Squares attacked by a whole set of pawns.
template <Color C> constexpr Bitboard pawn_attacks_bb(Bitboard b) {
    return C == White ? shift<NorthWest>(b) | shift<NorthEast>(b)
                      : shift<SouthWest>(b) | shift<SouthEast>(b);
}
constexpr Bitboard pawn_attacks_bb(Color c, Bitboard b) {
    return c == White ? pawn_attacks_bb<White>(b) : pawn_attacks_bb<Black>(b);
}
// Squares attacked by two pawns of the set at once.
template <Color C> constexpr Bitboard pawn_double_attacks_bb(Bitboard b) {
    return C == White ? shift<NorthWest>(b) & shift<NorthEast>(b)
                      : shift<SouthWest>(b) & shift<SouthEast>(b);
}

inline Bitboard pawn_attacks(Color c, Square s) { return PawnAttacks[c][s]; }

constexpr Bitboard adjacent_files_bb(Square s) {
    return ((file_bb_of(s) << 1) & NotFileABB) | ((file_bb_of(s) >> 1) & NotFileHBB);
}
// All squares on ranks ahead of s as seen from c.
constexpr Bitboard forward_ranks_bb(Color c, Square s) {
    return c == White ? ~Rank1BB << (8 * relative_rank_of(White, s))
                      : ~Rank8BB >> (8 * relative_rank_of(Black, s));
}
constexpr Bitboard forward_file_bb(Color c, Square s) {
    return forward_ranks_bb(c, s) & file_bb_of(s);
}
constexpr Bitboard pawn_attack_span(Color c, Square s) {
    return forward_ranks_bb(c, s) & adjacent_files_bb(s);
}
constexpr Bitboard passed_pawn_span(Color c, Square s) {
    return pawn_attack_span(c, s) | forward_file_bb(c, s);
}

// Attacks of a non-pawn piece type for an occupancy (ignored by knights and kings).
template <PieceType Pt> inline Bitboard attacks_of(Square s, Bitboard occupied = 0) {
    static_assert(Pt != Pawn, "pawn attacks depend on the colour");
    if constexpr (Pt == Bishop)
        return BishopMagics[s].attacks[BishopMagics[s].index(occupied)];
    else if constexpr (Pt == Rook)
        return RookMagics[s].attacks[RookMagics[s].index(occupied)];
    else if constexpr (Pt == Queen)
        return attacks_of<Bishop>(s, occupied) | attacks_of<Rook>(s, occupied);
    else
        return PseudoAttacks[Pt][s];
}

inline Bitboard attacks_of(PieceType pt, Square s, Bitboard occupied) {
    switch (pt) {
    case Bishop: return attacks_of<Bishop>(s, occupied);
    case Rook: return attacks_of<Rook>(s, occupied);
    case Queen: return attacks_of<Queen>(s, occupied);
    default: return PseudoAttacks[pt][s];
    }
}

} // namespace Corvane

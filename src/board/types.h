// Shared chess types. Their numeric values are stored in tables and files,
// so the numbering is part of the contract and must not change.
#pragma once

#include <cstdint>

namespace Corvane {

using Bitboard = std::uint64_t;
using Key      = std::uint64_t;

using Color           = int;
// These values take part in arithmetic: colour indexes two-entry tables and multiplies offsets
// such as 8 for pieces or 56 for squares.
constexpr Color White = 0, Black = 1;
constexpr int ColorCount = 2;
// Flipping the low bit swaps 0 and 1, so the argument must be White or Black.
constexpr Color opposite(Color c) { return c ^ 1; }

using Square = int;
// Numbering runs along ranks from A1 = 0 to H8 = 63, so the low three bits hold the file and the
// next three the rank. NoSquare is 64, the same value as SquareCount, and lies outside board-sized
// arrays.
enum : Square {
    SqA1,
    SqB1,
    SqC1,
    SqD1,
    SqE1,
    SqF1,
    SqG1,
    SqH1,
    SqA2,
    SqB2,
    SqC2,
    SqD2,
    SqE2,
    SqF2,
    SqG2,
    SqH2,
    SqA3,
    SqB3,
    SqC3,
    SqD3,
    SqE3,
    SqF3,
    SqG3,
    SqH3,
    SqA4,
    SqB4,
    SqC4,
    SqD4,
    SqE4,
    SqF4,
    SqG4,
    SqH4,
    SqA5,
    SqB5,
    SqC5,
    SqD5,
    SqE5,
    SqF5,
    SqG5,
    SqH5,
    SqA6,
    SqB6,
    SqC6,
    SqD6,
    SqE6,
    SqF6,
    SqG6,
    SqH6,
    SqA7,
    SqB7,
    SqC7,
    SqD7,
    SqE7,
    SqF7,
    SqG7,
    SqH7,
    SqA8,
    SqB8,
    SqC8,
    SqD8,
    SqE8,
    SqF8,
    SqG8,
    SqH8,
    NoSquare,
    SquareCount = 64
};

using File = int;
enum : File { FileA, FileB, FileC, FileD, FileE, FileF, FileG, FileH };
using Rank = int;
enum : Rank { Rank1, Rank2, Rank3, Rank4, Rank5, Rank6, Rank7, Rank8 };

using PieceType = int;
// NoPieceType and AllPieces share 0, which lets a table indexed by piece type keep the union of
// the types in slot 0. Eight slots cover each value the three-bit mask in type_of can give.
enum : PieceType {
    NoPieceType    = 0,
    AllPieces      = 0,
    Pawn           = 1,
    Knight         = 2,
    Bishop         = 3,
    Rook           = 4,
    Queen          = 5,
    King           = 6,
    PieceTypeSlots = 8
};

using Piece = std::int32_t;
// A black piece is its white counterpart plus 8, so bit 3 is the colour and the low three bits are
// the type. Codes 7, 8 and 15 name no piece.
enum : Piece {
    NoPiece     = 0,
    WhitePawn   = 1,
    WhiteKnight = 2,
    WhiteBishop = 3,
    WhiteRook   = 4,
    WhiteQueen  = 5,
    WhiteKing   = 6,
    BlackPawn   = 9,
    BlackKnight = 10,
    BlackBishop = 11,
    BlackRook   = 12,
    BlackQueen  = 13,
    BlackKing   = 14,
    PieceSlots  = 16
};

// The twelve real pieces in the order every per-piece initialisation loop uses.
constexpr Piece AllRealPieces[12] = {WhitePawn,   WhiteKnight, WhiteBishop, WhiteRook,
                                     WhiteQueen,  WhiteKing,   BlackPawn,   BlackKnight,
                                     BlackBishop, BlackRook,   BlackQueen,  BlackKing};

// Indexed by Piece; the two spaces in the middle fill the unused codes 7 and 8 so that 'p' lands
// on 9.
constexpr const char* PieceLetters = " PNBRQK  pnbrqk";

using Move              = std::int32_t;
constexpr Move NoMove   = 0;
// 65 is 1 * 64 + 1, origin and destination both B1, so it differs from NoMove yet still fails
// is_real_move.
constexpr Move NullMove = 65;

using MoveKind = int;
enum : MoveKind { Normal = 0, Promotion = 1, EnPassant = 2, Castling = 3 };

constexpr int MaxMoves = 256;
constexpr int MaxPly   = 246;

struct ScoredMove {
    Move move;
    std::int32_t value;
};

using Value = std::int32_t;
// Mate scores sit within MaxPly of MateValue, so 32000 - 246 = 31754 is the lowest of them.
// NoneValue lies beyond InfiniteValue, and all of these fit in 16 bits.
enum : Value {
    DrawValue             = 0,
    KnownWinValue         = 10000,
    MateValue             = 32000,
    InfiniteValue         = 32001,
    NoneValue             = 32002,
    MateThreshold         = MateValue - MaxPly,
    TablebaseWinThreshold = MateValue - 2 * MaxPly
};
static_assert(MateThreshold == 31754 && TablebaseWinThreshold == 31508);

using Depth = std::int32_t;
enum : Depth {
    QsChecksDepth     = 0,
    QsNoChecksDepth   = -1,
    QsRecapturesDepth = -5,
    NoDepth           = -6,
    DepthOffset       = -7
};

using Bound = int;
// The values are bit flags: ExactBound is UpperBound | LowerBound, so a mask test for either one
// also accepts an exact score.
enum : Bound { NoBound = 0, UpperBound = 1, LowerBound = 2, ExactBound = 3 };

using CastlingRights = int;
// One bit per right, with the combined names as masks: WhiteCastling is 1 | 2 = 3 and KingSide is
// 1 | 4 = 5.
enum : CastlingRights {
    NoCastling         = 0,
    WhiteKingSide      = 1,
    WhiteQueenSide     = 2,
    BlackKingSide      = 4,
    BlackQueenSide     = 8,
    WhiteCastling      = 3,
    BlackCastling      = 12,
    KingSide           = 5,
    QueenSide          = 10,
    AnyCastling        = 15,
    CastlingRightSlots = 16
};

using Direction = int;
// Offsets added to a Square. Nothing stops a step over the edge: SqH1 + East gives SqA2.
enum : Direction {
    North     = 8,
    South     = -8,
    East      = 1,
    West      = -1,
    NorthEast = 9,
    NorthWest = 7,
    SouthEast = -7,
    SouthWest = -9
};

using Phase = int;
enum : Phase { EndgamePhase = 0, MidgamePhase = 128 };
constexpr Value MidgameLimit = 15258;
constexpr Value EndgameLimit = 3915;

// Middlegame and endgame halves packed so that one addition sums both.
using Score = std::int32_t;

// Unsigned arithmetic avoids signed overflow. A negative mg borrows one from the upper half: mg
// -1, eg 1 is stored as 0x0000FFFF, and score_eg undoes the borrow.
constexpr Score pack_score(int mg, int eg) {
    return Score(std::uint32_t(eg) * 65536u + std::uint32_t(mg));
}
constexpr Value score_mg(Score s) { return Value(std::int16_t(std::uint16_t(std::uint32_t(s)))); }
// Adding 32768 first carries back what a negative low half borrowed: 0x0000FFFF becomes
// 0x00017FFF, whose upper half is 1.
constexpr Value score_eg(Score s) {
    return Value(std::int16_t(std::uint16_t((std::uint32_t(s) + 32768u) >> 16)));
}
// Both halves are summed at once, provided each result still fits in a signed 16-bit value.
constexpr Score score_add(Score a, Score b) { return Score(std::uint32_t(a) + std::uint32_t(b)); }
constexpr Score score_sub(Score a, Score b) { return Score(std::uint32_t(a) - std::uint32_t(b)); }
constexpr Score score_mul(Score s, int i) { return Score(std::uint32_t(s) * std::uint32_t(i)); }
// A packed value can't be divided directly, so each half is divided alone, truncating towards
// zero; i must not be 0.
constexpr Score score_div(Score s, int i) { return pack_score(score_mg(s) / i, score_eg(s) / i); }
constexpr Score ZeroScore = 0;

// Piece, square and move helpers.
constexpr Color color_of(Piece p) { return p >> 3; }
constexpr PieceType type_of(Piece p) { return p & 7; }
constexpr Piece make_piece(Color c, PieceType pt) { return c * 8 + pt; }

constexpr File file_of(Square s) { return s & 7; }
constexpr Rank rank_of(Square s) { return s >> 3; }
constexpr Square make_square(File f, Rank r) { return 8 * r + f; }
constexpr bool is_square(Square s) { return s >= SqA1 && s <= SqH8; }
constexpr Square flip_rank(Square s) { return s ^ 56; }
// XOR with 56 flips the three rank bits for Black and changes nothing for White: A1 (0) becomes A8
// (56).
constexpr Square relative_square(Color c, Square s) { return s ^ (56 * c); }
constexpr Rank relative_rank(Color c, Rank r) { return r ^ (7 * c); }
constexpr Rank relative_rank_of(Color c, Square s) { return relative_rank(c, rank_of(s)); }
constexpr Direction pawn_push(Color c) { return c == White ? North : South; }

constexpr Square move_from(Move m) { return (m >> 6) & 63; }
constexpr Square move_to(Move m) { return m & 63; }
constexpr MoveKind move_kind(Move m) { return (m >> 14) & 3; }
// Two bits store the distance from Knight, so a move that isn't a promotion also reads as Knight
// here; check move_kind first.
constexpr PieceType promotion_type(Move m) { return ((m >> 12) & 3) + Knight; }
constexpr Move encode_move(Square from, Square to) { return from * 64 + to; }
// Bits 0-5 hold the destination, 6-11 the origin, 12-13 the promotion piece and 14-15 the kind. E7
// to E8 making a queen is 16384 + 3 * 4096 + 52 * 64 + 60 = 32060.
constexpr Move encode_move(MoveKind kind, Square from, Square to, PieceType pt = Knight) {
    return kind * 16384 + (pt - Knight) * 4096 + from * 64 + to;
}
// Origin equals destination only for NoMove and NullMove.
constexpr bool is_real_move(Move m) { return move_from(m) != move_to(m); }

// Nearer mates score higher: mate_in(3) is 31997 and mate_in(5) is 31995, with mated_in as the
// exact negative.
constexpr Value mate_in(int ply) { return MateValue - ply; }
constexpr Value mated_in(int ply) { return ply - MateValue; }

} // namespace Corvane

// Piece values and the combined material-plus-placement table the position sums.
#pragma once

#include "board/types.h"

namespace Corvane {

enum : int { MidgameIndex = 0, EndgameIndex = 1 };

constexpr Value PawnValueMg = 126, PawnValueEg = 208;
constexpr Value KnightValueMg = 781, KnightValueEg = 854;
constexpr Value BishopValueMg = 825, BishopValueEg = 915;
constexpr Value RookValueMg = 1276, RookValueEg = 1380;
constexpr Value QueenValueMg = 2538, QueenValueEg = 2682;

// [phase][piece]: both colours carry the same value; kings and unused codes hold 0.
constexpr Value PieceValueTable[2][PieceSlots] = {
    {0, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0, 0, PawnValueMg,
     KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0},
    {0, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0, 0, PawnValueEg,
     KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0}};

// From White's point of view: black entries are the negated white entries of the mirrored square.
extern Score PieceSquareTable[PieceSlots][SquareCount];

void init_piece_square_tables();

} // namespace Corvane

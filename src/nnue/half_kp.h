// HalfKP features: every piece but the kings, seen from one perspective's king square.
#pragma once

#include <cstdint>

#include "board/accumulator.h"
#include "board/types.h"
#include "nnue/architecture.h"

namespace Corvane {
class Position;
}

namespace Corvane::Eval::NNUE {

// Start of each piece's 64 squares inside a king square's block of 641, per perspective.
constexpr std::int32_t PieceSquareOffset[ColorCount][PieceSlots] = {
    {0, 1, 129, 257, 385, 513, 641, 0, 0, 65, 193, 321, 449, 577, 705, 0},
    {0, 65, 193, 321, 449, 577, 705, 0, 0, 1, 129, 257, 385, 513, 641, 0},
};

// The black perspective sees the board turned by 180 degrees.
constexpr std::int32_t feature_index(Color perspective, Square kingSquare, Square s, Piece pc) {
    const int flip = perspective == White ? 0 : 63;
    return 641 * (kingSquare ^ flip) + (s ^ flip) + PieceSquareOffset[perspective][pc];
}

struct FeatureIndexList {
    std::int32_t values[MaxActiveFeatures];
    int count = 0;
    void push_back(std::int32_t index) { values[count++] = index; }
};

// Every non-king piece of the position, in ascending square order.
void collect_active_features(const Position& pos, Color perspective, FeatureIndexList& active);

// The features a move record removed and added, seen from the current king square.
void collect_changed_features(const Position& pos, const MovedPieces& dirty, Color perspective,
                              FeatureIndexList& removed, FeatureIndexList& added);

} // namespace Corvane::Eval::NNUE

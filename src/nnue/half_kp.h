// HalfKP features: every piece but the kings, seen from one perspective's king square.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "nnue/architecture.h"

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

} // namespace Corvane::Eval::NNUE

// Per-ply network data kept inside every position state record.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace Corvane {

constexpr int AccumulatorWidth = 256;

enum class AccumulatorState : std::int32_t { Empty = 0, Computed = 1, RefreshRequired = 2 };

// The first-layer sums for both perspectives, white first.
struct Accumulator {
    alignas(32) std::int16_t values[ColorCount][AccumulatorWidth];
    AccumulatorState state[ColorCount];
};
static_assert(sizeof(Accumulator::values[0]) % 32 == 0, "each perspective stays 32-byte aligned");

// What the move leading to a state did to the pieces; NoSquare marks appearing or leaving.
struct MovedPieces {
    std::int32_t count;
    Piece piece[3];
    Square from[3];
    Square to[3];
};

} // namespace Corvane

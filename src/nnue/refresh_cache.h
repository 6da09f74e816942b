// What one thread keeps to make refreshes cheap: for every perspective and king square, the
// accumulator of the last refresh there and the board it was computed for. A refresh then
// only applies the pieces that differ from that board, which in a search are few.
#pragma once

#include <cstdint>

#include "board/accumulator.h"
#include "board/types.h"

namespace Corvane::Eval::NNUE {

struct RefreshEntry {
    alignas(32) std::int16_t values[AccumulatorWidth];
    Bitboard pieces[ColorCount][Queen + 1]; // per colour and piece type (index 0 unused)
    std::uint32_t generation = 0;           // the network the values belong to; 0: none yet
};

struct RefreshCache {
    RefreshEntry entries[ColorCount][SquareCount];
};

} // namespace Corvane::Eval::NNUE

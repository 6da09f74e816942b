// The network's score of a position, with the accumulators brought up to date first.
#pragma once

#include "board/types.h"
#include "nnue/kernels.h"
#include "nnue/refresh_cache.h"

namespace Corvane {
class Position;
}

namespace Corvane::Eval::NNUE {

// Makes the current ply's accumulator of one perspective computed: from the nearest
// computed ply when that is cheaper than a refresh, otherwise by a refresh, which starts
// from the calling thread's cache when one is given.
template <Implementation Impl>
void update_accumulator(const Position& pos, Color perspective, RefreshCache* cache = nullptr);

// From the side to move's point of view. Needs a loaded network.
template <Implementation Impl>
Value network_score(const Position& pos, RefreshCache* cache = nullptr);

inline Value network_score(const Position& pos, RefreshCache* cache = nullptr) {
    return network_score<BestImplementation>(pos, cache);
}

// The same arithmetic for a bare board (a piece per square) refreshed from scratch, for
// tools that hold positions without a Position.
Value network_score(const Piece (&board)[SquareCount], Color sideToMove, Implementation impl);

} // namespace Corvane::Eval::NNUE

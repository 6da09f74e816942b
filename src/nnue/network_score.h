// The network's score of a position, with the accumulators brought up to date first.
#pragma once

#include "board/types.h"
#include "nnue/kernels.h"

namespace Corvane {
class Position;
}

namespace Corvane::Eval::NNUE {

// Makes the current ply's accumulator of one perspective computed: from the nearest
// computed ply when that is cheaper than a refresh, otherwise from scratch.
template <Implementation Impl> void update_accumulator(const Position& pos, Color perspective);

// From the side to move's point of view. Needs a loaded network.
template <Implementation Impl> Value network_score(const Position& pos);

inline Value network_score(const Position& pos) { return network_score<BestImplementation>(pos); }

// The same arithmetic for a bare board (a piece per square) refreshed from scratch, for
// tools that hold positions without a Position.
Value network_score(const Piece (&board)[SquareCount], Color sideToMove, Implementation impl);

} // namespace Corvane::Eval::NNUE

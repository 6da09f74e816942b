// Counting the leaves of the legal move tree.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"

namespace Corvane {

// Deepest count accepted: each level keeps a move list and a state record on the stack,
// and no count anywhere near this depth ever ends anyway.
constexpr int MaxPerftDepth = MaxPly - 1;

// Leaf count to the given depth (depth 1 or less counts each legal move once); 0 for a
// depth beyond MaxPerftDepth.
std::uint64_t perft_count(Position& pos, int depth);

// As perft_count, also writing "<move>: <count>" for every root move in generation order.
// The caller writes the "Nodes searched" total. A set stop flag ends the count early (the
// total is then incomplete): a deep count can take longer than anyone waits.
std::uint64_t perft(Position& pos, int depth, const std::atomic<bool>* stop = nullptr);

} // namespace Corvane

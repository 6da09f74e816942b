// The alpha-beta and quiescence searches and the small tables they share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/types.h"

namespace Corvane {

class Position;
class Thread;
struct SearchFrame;

enum NodeKind { NonPv, Pv };

// Entry i is int((21.3 + 2 ln threads) * ln(i + 0.25 ln i)); the thread count
// enters because more threads search the same tree and can afford to prune more.
extern int ReductionTable[256];
void init_reductions(std::size_t threadCount);

inline Depth reduction(bool improving, Depth d, int moveCount) {
    int r = ReductionTable[d] * ReductionTable[moveCount];
    return (r + 503) / 1024 + (!improving && r > 915);
}

constexpr int late_move_limit(bool improving, Depth d) { return (3 + d * d) / (2 - improving); }

// Positions near the root that some thread is searching right now; a second
// thread arriving at one reduces more instead of duplicating the work.
struct ThreadMarker {
    std::atomic<Thread*> thread{nullptr};
    std::atomic<Key> key{0};
};
constexpr std::size_t ThreadMarkerCount = 1024;
extern ThreadMarker ThreadMarkers[ThreadMarkerCount];

struct RootMoveInfo;

// Appends a reply from the table to a one-move principal variation, for the
// ponder move; returns whether the variation now has two moves.
bool ponder_move_from_table(RootMoveInfo& rm, Position& pos);

template <NodeKind Kind>
Value alpha_beta(Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth,
                 bool cutNode);

template <NodeKind Kind>
Value quiescence(Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth);

} // namespace Corvane

// A legal root move with what the tablebases and the search learned about it: both rank
// the same list, so it sits below them.
#pragma once

#include <vector>

#include "board/types.h"

namespace Corvane {

struct RootMoveInfo {
    explicit RootMoveInfo(Move m) : pv(1, m) {}
    bool operator==(Move m) const { return pv[0] == m; }
    // Best first; the previous iteration breaks ties.
    bool operator<(const RootMoveInfo& other) const {
        return other.score != score ? other.score < score : other.lastScore < lastScore;
    }

    Value score          = -InfiniteValue;
    Value lastScore      = -InfiniteValue;
    int maxPlyReached    = 0;
    int tablebaseRank    = 0;
    Value tablebaseScore = 0;
    std::vector<Move> pv;
};

using RootMoveList = std::vector<RootMoveInfo>;

} // namespace Corvane

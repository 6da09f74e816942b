// One ply of a thread's search stack.
#pragma once

#include "board/types.h"
#include "search/history.h"

namespace Corvane {

struct SearchFrame {
    Move* pv;
    PieceSquareHistory* followUpHistory;
    int ply;
    Move currentMove;
    Move skippedMove;
    Move killers[2];
    Value staticEval;
    int historyScore;
    int moveCount;
    bool inCheck;
    bool pvFlag;
    bool tableHit;
};

} // namespace Corvane

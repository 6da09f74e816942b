// The hand-made evaluation: material, placement, pawns, activity, king danger and more.
#pragma once

#include "board/types.h"
#include "eval/thread_data.h"

namespace Corvane {

class Position;

namespace Eval {

enum EvalTerm : int {
    // Piece terms use their PieceType index (pawns 1 ... king 6).
    MaterialTerm = 8,
    ImbalanceTerm,
    MobilityTerm,
    ThreatTerm,
    PassedTerm,
    SpaceTerm,
    WinnableTerm,
    TotalTerm,
    TermCount
};

// Every term of one traced evaluation, per colour.
struct EvalTrace {
    Score scores[TermCount][ColorCount];
    int scaleFactor;
};

// From the side to move's point of view.
Value evaluate_classical(const Position& pos, ThreadData& td);
// The same value, recording each term into trace (which the caller zeroes).
Value evaluate_classical_traced(const Position& pos, ThreadData& td, EvalTrace& trace);

} // namespace Eval
} // namespace Corvane

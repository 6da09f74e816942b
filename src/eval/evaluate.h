// The one static evaluation the search asks for, and the "eval" breakdown.
#pragma once

#include <cstdint>
#include <string>

#include "board/types.h"
#include "eval/thread_data.h"

namespace Corvane {

class Position;

namespace Eval {

constexpr Value EvaluationLimit = TablebaseWinThreshold - 1;

// The network's raw score counts for more while much material is on the board; the
// trainer fits the rescaled value, so both take it from here.
constexpr int network_scale(Value nonPawnMaterial, int pawns, int r50) {
    return 580 + (nonPawnMaterial + 504 * pawns) / 32 - 4 * r50;
}
constexpr Value NetworkBonus = 28;

// The network's raw score for the side to move. The network code installs it once a network
// is loaded; until then (or with null) "Use NNUE" has no effect and the classical value is used.
using NetworkScoreFunction = Value (*)(const Position& pos, NNUE::RefreshCache* cache);
void set_network_score_function(NetworkScoreFunction f);
bool network_in_use();

// Positions so one-sided that the classical value is taken first; the network is asked
// only where that value comes out balanced after all.
bool large_imbalance(const Position& pos, int r50);

// From the side to move's point of view, within +-EvaluationLimit. The evaluating thread
// passes its own caches and contempt (td) and its node counter (nodes), whose low bits make
// a cheap deterministic coin for the network choice; explicit arguments keep the evaluation
// independent of the thread classes.
Value evaluate(const Position& pos, ThreadData& td, std::uint64_t nodes);

// The term-by-term breakdown; sets td's contempt to zero.
std::string trace_evaluation(const Position& pos, ThreadData& td, std::uint64_t nodes);

} // namespace Eval
} // namespace Corvane

// INTERIM: a material and piece-square evaluation that lets the search run
// before the classical evaluation is part of the build. Remove this file and
// include "eval/evaluate.h" instead once it exists.
#pragma once

#include <algorithm>

#include "board/position.h"

namespace Corvane {

inline Value evaluate(const Position& pos) {
    const Score s   = pos.psq_score();
    const Value npm = std::clamp(pos.non_pawn_material(), EndgameLimit, MidgameLimit);
    const int phase = (npm - EndgameLimit) * MidgamePhase / (MidgameLimit - EndgameLimit);
    Value v         = (score_mg(s) * phase + score_eg(s) * (MidgamePhase - phase)) / MidgamePhase;
    v               = pos.side_to_move() == White ? v : -v;
    v               = v * (100 - pos.fifty_move_counter()) / 100;
    return std::clamp(v + 28, -31507, 31507);
}

} // namespace Corvane

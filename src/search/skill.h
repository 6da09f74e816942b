// Strength limitation: "Skill Level", or "UCI_LimitStrength" with "UCI_Elo".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/types.h"

namespace Corvane {

struct RootMoveInfo;

// Fractional level 0 ... 20 for an Elo setting.
double skill_level_for_elo(int elo);
// Rounds a fractional level up with a probability equal to its fraction, using
// the low ten bits of a random number.
int round_skill_level(double level, std::uint64_t random);

struct SkillLevel {
    int level = 20;
    Move best = NoMove;

    bool enabled() const { return level < 20; }
    // Picks one of the first multiPV root moves, the weaker the level the
    // further from the best score; the moves must be sorted.
    Move choose_weaker_move(const std::vector<RootMoveInfo>& rootMoves, std::size_t multiPV);
};

} // namespace Corvane

/*
 * Weakens play in two steps: an Elo setting becomes a fractional level that is rounded at random,
 * and the level then decides how far below the best score a move may lie and still be chosen.
 */
#include "search/skill.h"

#include <algorithm>
#include <cmath>

#include "board/bitboard.h"
#include "platform/clock.h"
#include "search/thread.h"

namespace Corvane {

double skill_level_for_elo(int elo) {
    double level = std::pow((double(elo) - 1346.6) / 143.4, 1 / 0.806);
    return std::clamp(level, 0.0, 20.0);
}

int round_skill_level(double level, std::uint64_t random) {
    int whole = int(level);
    // A level of 7.25 gives 256 > r, true for 256 of the 1024 values, so it becomes 8 a quarter of
    // the time.
    return whole + ((level - whole) * 1024 > double(random & 1023));
}

Move SkillLevel::choose_weaker_move(const std::vector<RootMoveInfo>& rootMoves,
                                    std::size_t multiPV) {
    // One generator for the whole run, so that repeated searches differ.
    static XorShiftRandom rng{std::uint64_t(now())};

    const Value topScore = rootMoves[0].score;
    const int delta      = std::min(topScore - rootMoves[multiPV - 1].score, 126);
    const int weakness   = 120 - 2 * level;
    int maxScore         = -InfiniteValue;

    for (std::size_t i = 0; i < multiPV; ++i) {
        std::uint32_t r = std::uint32_t(rng.next()) % std::uint32_t(weakness);
        // At level 10 weakness is 100. With delta 50, a move 50 behind gains 39 to 77 and the top
        // move 0 to 38, so either can win.
        std::uint32_t push =
            (std::uint32_t(weakness) * std::uint32_t(topScore - rootMoves[i].score) +
             std::uint32_t(delta) * r) /
            128;
        int score = rootMoves[i].score + int(push);
        if (score >= maxScore) {
            maxScore = score;
            best     = rootMoves[i].pv[0];
        }
    }
    return best;
}

} // namespace Corvane

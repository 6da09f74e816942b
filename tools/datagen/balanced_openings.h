// Start positions made on the spot when no opening file is given: random plies from the
// initial position, kept only when a short search finds them about level.
#pragma once

#include <atomic>
#include <string>

#include "board/psqt.h"
#include "datagen/game_player.h"

namespace Corvane::Datagen {

// Random legal plies from the initial position before the position is judged; an even and
// an odd count, so that either side moves first.
constexpr int OpeningPlies = 8;
// Kept when the search scores it within half a pawn for either side.
constexpr int OpeningWindow = PawnValueEg / 2;
// A position is given up after this many tries and the initial position is used.
constexpr int OpeningTries = 200;

// One opening as FEN, judged with the same node or depth limit as the game's moves by the
// process's thread pool, which must have been started. Gives the initial position when stop
// is set or no try is kept.
std::string balanced_opening(const GameSettings& settings, Random& rng,
                             const std::atomic<bool>& stop);

} // namespace Corvane::Datagen

// One self-play game with the engine's search, and the training records it yields.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "trainer/training_data.h"

namespace Corvane {
class Position;
}

namespace Corvane::Datagen {

struct GameSettings {
    std::int64_t nodes = 5000; // per move; 0 for none
    int depth          = 0;    // per move; 0 for none
    // Each move's node budget is drawn from nodes * (1 +- jitter), so that games from the
    // same opening part ways.
    double jitter = 0.2;
    // Up to this many random legal plies after the opening.
    int randomPlies = 2;
    // The chance that a searched move is replaced by a random legal one, so that the data
    // also hold the positions a search meets after a poor move; 0 leaves every game as it
    // was, random draws included.
    double randomMoves = 0;
    // No records from the first plies the engine plays: they follow random moves.
    int skipPlies = 4;
    // A side resigns when the score stays beyond this for resignPlies plies in a row.
    int resignScore = 2000;
    int resignPlies = 6;
    // A game is called drawn when, from game ply drawPly on, the score stays within
    // drawScore of 0 for drawPlies plies in a row; 0 plies never calls one. Long quiet
    // endgames cost much search and give few new positions.
    int drawPly   = 0;
    int drawScore = 10;
    int drawPlies = 0;
    // Longer games are called drawn.
    int maxPlies = 400;
};

struct GameRecord {
    std::vector<Trainer::PackedPosition> records;
    int whiteResult = 1; // 0 loss, 1 draw, 2 win for white
    int plies       = 0;
    bool complete   = false; // false when stopped before the end
};

// Small and fast; one per worker, seeded so that runs never repeat games.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z               = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z               = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::uint64_t below(std::uint64_t n) { return n ? next() % n : 0; }
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
};

// Plays a game from fen with the search of the process's thread pool, which must have
// been started. Gives up, incomplete, as soon as stop is set.
GameRecord play_game(const std::string& fen, const GameSettings& settings, Random& rng,
                     const std::atomic<bool>& stop);

// Too little material for either side to mate: bare kings, one minor piece, or bishops
// all on squares of one colour.
bool insufficient_material(const Position& pos);

} // namespace Corvane::Datagen

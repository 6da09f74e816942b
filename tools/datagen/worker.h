// A worker process: its own engine with one search thread, playing games into its own file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "datagen/game_player.h"

namespace Corvane::Datagen {

// What a worker tells the parent, in memory shared across the fork.
struct WorkerProgress {
    std::atomic<std::int64_t> records{0}; // written by this run
    std::atomic<std::int64_t> games{0};
};

struct WorkerSettings {
    std::string path;
    std::int64_t quota = 0; // records to add; the last game may go beyond
    std::uint64_t seed = 0;
    // A search of a few thousand nodes fills little of a table, and a small one stays in
    // the caches: 2 MB made about 4% more positions a second than 16.
    int hashMb = 2;
    std::string network; // "EvalFile" of the loaded network; empty: classical evaluation
    GameSettings game;
};

// A worker gives up after this many games in a row without a record: its settings leave
// nothing to record (a quiet game still gives one every few plies).
constexpr int MaxBarrenGames = 1000;

// Runs in the child after fork, before any thread exists in it; without openings it makes
// balanced ones itself. Returns the exit status.
int run_worker(const std::vector<std::string>& openings, const WorkerSettings& settings,
               WorkerProgress& progress);

} // namespace Corvane::Datagen

// One run split into shards, one per cluster task: each shard plays its own share of the
// positions with its own seed, so shards of a run never repeat each other's games.
#pragma once

#include <cstdint>
#include <string>

namespace Corvane::Datagen {

struct Shard {
    std::int64_t index = 0;
    std::int64_t count = 0; // 0: the run is not split
};

// "I/N" with 0 <= I < N; false for anything else.
bool parse_shard(const std::string& text, Shard& shard);

// The shard's share of a run of total positions; the shares of all shards add up to total.
std::int64_t shard_positions(std::int64_t total, const Shard& shard);

// The seed of the shard's games; an unsplit run keeps the seed it was given.
std::uint64_t shard_seed(std::uint64_t seed, const Shard& shard);

} // namespace Corvane::Datagen

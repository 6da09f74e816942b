/*
 * Parses which part of a split run this is and derives its share of the positions and its seed. A
 * count of 0 means no split, and both functions then return their input unchanged.
 */
#include "datagen/shard.h"

#include <cstdlib>

#include "datagen/game_player.h"

namespace Corvane::Datagen {

namespace {

bool parse_count(const std::string& text, std::int64_t& value) {
    // strtoll alone would accept signs and leading spaces; nine digits also keep the value below
    // 2^32, which shard_seed needs to pack two of them.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

} // namespace

bool parse_shard(const std::string& text, Shard& shard) {
    const std::size_t slash = text.find('/');
    Shard s;
    if (slash == text.npos || !parse_count(text.substr(0, slash), s.index) ||
        !parse_count(text.substr(slash + 1), s.count) || s.count < 1 || s.index >= s.count)
        return false;
    shard = s;
    return true;
}

std::int64_t shard_positions(std::int64_t total, const Shard& shard) {
    if (shard.count < 1) return total;
    // The first shards take the remainder: 10 positions over 4 shards give 3, 3, 2 and 2.
    return total / shard.count + (shard.index < total % shard.count);
}

std::uint64_t shard_seed(std::uint64_t seed, const Shard& shard) {
    if (shard.count < 1) return seed;
    // The count enters too: with one seed, a run split 4 ways and one split 8 ways share no
    // shard seed.
    Random r{seed * 0xD1B54A32D192ED03ull ^ std::uint64_t(shard.count) << 32 ^
             std::uint64_t(shard.index)};
    return r.next();
}

} // namespace Corvane::Datagen

// The transposition table shared by all search threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/types.h"

namespace Corvane {

// One 10-byte slot. Threads read and write slots without locks; relaxed
// atomics make that well defined without changing the stored bytes, and
// readers treat every field as a hint (moves are checked for pseudo-legality).
struct HashEntry {
    Move move() const { return Move(moveWord.load(std::memory_order_relaxed)); }
    Value value() const { return Value(valueWord.load(std::memory_order_relaxed)); }
    Value eval() const { return Value(evalWord.load(std::memory_order_relaxed)); }
    Depth depth() const { return Depth(depth_byte()) + DepthOffset; }
    bool is_pv() const { return gen_bound_byte() & 4; }
    Bound bound() const { return Bound(gen_bound_byte() & 3); }

    // Stores a search result; the value must already be in table form.
    void save(Key key, Value v, bool pv, Bound b, Depth d, Move m, Value ev);

    std::uint16_t key_tag() const { return keyTag.load(std::memory_order_relaxed); }
    std::uint8_t depth_byte() const { return depthByte.load(std::memory_order_relaxed); }
    std::uint8_t gen_bound_byte() const { return genBoundByte.load(std::memory_order_relaxed); }

    std::atomic<std::uint16_t> keyTag;
    std::atomic<std::uint8_t> depthByte;
    std::atomic<std::uint8_t> genBoundByte;
    std::atomic<std::uint16_t> moveWord;
    std::atomic<std::int16_t> valueWord;
    std::atomic<std::int16_t> evalWord;
};

constexpr int ClusterSize = 3;

// Two clusters fill one cache line.
struct HashCluster {
    HashEntry entry[ClusterSize];
    char padding[2];
};

static_assert(sizeof(HashEntry) == 10, "an entry must keep its 10-byte layout");
static_assert(sizeof(HashCluster) == 32, "a cluster must stay 32 bytes");
static_assert(std::atomic<std::uint16_t>::is_always_lock_free &&
                  std::atomic<std::uint8_t>::is_always_lock_free,
              "entry fields must be plain memory");

class TranspositionTable {
public:
    // At shutdown. Not left to the destructor: the allocator's own
    // bookkeeping may already be gone by then.
    void release();

    // Sizes the table to mb mebibytes and clears it. When the memory cannot be had,
    // returns false and keeps the old table.
    bool resize(std::size_t mb);
    std::size_t size_mb() const { return numClusters * sizeof(HashCluster) / 1048576; }
    // Zeroes the table with as many workers as there are search threads (at least one).
    void clear();
    void clear(std::size_t workers);
    void advance_generation() { generationByte = std::uint8_t(generationByte + 8); }

    // Never null: the entry of key if present or empty, otherwise the one to replace.
    HashEntry* probe(Key key, bool& found) const;
    HashCluster* cluster_for(Key key) const {
        return &table[(unsigned __int128)key * (unsigned __int128)numClusters >> 64];
    }
    int hashfull() const;

    std::uint8_t generation() const { return generationByte; }
    std::size_t cluster_count() const { return numClusters; }

private:
    friend struct HashEntry;

    std::size_t numClusters     = 0;
    HashCluster* table          = nullptr;
    std::uint8_t generationByte = 0;
};

extern TranspositionTable transpositionTable;

// Mate and tablebase values are stored relative to the node, not the root.
constexpr Value value_to_table(Value v, int ply) {
    return v >= TablebaseWinThreshold ? v + ply : v <= -TablebaseWinThreshold ? v - ply : v;
}

// The inverse of value_to_table; a stored mate that the fifty-move rule would
// prevent is weakened to the largest non-mate value.
constexpr Value value_from_table(Value v, int ply, int rule50) {
    if (v == NoneValue) return NoneValue;
    if (v >= TablebaseWinThreshold) {
        if (v >= MateThreshold && MateValue - v > 99 - rule50) return MateThreshold - 1;
        return v - ply;
    }
    if (v <= -TablebaseWinThreshold) {
        if (v <= -MateThreshold && MateValue + v > 99 - rule50) return -MateThreshold + 1;
        return v + ply;
    }
    return v;
}

} // namespace Corvane

// Keys that tell positions apart for deduplication and for keeping the validation set out
// of training: the board and the side to move, not the labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trainer/training_data.h"

namespace Corvane::Trainer {

// Never 0. Two different positions share a key with probability about 2^-64.
std::uint64_t position_key(const PackedPosition& record);

// A set of keys in one flat table with linear probing, at most 3/4 full: 8 bytes a slot,
// about 11 bytes a key (a node-based set takes 40 and more), so 300M keys need about
// 3.2 GB (while it doubles, 1.5 times that for a moment).
class PositionKeySet {
public:
    explicit PositionKeySet(std::uint64_t expectedKeys = 0);

    // True when the key was not in the set yet.
    bool insert(std::uint64_t key);
    bool contains(std::uint64_t key) const;
    std::uint64_t size() const { return count; }
    std::size_t bytes() const { return slots.size() * sizeof(std::uint64_t); }

private:
    std::size_t home(std::uint64_t key) const {
        return std::size_t((unsigned __int128)(key)*slots.size() >> 64);
    }
    void grow();

    std::vector<std::uint64_t> slots; // 0 is an empty slot
    std::uint64_t count = 0;
};

} // namespace Corvane::Trainer

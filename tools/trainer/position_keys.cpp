/*
 * Hashes a packed position to a nonzero 64-bit key and stores such keys in an open-addressing
 * table. Insertion and lookup start at a key's home slot and walk forward, wrapping at the end,
 * until they meet the key or a zero slot. The load limit kept by insert guarantees that such a
 * walk ends.
 */
#include "trainer/position_keys.h"

#include <algorithm>

namespace Corvane::Trainer {

namespace {

std::uint64_t finalise(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
}

std::uint64_t word(const PackedPosition& r, int at) {
    std::uint64_t w = 0;
    for (int b = 0; b < 8; ++b) w |= std::uint64_t(r[std::size_t(at + b)]) << (8 * b);
    return w;
}

std::size_t slots_for(std::uint64_t keys) {
    return std::max<std::size_t>(16, std::size_t(keys + keys / 3 + 1));
}

} // namespace

std::uint64_t position_key(const PackedPosition& r) {
    const std::uint64_t occupancy = word(r, 0);
    // Nibbles past the last piece carry nothing; a writer may leave them unset.
    const int used   = 4 * std::min(__builtin_popcountll(occupancy), 32);
    std::uint64_t lo = word(r, 8), hi = word(r, 16);
    // With 20 pieces used is 80, so lo stays whole and hi keeps its low 16 bits. The conditions
    // also avoid a shift by 64, which is undefined.
    if (used < 64) lo &= (std::uint64_t(1) << used) - 1;
    if (used < 128) hi &= used <= 64 ? 0 : (std::uint64_t(1) << (used - 64)) - 1;
    std::uint64_t h = finalise(occupancy ^ 0x9E3779B97F4A7C15ull);
    h               = finalise(h ^ lo);
    h               = finalise(h ^ hi ^ (std::uint64_t(r[27]) << 63 | 0x5851F42D4C957F2Dull));
    return h ? h : 1;
}

PositionKeySet::PositionKeySet(std::uint64_t expectedKeys) : slots(slots_for(expectedKeys), 0) {}

bool PositionKeySet::insert(std::uint64_t key) {
    // With 16 slots the limit is 12, so an insert that finds 12 keys stored doubles the table
    // first.
    if (count + 1 > slots.size() * 3 / 4) grow();
    std::size_t i = home(key);
    while (slots[i]) {
        if (slots[i] == key) return false;
        if (++i == slots.size()) i = 0;
    }
    slots[i] = key;
    ++count;
    return true;
}

bool PositionKeySet::contains(std::uint64_t key) const {
    std::size_t i = home(key);
    while (slots[i]) {
        if (slots[i] == key) return true;
        if (++i == slots.size()) i = 0;
    }
    return false;
}

void PositionKeySet::grow() {
    std::vector<std::uint64_t> old(2 * slots.size(), 0);
    old.swap(slots);
    // A key's home depends on the table size, so each key is placed afresh.
    for (std::uint64_t key : old) {
        if (!key) continue;
        std::size_t i = home(key);
        while (slots[i])
            if (++i == slots.size()) i = 0;
        slots[i] = key;
    }
}

} // namespace Corvane::Trainer

#include "search/transposition.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/processor_groups.h"
#include "search/thread.h"

namespace Corvane {

TranspositionTable transpositionTable;

void HashEntry::save(Key key, Value v, bool pv, Bound b, Depth d, Move m, Value ev) {
    const auto tag = std::uint16_t(key);
    // A result without a move leaves the move already stored under the same tag in place.
    if (m != NoMove || tag != key_tag())
        moveWord.store(std::uint16_t(m), std::memory_order_relaxed);

    // This still compares with the old tag, so keyTag must not be written earlier. With an equal
    // tag and an inexact bound, a stored depth byte of 20 yields to a new one of 17 but survives
    // 16.
    if (b == ExactBound || tag != key_tag() || d - DepthOffset + 4 > depth_byte()) {
        keyTag.store(tag, std::memory_order_relaxed);
        depthByte.store(std::uint8_t(d - DepthOffset), std::memory_order_relaxed);
        genBoundByte.store(std::uint8_t(transpositionTable.generation() | (pv ? 4 : 0) | b),
                           std::memory_order_relaxed);
        valueWord.store(std::int16_t(v), std::memory_order_relaxed);
        evalWord.store(std::int16_t(ev), std::memory_order_relaxed);
    }
}

void TranspositionTable::release() {
    threadPool.wait_for_search_finished();
    free_large_pages(table);
    table       = nullptr;
    numClusters = 0;
}

bool TranspositionTable::resize(std::size_t mb) {
    threadPool.wait_for_search_finished();
    // The new block comes first, so a size the machine cannot give leaves the old
    // table as it was. The pages are only touched once the old ones are gone.
    // A 32-bit size (WebAssembly) would wrap for 4096 MB and more, giving a tiny table.
    if (mb > SIZE_MAX / 1048576) return false;
    const std::size_t count = mb * 1048576 / sizeof(HashCluster);
    void* memory            = alloc_large_pages(count * sizeof(HashCluster));
    if (!memory) return false;
    free_large_pages(table);
    // The fields are trivially constructible, so this only starts their lifetime.
    table       = new (memory) HashCluster[count];
    numClusters = count;
    clear();
    return true;
}

void TranspositionTable::clear() { clear(threadPool.size()); }

void TranspositionTable::clear(std::size_t workers) {
    if (!table) return;
    if (workers == 0) workers = 1;
    std::vector<std::thread> pool;
    pool.reserve(workers);
    auto zero_slice = [this, workers](std::size_t idx) {
        const auto stride        = std::size_t(double(numClusters) / double(workers));
        const std::size_t start  = stride * idx;
        const std::size_t length = idx == workers - 1 ? numClusters - start : stride;
        std::memset(static_cast<void*>(&table[start]), 0, length * sizeof(HashCluster));
    };
    for (std::size_t idx = 0; idx < workers; ++idx) {
        try {
            pool.emplace_back([idx, workers, zero_slice] {
                // Binding first makes each slice's pages land on the worker's node.
                if (workers > 8) bind_thread(idx);
                zero_slice(idx);
            });
        } catch (const std::system_error&) {
            // No thread to be had (memory or the system's limit): this one does the slice.
            zero_slice(idx);
        }
    }
    for (std::thread& t : pool) t.join();
}

HashEntry* TranspositionTable::probe(Key key, bool& found) const {
    HashEntry* const entries = cluster_for(key)->entry;
    const auto tag           = std::uint16_t(key);

    for (int i = 0; i < ClusterSize; ++i) {
        HashEntry& e = entries[i];
        if (e.key_tag() == tag || e.depth_byte() == 0) {
            // A hit moves to the current generation, so it stops ageing; the low three bits, bound
            // and PV flag, are kept.
            e.genBoundByte.store(std::uint8_t(generationByte | (e.gen_bound_byte() & 7)),
                                 std::memory_order_relaxed);
            // An empty slot can match a key whose tag is zero, so the depth byte decides.
            found = e.depth_byte() != 0;
            return &e;
        }
    }

    // Older generations are worth eight depth plies less per generation of age.
    auto worth = [this](const HashEntry& e) {
        // 263 is 256 + 7: the 256 covers a wrapped generation counter, the 7 keeps the low three
        // bits from borrowing. Generation 8 against a byte of 251 gives 20 & 0xF8 = 16, two
        // generations.
        return int(e.depth_byte()) - ((263 + int(generationByte) - int(e.gen_bound_byte())) & 0xF8);
    };
    HashEntry* replace = &entries[0];
    for (int i = 1; i < ClusterSize; ++i)
        if (worth(*replace) > worth(entries[i])) replace = &entries[i];
    found = false;
    return replace;
}

int TranspositionTable::hashfull() const {
    int count                 = 0;
    const std::size_t sampled = numClusters < 1000 ? numClusters : 1000;
    for (std::size_t i = 0; i < sampled; ++i)
        for (const HashEntry& e : table[i].entry)
            count += e.depth_byte() != 0 && (e.gen_bound_byte() & 0xF8) == generationByte;
    // Dividing by the entries per cluster turns 1000 sampled clusters into a per-mille figure.
    return count / ClusterSize;
}

} // namespace Corvane

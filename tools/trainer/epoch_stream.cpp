/*
 * Serves one epoch as a series of shuffled buffers, reading one ahead on another thread. The
 * constructor permutes the chunks and starts the first fill; each call of next waits for the
 * pending fill, starts the following one and hands over the finished records. Only one fill runs
 * at a time, and it returns its counts with its records, so the totals are changed by the caller's
 * thread alone.
 */
#include "trainer/epoch_stream.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

#include "trainer/mirror.h"

namespace Corvane::Trainer {

EpochStream::EpochStream(const TrainingFiles& f, const EpochSettings& s)
    : files(f), settings(s), order(f.chunk_count()) {
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(settings.seed));
    recordsPerChunk = f.chunk_records();
    // At least one chunk per buffer, even when a chunk exceeds bufferRecords. The buffer count
    // rounds up: 10 chunks at 4 per buffer make 3 buffers, the last with 2.
    chunksPerBuffer = std::max<std::size_t>(1, settings.bufferRecords / recordsPerChunk);
    buffers         = (order.size() + chunksPerBuffer - 1) / chunksPerBuffer;
    // The task reads members through this, so it must start after they are set.
    if (buffers) pending = std::async(std::launch::async, [this] { return fill(0); });
}

EpochStream::~EpochStream() {
    if (pending.valid()) pending.wait();
}

EpochStream::Filled EpochStream::fill(std::size_t index) const {
    Filled out;
    const std::size_t from               = index * chunksPerBuffer;
    const std::size_t to                 = std::min(order.size(), from + chunksPerBuffer);
    std::vector<PackedPosition>& records = out.records;
    records.reserve((to - from) * recordsPerChunk * (settings.mirror ? 2 : 1));
    for (std::size_t c = from; c < to; ++c)
        if (!files.read_chunk(order[c], records)) return out.ok = false, out;
    out.read = records.size();
    // Left out in place; mirrored copies go at the end.
    std::size_t kept = 0;
    // kept never passes i, so no unread record is overwritten.
    for (std::size_t i = 0; i < out.read; ++i) {
        if (settings.exclude && settings.exclude->contains(position_key(records[i])))
            ++out.excluded;
        else
            records[kept++] = records[i];
    }
    records.resize(kept);
    // Stops at kept, not at the growing size, so copies are not mirrored again.
    for (std::size_t i = 0; settings.mirror && i < kept; ++i) {
        TrainingPosition pos;
        if (!unpack(records[i], pos) || may_castle(pos)) continue;
        // One king a side: no position is its own mirror.
        const PackedPosition m = pack(mirrored(pos));
        // The mirror has its own key and may be excluded although its source is not.
        if (settings.exclude && settings.exclude->contains(position_key(m))) continue;
        records.push_back(m);
        ++out.mirrors;
    }
    // Mixing in the index gives each buffer its own shuffle, repeatable for the same seed.
    std::shuffle(out.records.begin(), out.records.end(),
                 std::mt19937_64(settings.seed ^ (0x9E3779B97F4A7C15ull * (index + 1))));
    return out;
}

bool EpochStream::next(std::vector<PackedPosition>& block) {
    block.clear();
    if (nextBuffer >= buffers) return false;
    Filled filled = pending.get();
    if (!filled.ok) throw std::runtime_error("a training file can no longer be read");
    ++nextBuffer;
    if (nextBuffer < buffers)
        pending = std::async(std::launch::async, [this, i = nextBuffer] { return fill(i); });
    block.swap(filled.records);
    recordsRead += filled.read;
    excludedCount += filled.excluded;
    mirrorCount += filled.mirrors;
    return true;
}

} // namespace Corvane::Trainer

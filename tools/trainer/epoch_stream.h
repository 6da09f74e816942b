// One epoch over training files in random order with bounded memory: the chunks are taken
// in a random permutation, several at a time into a shuffle buffer whose records are
// shuffled together, so that every batch mixes positions of many games from anywhere in
// the data. Each record comes once per epoch (and its mirrored copy when asked). The next
// buffer is read while the caller trains on the last one.
#pragma once

#include <cstdint>
#include <future>
#include <vector>

#include "trainer/position_keys.h"
#include "trainer/training_files.h"

namespace Corvane::Trainer {

struct EpochSettings {
    std::uint64_t seed            = 1;
    std::size_t bufferRecords     = std::size_t(1) << 20; // 32 MB, twice over while reading ahead
    bool mirror                   = false;   // add the mirrored copy of castling-free positions
    const PositionKeySet* exclude = nullptr; // positions that must not be trained on
};

class EpochStream {
public:
    EpochStream(const TrainingFiles& files, const EpochSettings& settings);
    EpochStream(const EpochStream&)            = delete;
    EpochStream& operator=(const EpochStream&) = delete;
    ~EpochStream();

    // The next shuffled buffer; false, with block empty, after the last one. Throws
    // std::runtime_error when a file can no longer be read.
    bool next(std::vector<PackedPosition>& block);

    std::uint64_t records_read() const { return recordsRead; } // of the buffers handed out
    std::uint64_t excluded() const { return excludedCount; }
    std::uint64_t mirrors() const { return mirrorCount; }

private:
    struct Filled {
        std::vector<PackedPosition> records;
        std::uint64_t read = 0, excluded = 0, mirrors = 0;
        bool ok = true;
    };
    Filled fill(std::size_t index) const;

    const TrainingFiles& files;
    EpochSettings settings;
    std::vector<std::uint32_t> order; // chunk permutation
    std::size_t recordsPerChunk, chunksPerBuffer, buffers, nextBuffer = 0;
    std::future<Filled> pending;
    std::uint64_t recordsRead = 0, excludedCount = 0, mirrorCount = 0;
};

} // namespace Corvane::Trainer

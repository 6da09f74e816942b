// Training data too large for memory, read from disk a chunk at a time: one or more
// training files, the generator's folders (every part-<k>.bin inside), or several of
// those joined by commas. Files may still grow while they are read: each counts the whole
// records it held when opened, and a half-written record at its end is left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trainer/training_data.h"

namespace Corvane::Trainer {

// The files a data argument names, in order; false with error set when one is missing.
bool expand_training_paths(const std::string& list, std::vector<std::string>& paths,
                           std::string& error);

// The first of paths that is the same file as one of others, by device and inode, so that
// links and other spellings of a path count; empty when there is none.
std::string same_file(const std::vector<std::string>& paths,
                      const std::vector<std::string>& others);

class TrainingFiles {
public:
    // Records per chunk, the unit of reading and of shuffling across the files.
    static constexpr std::size_t DefaultChunkRecords = 4096;

    explicit TrainingFiles(std::size_t chunkRecords = DefaultChunkRecords);
    TrainingFiles(const TrainingFiles&)            = delete;
    TrainingFiles& operator=(const TrainingFiles&) = delete;
    ~TrainingFiles();

    // Adds the files of list; false (error set) for a missing file or one that is not a
    // version 1 training file.
    bool open(const std::string& list, std::string& error);
    // Records already in memory; they must outlive this object.
    void add_records(const std::vector<PackedPosition>& records);

    std::uint64_t size() const { return total; }
    std::size_t chunk_count() const { return chunks.size(); }
    std::size_t chunk_records() const { return chunkRecords; } // the most a chunk holds
    // Appends chunk c to out; false when the disk no longer gives it.
    bool read_chunk(std::size_t c, std::vector<PackedPosition>& out) const;
    // Every k-th record, k chosen so that about count of them come back.
    bool sample(std::size_t count, std::vector<PackedPosition>& out) const;
    bool read_all(std::vector<PackedPosition>& out) const;
    // Files that ended in part of a record, with the bytes left out.
    const std::vector<std::string>& notes() const { return tails; }

private:
    struct Source {
        int fd;                        // -1 for records in memory
        const PackedPosition* records; // when in memory
        std::string path;
        std::uint64_t count;
        std::uint64_t first; // index of its first record in all the data
    };
    struct Chunk {
        std::uint32_t source;
        std::uint64_t first; // inside the source
        std::uint32_t count;
    };
    void add_source(const Source& s);
    bool read(const Source& s, std::uint64_t first, std::size_t count, PackedPosition* out) const;

    std::size_t chunkRecords;
    std::vector<Source> sources;
    std::vector<Chunk> chunks;
    std::vector<std::string> tails;
    std::uint64_t total = 0;
};

} // namespace Corvane::Trainer

// The generator's output files: the trainer's format, appended one whole game at a time so
// that a run stopped at any moment leaves files the trainer reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trainer/training_data.h"

namespace Corvane::Datagen {

// Records in a training file; 0 for a missing file or one cut short in its header (a full
// disk), -1 for a file that is not one.
std::int64_t count_records(const std::string& path);

class RecordFile {
public:
    RecordFile()                             = default;
    RecordFile(const RecordFile&)            = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();

    // Creates the file with its header (also over a header cut short), or opens an existing
    // one for appending after cutting off a partly written record. False (with error set) when that
    // fails.
    bool open(const std::string& path, std::string& error);
    // One write per game; false when the disk refused part of it.
    bool append(const std::vector<Trainer::PackedPosition>& records);
    std::int64_t records() const { return count; }

private:
    int fd             = -1;
    std::int64_t count = 0;
};

} // namespace Corvane::Datagen

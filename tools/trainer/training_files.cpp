/*
 * Presents several training files and in-memory record arrays as one numbered sequence of records.
 * Opening expands a list into paths, checks each file and keeps its descriptor; add_source then
 * gives the source its place in the sequence and cuts it into chunks. Chunk reads, sampling and
 * full reads all go through read, which uses explicit offsets and so shares no file position
 * between calls. Sources have to be added before anything can be read.
 */
#include "trainer/training_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace Corvane::Trainer {

namespace fs = std::filesystem;

namespace {

// Only the generator's own files: a merged file kept beside them would count twice.
bool is_part_name(const std::string& name) {
    // The bare name part-.bin has 9 characters, so a longer one has at least one character between
    // prefix and suffix, which the loop requires to be digits.
    if (name.size() <= 9 || name.rfind("part-", 0) != 0 ||
        name.compare(name.size() - 4, 4, ".bin") != 0)
        return false;
    for (std::size_t i = 5; i < name.size() - 4; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

} // namespace

bool expand_training_paths(const std::string& list, std::vector<std::string>& paths,
                           std::string& error) {
    std::size_t from = 0;
    // The last item sets from to size + 1, which ends the loop. Empty items are skipped, so "a,,b"
    // gives a and b.
    while (from <= list.size()) {
        std::size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(from, comma - from);
        from                   = comma + 1;
        if (item.empty()) continue;
        std::error_code ec;
        if (fs::is_directory(item, ec)) {
            std::vector<std::string> inside;
            for (const fs::directory_entry& e : fs::directory_iterator(item, ec))
                if (e.is_regular_file(ec) && is_part_name(e.path().filename().string()))
                    inside.push_back(e.path().string());
            if (ec) return error = "cannot list " + item + ": " + ec.message(), false;
            // Directory order is unspecified; sorting makes the sequence repeatable. It compares
            // text, so part-10.bin comes before part-2.bin.
            std::sort(inside.begin(), inside.end());
            if (inside.empty()) return error = item + " holds no part-<k>.bin files", false;
            paths.insert(paths.end(), inside.begin(), inside.end());
        } else {
            // Existence is not checked here; a missing path is reported when TrainingFiles::open
            // tries it.
            paths.push_back(item);
        }
    }
    if (paths.empty()) return error = "no training files in '" + list + "'", false;
    return true;
}

std::string same_file(const std::vector<std::string>& paths,
                      const std::vector<std::string>& others) {
    std::vector<std::pair<dev_t, ino_t>> ids;
    for (const std::string& other : others) {
        struct stat st;
        // stat follows symbolic links, so a link is compared by its target. Paths that cannot be
        // examined are passed over on both sides.
        if (::stat(other.c_str(), &st) == 0) ids.emplace_back(st.st_dev, st.st_ino);
    }
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        for (const auto& id : ids)
            if (id.first == st.st_dev && id.second == st.st_ino) return path;
    }
    return "";
}

// At least 1, because add_source advances by this value and would never finish with 0.
TrainingFiles::TrainingFiles(std::size_t chunk) : chunkRecords(std::max<std::size_t>(1, chunk)) {}

// Each file source owns its descriptor, while memory sources carry -1 and own nothing.
TrainingFiles::~TrainingFiles() {
    for (const Source& s : sources)
        if (s.fd >= 0) ::close(s.fd);
}

// Can be called repeatedly to add more files. Files accepted before a failure stay added.
bool TrainingFiles::open(const std::string& list, std::string& error) {
    std::vector<std::string> paths;
    if (!expand_training_paths(list, paths, error)) return false;
    for (const std::string& path : paths) {
        // Without O_NONBLOCK a FIFO with no writer would hold the open for ever; records are
        // read at random offsets, so only a regular file can serve.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return error = "cannot open " + path + ": " + std::strerror(errno), false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return error = path + " is not a regular file", false;
        }
        char header[HeaderSize] = {};
        // A file shorter than the header gives a short read and is refused as well.
        if (::pread(fd, header, HeaderSize, 0) != ssize_t(HeaderSize) ||
            std::memcmp(header, "CVTD\1\0\0\0", HeaderSize) != 0) {
            ::close(fd);
            return error = path + " is not a version 1 training file", false;
        }
        // The size comes from the fstat above, so later growth is not counted. With 100 bytes
        // after the header, 3 records count and 4 bytes are noted as left out.
        const std::uint64_t body = std::uint64_t(st.st_size) - HeaderSize;
        if (body % RecordSize)
            tails.push_back(path + ": " + std::to_string(body % RecordSize) +
                            " bytes of a half-written record left out");
        // Chunks are read in random order; readahead beyond one would be wasted.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        // From here the destructor closes fd. The final 0 is a placeholder that add_source
        // replaces.
        add_source({fd, nullptr, path, body / RecordSize, 0});
    }
    return true;
}

void TrainingFiles::add_records(const std::vector<PackedPosition>& records) {
    // Only the pointer is kept, so the vector must not reallocate while this object reads from it.
    add_source({-1, records.data(), "memory", records.size(), 0});
}

void TrainingFiles::add_source(const Source& s) {
    sources.push_back(s);
    sources.back().first = total;
    const auto index     = std::uint32_t(sources.size() - 1);
    // With 4096 records per chunk, a source of 10000 gives chunks of 4096, 4096 and 1808. No chunk
    // spans two sources, and an empty source gives none.
    for (std::uint64_t at = 0; at < s.count; at += chunkRecords)
        chunks.push_back(
            {index, at, std::uint32_t(std::min<std::uint64_t>(chunkRecords, s.count - at))});
    total += s.count;
}

// first counts from the start of this source, not of the whole sequence, and the caller keeps the
// range within s.count.
bool TrainingFiles::read(const Source& s, std::uint64_t first, std::size_t count,
                         PackedPosition* out) const {
    if (s.fd < 0) {
        std::memcpy(out, s.records + first, count * RecordSize);
        return true;
    }
    auto* bytes      = reinterpret_cast<char*>(out);
    std::size_t left = count * RecordSize;
    off_t at         = off_t(HeaderSize + first * RecordSize);
    while (left) {
        // pread may return less than asked, so the loop continues from where it stopped. An
        // interrupted call is retried; 0 means the file now ends too early and counts as failure.
        const ssize_t n = ::pread(s.fd, bytes, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        at += n;
        left -= std::size_t(n);
    }
    return true;
}

bool TrainingFiles::read_chunk(std::size_t c, std::vector<PackedPosition>& out) const {
    const Chunk& chunk   = chunks[c];
    const std::size_t at = out.size();
    // The space is added before reading, so after a failure out is longer but its new records are
    // not all filled.
    out.resize(at + chunk.count);
    return read(sources[chunk.source], chunk.first, chunk.count, out.data() + at);
}

bool TrainingFiles::sample(std::size_t count, std::vector<PackedPosition>& out) const {
    // The + 1 keeps the step above zero and the result within count: 1000 records with count 100
    // give step 11 and 91 records.
    const std::uint64_t step = total / std::max<std::size_t>(1, count) + 1;
    std::size_t source       = 0;
    for (std::uint64_t i = 0; i < total; i += step) {
        while (i >= sources[source].first + sources[source].count) ++source;
        PackedPosition r;
        if (!read(sources[source], i - sources[source].first, 1, &r)) return false;
        out.push_back(r);
    }
    return true;
}

bool TrainingFiles::read_all(std::vector<PackedPosition>& out) const {
    // Reserving for all sources at once avoids regrowing, and copying, a large array for each
    // file.
    out.reserve(out.size() + total);
    for (const Source& s : sources) {
        const std::size_t at = out.size();
        out.resize(at + s.count);
        if (!read(s, 0, s.count, out.data() + at)) return false;
    }
    return true;
}

} // namespace Corvane::Trainer

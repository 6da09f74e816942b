/*
 * Keeps a training file as a header followed by whole records, even when an earlier write was
 * interrupted. Opening repairs the tail and sets count from the file size; append then relies on
 * count to know where the last whole record ends. Header checks read with pread, which leaves the
 * file offset alone, so the offset moves only through writes and explicit seeks.
 */
#include "datagen/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Corvane::Datagen {

namespace {

constexpr char Header[Trainer::HeaderSize] = {'C', 'V', 'T', 'D', 1, 0, 0, 0};

// A write may take only part of the data: if 40 of 96 bytes go in, the next round starts at byte
// 40 with 56 left. A signal that interrupts the call is retried; any other error, or no progress,
// fails.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// A file the disk filled up while its header went in: no record, nothing to keep.
bool header_cut_short(int fd, off_t size) {
    if (size >= off_t(Trainer::HeaderSize)) return false;
    char start[Trainer::HeaderSize];
    return ::pread(fd, start, std::size_t(size), 0) == ssize_t(size) &&
           std::memcmp(start, Header, std::size_t(size)) == 0;
}

bool has_header(int fd) {
    char header[Trainer::HeaderSize];
    return ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) &&
           std::memcmp(header, Header, sizeof header) == 0;
}

} // namespace

std::int64_t count_records(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    struct stat st;
    const bool stated = ::fstat(fd, &st) == 0;
    const bool empty  = stated && header_cut_short(fd, st.st_size);
    const bool ok     = stated && (empty || has_header(fd));
    ::close(fd);
    if (!ok) return -1;
    if (empty) return 0;
    // The division rounds down, so a partly written record at the end is not counted.
    return (std::int64_t(st.st_size) - std::int64_t(Trainer::HeaderSize)) /
           std::int64_t(Trainer::RecordSize);
}

RecordFile::~RecordFile() {
    if (fd >= 0) ::close(fd);
}

// On failure fd may stay open; the destructor closes it.
bool RecordFile::open(const std::string& path, std::string& error) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return error = path + ": " + std::strerror(errno), false;
    if (st.st_size > 0 && header_cut_short(fd, st.st_size)) {
        if (::ftruncate(fd, 0) != 0) return error = path + ": " + std::strerror(errno), false;
        st.st_size = 0;
    }
    if (st.st_size == 0) {
        // The offset is still 0 here, even after the truncation, so the header lands at the start.
        if (!write_all(fd, reinterpret_cast<const std::uint8_t*>(Header), sizeof Header))
            return error = path + ": cannot write the header", false;
        st.st_size = sizeof Header;
    }
    if (!has_header(fd)) return error = path + " is not a version 1 training file", false;
    count = (std::int64_t(st.st_size) - std::int64_t(Trainer::HeaderSize)) /
            std::int64_t(Trainer::RecordSize);
    // A record cut off by a full disk or a hard kill would shift every later one.
    const off_t whole = off_t(Trainer::HeaderSize + count * Trainer::RecordSize);
    if (whole != st.st_size && ::ftruncate(fd, whole) != 0)
        return error = path + ": cannot cut off a partial record", false;
    // For an existing file the offset is still 0, and without this seek the first append would
    // overwrite the header.
    if (::lseek(fd, 0, SEEK_END) < 0) return error = path + ": " + std::strerror(errno), false;
    return true;
}

// An empty batch succeeds without a write, so a game that gave no records is not an error.
bool RecordFile::append(const std::vector<Trainer::PackedPosition>& records) {
    if (records.empty()) return true;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(records.size() * Trainer::RecordSize);
    for (const Trainer::PackedPosition& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    const off_t before = off_t(Trainer::HeaderSize + count * Trainer::RecordSize);
    if (!write_all(fd, bytes.data(), bytes.size())) {
        // Leave no half game behind.
        if (::ftruncate(fd, before) == 0) ::lseek(fd, before, SEEK_SET);
        return false;
    }
    // Raised only after the full write, so count always matches the whole records that open found
    // or append added.
    count += std::int64_t(records.size());
    return true;
}

} // namespace Corvane::Datagen

// File views on Linux with mmap.
#include "platform/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Corvane {

// Turns a path into a read-only view of a regular file, checking kind and size on the open
// descriptor before mapping it. Each exit after a successful open closes the descriptor, which the
// mapping outlives, so the caller owes only unmap_file after Mapped. On any other result view
// stays empty.
MapResult map_file(const std::string& path, bool (*accept)(std::size_t size), FileView& view,
                   int& error) {
    view = FileView{};
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return MapResult::NotOpened;

    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = errno;
        ::close(fd);
        return MapResult::MappingFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return MapResult::NotRegular;
    }
    const std::size_t size = std::size_t(info.st_size);
    if (!accept(size)) {
        ::close(fd);
        return MapResult::SizeRejected;
    }
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    // Saved before close can overwrite errno; it has a meaning only when mmap failed.
    error      = errno;
    ::close(fd);
    if (data == MAP_FAILED) return MapResult::ViewFailed;
    ::madvise(data, size, MADV_RANDOM);
    view.data = static_cast<const std::uint8_t*>(data);
    view.size = size;
    return MapResult::Mapped;
}

void unmap_file(FileView& view) {
    if (view.data) ::munmap(const_cast<std::uint8_t*>(view.data), view.size);
    // Emptying the view makes a second call do nothing.
    view = FileView{};
}

} // namespace Corvane

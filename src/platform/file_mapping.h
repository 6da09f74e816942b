// Read-only views of whole files, so that the tablebases touch only the pages a probe needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane {

struct FileView {
    const std::uint8_t* data = nullptr;
    std::size_t size         = 0;
    void* mapping            = nullptr; // the system's mapping object, where it has one
};

enum class MapResult { Mapped, NotOpened, NotRegular, SizeRejected, MappingFailed, ViewFailed };

// Maps the file at path read-only with a random-access hint, if accept(size) holds.
// A FIFO, a device or a directory is NotRegular and never blocks the caller.
// After MappingFailed or ViewFailed, error holds the system's error number.
MapResult map_file(const std::string& path, bool (*accept)(std::size_t size), FileView& view,
                   int& error);

// Releases a view from map_file; an empty view is ignored.
void unmap_file(FileView& view);

} // namespace Corvane

// File views on Windows: a mapping object over the file, then one view of all of it.
#include "platform/file_mapping.h"

#include <windows.h>

namespace Corvane {

// Opens the file, checks its type and size, then builds a mapping object and a view over all of
// it. The file handle is closed on every path, since the mapping object keeps the file open, while
// the mapping handle travels in the view for unmap_file to close. A failure leaves view empty.
MapResult map_file(const std::string& path, bool (*accept)(std::size_t size), FileView& view,
                   int& error) {
    view        = FileView{};
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return MapResult::NotOpened;
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return MapResult::NotRegular;
    }

    DWORD high      = 0;
    const DWORD low = ::GetFileSize(file, &high);
    // A low half of 0xFFFFFFFF can also be part of a real size, as in a file of 0x1FFFFFFFF bytes,
    // so the last error decides.
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
        error = int(::GetLastError());
        ::CloseHandle(file);
        return MapResult::MappingFailed;
    }
    const std::size_t size = std::size_t(high) << 32 | low;
    if (!accept(size)) {
        ::CloseHandle(file);
        return MapResult::SizeRejected;
    }
    HANDLE mapping = ::CreateFileMappingA(file, nullptr, PAGE_READONLY, high, low, nullptr);
    // Read before CloseHandle, which may change the last error.
    if (!mapping) error = int(::GetLastError());
    ::CloseHandle(file);
    if (!mapping) return MapResult::MappingFailed;

    void* data = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!data) {
        error = int(::GetLastError());
        ::CloseHandle(mapping);
        return MapResult::ViewFailed;
    }
    view.data    = static_cast<const std::uint8_t*>(data);
    view.size    = size;
    view.mapping = mapping;
    return MapResult::Mapped;
}

void unmap_file(FileView& view) {
    if (view.data) {
        ::UnmapViewOfFile(view.data);
        ::CloseHandle(view.mapping);
    }
    view = FileView{};
}

} // namespace Corvane

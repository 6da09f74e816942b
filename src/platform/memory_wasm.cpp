// Memory in the browser: one linear memory that grows on demand and has no large pages.
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Corvane {

namespace {
// The callers expect page alignment; the heap reuses blocks, so they are zeroed here.
constexpr std::size_t PageSize = 4096;
} // namespace

void* alloc_large_pages(std::size_t size) {
    if (size == 0 || size > SIZE_MAX - PageSize) return nullptr;
    const std::size_t rounded = (size + PageSize - 1) / PageSize * PageSize;
    void* p                   = std::aligned_alloc(PageSize, rounded);
    if (p) std::memset(p, 0, rounded);
    return p;
}

void free_large_pages(void* p) { std::free(p); }

} // namespace Corvane

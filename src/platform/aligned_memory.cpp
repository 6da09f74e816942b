// The aligned allocator on top of the ordinary heap, the same on every system.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace Corvane {

void* alloc_aligned(std::size_t alignment, std::size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1))) {
        errno = EINVAL;
        return nullptr;
    }
    if (size == 0) return nullptr;
    std::size_t a = alignment < 16 ? 16 : alignment;
    if (size > SIZE_MAX - a - sizeof(void*)) {
        errno = ENOMEM;
        return nullptr;
    }
    // Room for the block's start below the result, however the heap aligns.
    auto* block = static_cast<char*>(std::malloc(size + a + sizeof(void*)));
    if (!block) return nullptr;
    auto start  = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    auto result = reinterpret_cast<char*>((start + a - 1) & ~std::uintptr_t(a - 1));
    std::memcpy(result - sizeof(void*), &block, sizeof(void*));
    return result;
}

void free_aligned(void* p) {
    if (!p) return;
    void* block = nullptr;
    std::memcpy(&block, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
    std::free(block);
}

} // namespace Corvane

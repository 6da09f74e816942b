/*
 * Supplies zero-filled large blocks straight from mmap and blocks of a chosen alignment from
 * malloc. Each kind remembers what its release needs in its own way: mapped lengths sit in a
 * registry keyed by address and guarded by a mutex, while an aligned block stores its malloc
 * pointer just below the address handed out. A pointer must therefore go back to the free function
 * of the same pair.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/process_exit.h"

namespace Corvane {

namespace {

constexpr std::size_t LargePageSize = std::size_t(2) << 20;

// munmap needs the length, which the callers do not keep.
struct MappingRegistry {
    std::mutex mutex;
    std::map<void*, std::size_t> sizes;
};

// Built on first use, so a static object elsewhere can already allocate while it is being
// constructed.
MappingRegistry& mappings() {
    static MappingRegistry r;
    return r;
}

void* map_anonymous(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Maps one large page more than needed and trims both ends to a 2 MiB boundary.
void* map_large_aligned(std::size_t size) {
    // Keeps the rounding and the spare page below from overflowing.
    if (size > SIZE_MAX - 2 * LargePageSize) return nullptr;
    std::size_t rounded = (size + LargePageSize - 1) / LargePageSize * LargePageSize;
    auto* raw           = static_cast<char*>(map_anonymous(rounded + LargePageSize));
    if (!raw) return nullptr;
    auto start = (reinterpret_cast<std::uintptr_t>(raw) + LargePageSize - 1) & ~(LargePageSize - 1);
    char* p    = reinterpret_cast<char*>(start);
    // Head and tail add up to one large page. For 3 MiB, rounded is 4 MiB and 6 MiB are mapped; if
    // raw lies 0.5 MiB past a boundary, head is 1.5 MiB and tail 0.5 MiB.
    std::size_t head = std::size_t(p - raw), tail = LargePageSize - head;
    if (head) munmap(raw, head);
    if (tail) munmap(p + rounded, tail);
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE); // only a hint; ordinary pages are fine too
#endif
    std::lock_guard<std::mutex> lock(mappings().mutex);
    mappings().sizes[p] = rounded;
    return p;
}

} // namespace

void* alloc_large_pages(std::size_t size) {
    if (size == 0) return nullptr;
    if (void* p = map_large_aligned(size)) return p;
    // The second try asks for the exact size, without rounding or the spare page, so it can
    // succeed where the first did not.
    void* p = map_anonymous(size);
    if (p) {
        std::lock_guard<std::mutex> lock(mappings().mutex);
        mappings().sizes[p] = size;
    }
    return p;
}

void free_large_pages(void* p) {
    if (!p) return;
    // Reported when the pointer is not in the registry, where munmap is not tried.
    int error = EINVAL;
    {
        std::lock_guard<std::mutex> lock(mappings().mutex);
        auto it = mappings().sizes.find(p);
        if (it != mappings().sizes.end()) {
            // Unmapping and erasing share one lock. Otherwise another thread could be given the
            // same address and record it before the old entry is erased, losing the new length.
            if (munmap(p, it->second) == 0) {
                mappings().sizes.erase(it);
                return;
            }
            error = errno;
        }
    }
    // The lock is released by now, since cleanup during the exit may free other large pages and
    // need it.
    std::fprintf(stderr, "Failed to free large page memory. Error code: 0x%x\n", unsigned(error));
    exit_process(1);
}

void* alloc_aligned(std::size_t alignment, std::size_t size) {
    // Clearing the lowest set bit leaves zero only for a power of two: 24 & 23 is 16, so 24 is
    // refused.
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
    // With the block at 1008 and an alignment of 64, start is 1016 and the result 1024; the
    // block's address then goes into the 8 bytes at 1016.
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

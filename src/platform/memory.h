// Memory for the big tables: large pages for the transposition table and the
// network's first layer, a chosen alignment for other blocks.
#pragma once

#include <cstddef>

namespace Corvane {

// Zero-filled, page-aligned memory with large pages where the system grants them (Linux:
// 2 MiB aligned with transparent huge pages asked for; Windows: with the lock-memory
// privilege); falls back silently to ordinary pages. Returns nullptr when no memory is
// available.
void* alloc_large_pages(std::size_t size);
// Releases memory from alloc_large_pages; nullptr is ignored. A failure is fatal:
// the message goes to standard error and the process exits with status 1.
void free_large_pages(void* p);

// Memory aligned to max(alignment, 16). An alignment that is not a power of two
// (errno EINVAL) or a size of 0 gives nullptr.
void* alloc_aligned(std::size_t alignment, std::size_t size);
// Releases memory from alloc_aligned; nullptr is ignored.
void free_aligned(void* p);

} // namespace Corvane

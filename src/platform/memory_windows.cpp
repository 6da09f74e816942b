// Large pages on Windows: they need the lock-memory privilege, which most accounts lack,
// so every refusal falls back silently to ordinary pages.
#include "platform/memory.h"
#include "platform/process_exit.h"
#include "platform/windows_calls.h"

#include <cstdio>
#include <cstdlib>

namespace Corvane {

namespace Windows {

// The order must match the fields of MemoryCalls, which are filled by position.
MemoryCalls system_memory_calls() {
    return {
        ::GetLargePageMinimum,   ::GetCurrentProcess, ::OpenProcessToken, ::LookupPrivilegeValueA,
        ::AdjustTokenPrivileges, ::GetLastError,      ::VirtualAlloc,     ::CloseHandle};
}

namespace {

// Returns nullptr at whichever step is refused, so that the caller can go on to ordinary pages.
void* try_large_pages(std::size_t size, const MemoryCalls& calls) {
    const std::size_t largePage = calls.getLargePageMinimum();
    // A minimum of 0 means the system has no large pages; the second test keeps the rounding below
    // from overflowing.
    if (largePage == 0 || size > SIZE_MAX - largePage) return nullptr;

    HANDLE token = nullptr;
    if (!calls.openProcessToken(calls.getCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                &token))
        return nullptr;

    void* memory = nullptr;
    LUID privilege;
    if (calls.lookupPrivilegeValue(nullptr, "SeLockMemoryPrivilege", &privilege)) {
        // previous receives the state the privilege had, so that it can be put back after the
        // allocation.
        TOKEN_PRIVILEGES wanted{}, previous{};
        DWORD previousLength            = 0;
        wanted.PrivilegeCount           = 1;
        wanted.Privileges[0].Luid       = privilege;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // The call succeeds even when the account does not hold the privilege; only the
        // last error tells.
        if (calls.adjustTokenPrivileges(token, FALSE, &wanted, sizeof previous, &previous,
                                        &previousLength) &&
            calls.getLastError() == ERROR_SUCCESS) {
            // MEM_LARGE_PAGES accepts only multiples of the large page: with 2 MiB pages, a
            // request for 3 MiB becomes 4 MiB.
            const std::size_t rounded = (size + largePage - 1) / largePage * largePage;
            memory                    = calls.virtualAlloc(nullptr, rounded,
                                                           MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
            // The privilege is needed only while allocating, and the pages stay valid without it.
            // If it was already enabled, previous lists no change and this call alters nothing.
            calls.adjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr);
        }
    }
    // Reached on every path once the token is open, whether or not memory was obtained.
    calls.closeHandle(token);
    return memory;
}

} // namespace

void* alloc_large_pages(std::size_t size, const MemoryCalls& calls) {
    if (void* p = try_large_pages(size, calls)) return p;
    return calls.virtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

} // namespace Windows

void* alloc_large_pages(std::size_t size) {
    // Stops a size of 0 before the large-page attempt, where it would be rounded to 0 and still go
    // through the privilege steps.
    if (size == 0) return nullptr;
    return Windows::alloc_large_pages(size, Windows::system_memory_calls());
}

void free_large_pages(void* p) {
    if (!p) return;
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, so no lengths are recorded
    // here; p must be the exact address that was handed out.
    if (::VirtualFree(p, 0, MEM_RELEASE)) return;
    // The last error is read as an argument, before fprintf itself runs and can change it.
    std::fprintf(stderr, "Failed to free large page memory. Error code: 0x%lx\n",
                 static_cast<unsigned long>(::GetLastError()));
    exit_process(1);
}

} // namespace Corvane

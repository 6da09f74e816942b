// The Windows calls behind large pages and processor groups, passed as a table so that a
// test can stand in for the one call an emulator cannot really make (the lock-memory
// privilege, a machine with many NUMA nodes).
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstddef>

namespace Corvane::Windows {

struct MemoryCalls {
    decltype(&::GetLargePageMinimum) getLargePageMinimum;
    decltype(&::GetCurrentProcess) getCurrentProcess;
    decltype(&::OpenProcessToken) openProcessToken;
    decltype(&::LookupPrivilegeValueA) lookupPrivilegeValue;
    decltype(&::AdjustTokenPrivileges) adjustTokenPrivileges;
    decltype(&::GetLastError) getLastError;
    decltype(&::VirtualAlloc) virtualAlloc;
    decltype(&::CloseHandle) closeHandle;
};

MemoryCalls system_memory_calls();

// Large pages when the privilege can be enabled, otherwise ordinary committed pages.
void* alloc_large_pages(std::size_t size, const MemoryCalls& calls);

// The optional processor-group functions; a missing one is nullptr.
using ProcessorInformationCall = BOOL(WINAPI*)(LOGICAL_PROCESSOR_RELATIONSHIP,
                                               PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD);
using NodeMaskCall             = BOOL(WINAPI*)(USHORT, PGROUP_AFFINITY);
using ThreadAffinityCall       = BOOL(WINAPI*)(HANDLE, const GROUP_AFFINITY*, PGROUP_AFFINITY);

struct GroupCalls {
    ProcessorInformationCall processorInformation;
    NodeMaskCall nodeProcessorMask;
    ThreadAffinityCall setThreadGroupAffinity;
};

// Looked up in Kernel32.dll at run time, since older systems lack them.
GroupCalls system_group_calls();

// The NUMA node for thread index i, or -1 for none.
int processor_group(std::size_t index, ProcessorInformationCall processorInformation);

// Binds the calling thread to the node of its index (no "Threads" check here).
void bind_thread_to_group(std::size_t index, const GroupCalls& calls);

} // namespace Corvane::Windows

#endif

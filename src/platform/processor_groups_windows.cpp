// Processor groups on Windows: a machine with more than 64 logical processors splits them
// into groups, and a thread runs in one group only unless it is bound to another.
#include "platform/processor_groups.h"
#include "platform/windows_calls.h"

#include <cstdlib>

namespace Corvane {

namespace Windows {

namespace {

template <typename Call> Call kernel32_function(const char* name) {
    HMODULE kernel32 = ::GetModuleHandleA("Kernel32.dll");
    if (!kernel32) return nullptr;
    // Through void* because FARPROC and the real signature are unrelated function types.
    return reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

} // namespace

GroupCalls system_group_calls() {
    return {kernel32_function<ProcessorInformationCall>("GetLogicalProcessorInformationEx"),
            kernel32_function<NodeMaskCall>("GetNumaNodeProcessorMaskEx"),
            kernel32_function<ThreadAffinityCall>("SetThreadGroupAffinity")};
}

int processor_group(std::size_t index, ProcessorInformationCall processorInformation) {
    if (!processorInformation) return -1;
    DWORD length = 0;
    // The first call only learns the size, so its success means something is wrong.
    if (processorInformation(RelationAll, nullptr, &length) || length == 0) return -1;
    auto* buffer = static_cast<char*>(std::malloc(length));
    if (!buffer) return -1;
    if (!processorInformation(RelationAll,
                              reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer),
                              &length)) {
        std::free(buffer);
        return -1;
    }
    int nodes = 0, cores = 0, threads = 0;
    for (DWORD offset = 0; offset < length;) {
        auto* record = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer + offset);
        if (record->Size == 0 || record->Size > length - offset) break;
        if (record->Relationship == RelationNumaNode)
            ++nodes;
        else if (record->Relationship == RelationProcessorCore) {
            ++cores;
            threads += record->Processor.Flags == LTP_PC_SMT ? 2 : 1;
        }
        offset += record->Size;
    }
    std::free(buffer);
    std::vector<int> groups = processor_group_list(nodes, cores, threads);
    return index < groups.size() ? groups[index] : -1;
}

void bind_thread_to_group(std::size_t index, const GroupCalls& calls) {
    const int node = processor_group(index, calls.processorInformation);
    if (node < 0 || !calls.nodeProcessorMask || !calls.setThreadGroupAffinity) return;
    GROUP_AFFINITY affinity{};
    if (calls.nodeProcessorMask(USHORT(node), &affinity))
        calls.setThreadGroupAffinity(::GetCurrentThread(), &affinity, nullptr);
}

} // namespace Windows

int processor_group(std::size_t index) {
    return Windows::processor_group(index, Windows::system_group_calls().processorInformation);
}

void bind_thread(std::size_t index) {
    if (search_thread_count() <= 8) return;
    Windows::bind_thread_to_group(index, Windows::system_group_calls());
}

} // namespace Corvane

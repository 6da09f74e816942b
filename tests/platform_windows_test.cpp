// The decisions of the Windows platform layer, with a fake standing in for the one call
// that an emulator cannot really make.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "platform/processor_groups.h"
#include "platform/windows_calls.h"

using namespace Corvane;

namespace {

constexpr std::size_t TwoMiB = std::size_t(2) << 20;

// How the fakes answer.
struct MemorySetup {
    // The defaults describe a system that grants everything. The cases below fill the fields in
    // order and stop at the one they change, so reordering the fields would alter their meaning.
    SIZE_T largePageMinimum = TwoMiB;
    bool tokenOpens         = true;
    bool privilegeKnown     = true;
    BOOL adjustResult       = TRUE;
    DWORD adjustError       = ERROR_SUCCESS;
    bool largeAllocRefused  = false;
};

// What the large-page code asked of the system.
struct MemoryRecord {
    // Both counts matter for cleaning up: a privilege that was enabled must be given back by a
    // second adjusting call, and an opened token must be closed.
    int adjustCalls = 0, tokensClosed = 0;
    DWORD lastError = ERROR_SUCCESS;
    std::vector<std::pair<SIZE_T, DWORD>> allocations; // size and flags of each call
};

// The Windows calls are plain function pointers that cannot carry data, so the fakes get their
// answers from these globals and leave their records there. Each case sets both anew.
MemorySetup setup;
MemoryRecord script;

SIZE_T WINAPI fake_large_page_minimum() { return setup.largePageMinimum; }

// Hands out a made-up handle of 42, which the other fakes check for. It is never passed to the
// real system.
BOOL WINAPI fake_open_token(HANDLE, DWORD, PHANDLE token) {
    *token = reinterpret_cast<HANDLE>(std::intptr_t(42));
    return setup.tokenOpens;
}

BOOL WINAPI fake_lookup(LPCSTR, LPCSTR name, PLUID luid) {
    EXPECT_STREQ(name, "SeLockMemoryPrivilege");
    luid->LowPart  = 4;
    luid->HighPart = 0;
    return setup.privilegeKnown;
}

// The lock-memory privilege: most accounts lack it, and Wine grants anything.
BOOL WINAPI fake_adjust(HANDLE token, BOOL, PTOKEN_PRIVILEGES privileges, DWORD,
                        PTOKEN_PRIVILEGES previous, PDWORD) {
    EXPECT_EQ(token, reinterpret_cast<HANDLE>(std::intptr_t(42)));
    // Only the first call has to enable the privilege and ask for the previous state. The second
    // call gives that state back, so its contents are not checked here.
    if (++script.adjustCalls == 1) {
        EXPECT_EQ(privileges->PrivilegeCount, 1u);
        EXPECT_EQ(privileges->Privileges[0].Attributes, DWORD(SE_PRIVILEGE_ENABLED));
        EXPECT_NE(previous, nullptr);
    }
    // Set apart from the return value, because Windows reports success even when the privilege was
    // not assigned, and only the last error tells.
    script.lastError = setup.adjustError;
    return setup.adjustResult;
}

DWORD WINAPI fake_last_error() { return script.lastError; }

// Real memory, without the large-page flag the emulator cannot honour.
LPVOID WINAPI recording_alloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    // Recorded before the flag is removed, so the list shows what was really asked for, refused
    // requests included.
    script.allocations.emplace_back(size, type);
    if ((type & MEM_LARGE_PAGES) && setup.largeAllocRefused) return nullptr;
    return ::VirtualAlloc(address, size, type & ~DWORD(MEM_LARGE_PAGES), protect);
}

BOOL WINAPI fake_close(HANDLE handle) {
    EXPECT_EQ(handle, reinterpret_cast<HANDLE>(std::intptr_t(42)));
    ++script.tokensClosed;
    return TRUE;
}

// Starts from the real table and replaces the calls whose answers the cases control; whatever is
// not replaced still goes to the system.
Windows::MemoryCalls fake_memory_calls() {
    Windows::MemoryCalls calls  = Windows::system_memory_calls();
    calls.getLargePageMinimum   = fake_large_page_minimum;
    calls.openProcessToken      = fake_open_token;
    calls.lookupPrivilegeValue  = fake_lookup;
    calls.adjustTokenPrivileges = fake_adjust;
    calls.getLastError          = fake_last_error;
    calls.virtualAlloc          = recording_alloc;
    calls.closeHandle           = fake_close;
    return calls;
}

constexpr DWORD Ordinary = MEM_RESERVE | MEM_COMMIT;
constexpr DWORD Large    = MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES;

// Each case makes one step fail, and the allocation must still succeed with ordinary pages. The
// expected counts show how far the attempt got: the token is closed whenever it was opened, and
// the privilege is adjusted a second time only if enabling it worked.
TEST(WindowsPlatform, LargePagesOnlyWithTheLockMemoryPrivilegeElseSilentFallback) {
    // Large pages need a multiple of the page size, so three pages and 12345 bytes become four
    // pages. The ordinary fallback asks for the size unrounded.
    const SIZE_T size = 3 * TwoMiB + 12345, rounded = 4 * TwoMiB;
    struct Case {
        const char* name;
        MemorySetup setup;
        std::vector<std::pair<SIZE_T, DWORD>> allocations;
        int adjustCalls, tokensClosed;
    } cases[] = {
        {"privilege granted", {}, {{rounded, Large}}, 2, 1},
        {"no large-page support", {0}, {{size, Ordinary}}, 0, 0},
        {"token refused", {TwoMiB, false}, {{size, Ordinary}}, 0, 0},
        {"privilege unknown", {TwoMiB, true, false}, {{size, Ordinary}}, 0, 1},
        {"adjusting fails", {TwoMiB, true, true, FALSE}, {{size, Ordinary}}, 1, 1},
        {"account lacks the privilege",
         {TwoMiB, true, true, TRUE, ERROR_NOT_ALL_ASSIGNED},
         {{size, Ordinary}},
         1,
         1},
        {"large pages refused",
         {TwoMiB, true, true, TRUE, ERROR_SUCCESS, true},
         {{rounded, Large}, {size, Ordinary}},
         2,
         1},
    };
    for (const Case& c : cases) {
        setup  = c.setup;
        // Clears the counts and the last error, so that nothing carries over from the case before.
        script = MemoryRecord{};
        auto* p =
            static_cast<unsigned char*>(Windows::alloc_large_pages(size, fake_memory_calls()));
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(script.allocations, c.allocations) << c.name;
        EXPECT_EQ(script.adjustCalls, c.adjustCalls) << c.name << ": privilege restored";
        EXPECT_EQ(script.tokensClosed, c.tokensClosed) << c.name;
        // The bitwise or is 0 only if both the first and the last byte are.
        EXPECT_EQ(p[0] | p[size - 1], 0) << c.name;
        // The recording fake returned real memory from VirtualAlloc, so the normal release
        // function can take it.
        free_large_pages(p);
    }
}

// Uses the real system calls, which may end in the ordinary fallback; hence only an alignment of
// 4096 is required and not that of a large page.
TEST(WindowsPlatform, LargePageMemoryIsZeroedPageAlignedAndReleased) {
    for (std::size_t size : {std::size_t(1), TwoMiB, 3 * TwoMiB + 12345}) {
        auto* p = static_cast<unsigned char*>(alloc_large_pages(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
        EXPECT_EQ(p[0] | p[size - 1], 0);
        std::memset(p, 1, size);
        free_large_pages(p);
    }
    free_large_pages(nullptr);
}

// A machine description as GetLogicalProcessorInformationEx gives it.
struct Machine {
    // Enough to build the records from: nodes and cores each become one record, and smt marks each
    // core as running two threads. firstCallSucceeds breaks the usual protocol, where asking for
    // the size fails on purpose.
    int nodes = 0, cores = 0;
    bool smt = false, firstCallSucceeds = false;
};

Machine machine;
// A maskedNode of -1 means that no node's mask was asked for.
int maskedNode = -1, affinitySet = 0;

// Lays the records one after another in a byte buffer, as Windows does. A reader steps from one to
// the next by the Size field, so it must be set in each.
std::vector<char> machine_records() {
    std::vector<char> buffer;
    auto append = [&](LOGICAL_PROCESSOR_RELATIONSHIP relation, BYTE flags) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX record{};
        record.Relationship = relation;
        record.Size         = sizeof record;
        if (relation == RelationProcessorCore) record.Processor.Flags = flags;
        const char* bytes = reinterpret_cast<const char*>(&record);
        buffer.insert(buffer.end(), bytes, bytes + sizeof record);
    };
    for (int n = 0; n < machine.nodes; ++n) append(RelationNumaNode, 0);
    append(RelationGroup, 0); // records of other kinds are skipped
    for (int c = 0; c < machine.cores; ++c)
        append(RelationProcessorCore, machine.smt ? LTP_PC_SMT : 0);
    return buffer;
}

BOOL WINAPI fake_processor_information(LOGICAL_PROCESSOR_RELATIONSHIP relation,
                                       PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX buffer,
                                       PDWORD length) {
    EXPECT_EQ(relation, RelationAll);
    const std::vector<char> records = machine_records();
    // Without a buffer only the needed length is reported, and the call normally returns FALSE, as
    // the real function does when the buffer is too small.
    if (!buffer) {
        *length = DWORD(records.size());
        return machine.firstCallSucceeds;
    }
    if (*length < records.size()) return FALSE;
    std::memcpy(buffer, records.data(), records.size());
    *length = DWORD(records.size());
    return TRUE;
}

BOOL WINAPI fake_node_mask(USHORT node, PGROUP_AFFINITY affinity) {
    maskedNode      = node;
    // Gives each node eight processors of its own: node 0 has mask 0xFF and node 1 has 0xFF00.
    affinity->Mask  = KAFFINITY(0xFF) << (8 * node);
    affinity->Group = 0;
    return TRUE;
}

BOOL WINAPI fake_set_affinity(HANDLE thread, const GROUP_AFFINITY* affinity, PGROUP_AFFINITY) {
    EXPECT_EQ(thread, ::GetCurrentThread());
    // The mask must be the one fake_node_mask gave for the node asked last, which ties the two
    // calls together.
    EXPECT_EQ(affinity->Mask, KAFFINITY(0xFF) << (8 * maskedNode));
    ++affinitySet;
    return TRUE;
}

// Two nodes with 16 two-threaded cores make 32 threads. The first 16 fill the nodes in blocks of
// eight, so thread 9 gets 9 / 8 = 1, and the others alternate, so thread 17 gets 17 % 2 = 1.
// Beyond the last thread the answer is -1, meaning no binding.
TEST(WindowsPlatform, ProcessorGroupsFollowTheReportedTopology) {
    machine = {2, 16, true};
    std::vector<int> expected;
    for (int i = 0; i < 32; ++i) expected.push_back(i < 16 ? i / 8 : i % 2);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(Windows::processor_group(std::size_t(i), fake_processor_information),
                  expected[std::size_t(i)])
            << "thread " << i;
    EXPECT_EQ(Windows::processor_group(32, fake_processor_information), -1);

    // Without two-threaded cores there are only as many entries as cores, so index 4 is already
    // past the end.
    machine = {1, 4, false};
    EXPECT_EQ(Windows::processor_group(3, fake_processor_information), 0);
    EXPECT_EQ(Windows::processor_group(4, fake_processor_information), -1);

    machine = {2, 16, true, true};
    EXPECT_EQ(Windows::processor_group(0, fake_processor_information), -1)
        << "a size query that succeeds is a failure";
    EXPECT_EQ(Windows::processor_group(0, nullptr), -1) << "function missing";
}

// With a function missing not even the node mask is asked for, so maskedNode stays -1. The
// complete table is used for threads on both nodes and for index 32, which has no node and must
// stay unbound.
TEST(WindowsPlatform, BindingSetsTheNodeAffinityOnlyWhenEveryFunctionExists) {
    machine = {2, 16, true};
    const Windows::GroupCalls calls{fake_processor_information, fake_node_mask, fake_set_affinity};
    struct Case {
        std::size_t index;
        Windows::GroupCalls calls;
        int node, binds;
    } cases[] = {
        {9, calls, 1, 1},
        {17, calls, 1, 1},
        {16, calls, 0, 1},
        {32, calls, -1, 0},
        {9, {fake_processor_information, nullptr, fake_set_affinity}, -1, 0},
        {9, {fake_processor_information, fake_node_mask, nullptr}, -1, 0},
        {9, {nullptr, fake_node_mask, fake_set_affinity}, -1, 0},
    };
    for (const Case& c : cases) {
        // The fakes only overwrite or add to these, so a value from the case before would pass for
        // a call in this one.
        maskedNode = -1, affinitySet = 0;
        Windows::bind_thread_to_group(c.index, c.calls);
        EXPECT_EQ(maskedNode, c.node) << "thread " << c.index;
        EXPECT_EQ(affinitySet, c.binds) << "thread " << c.index;
    }
}

// Uses the real functions in place of the fakes, so a function that cannot be found would show up
// here.
TEST(WindowsPlatform, TheSystemsProcessorGroupFunctionsAreFound) {
    const Windows::GroupCalls calls = Windows::system_group_calls();
    EXPECT_NE(calls.processorInformation, nullptr);
    EXPECT_NE(calls.nodeProcessorMask, nullptr);
    EXPECT_NE(calls.setThreadGroupAffinity, nullptr);
    EXPECT_GE(processor_group(0), 0) << "thread 0 always has a node";
}

} // namespace

#endif

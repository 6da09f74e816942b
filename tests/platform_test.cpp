/*
 * Tests the platform layer: aligned and large-page memory, the spread of threads over processor
 * groups, CPU list parsing, line input, synchronised output and debug counters. Most tests compare
 * a function with a table of expected results. The output test captures stdout while several
 * threads write, and the debug counters keep their totals between calls, so their test depends on
 * the order of its steps.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_stdout.h"
#include "platform/console_input.h"
#include "platform/debug_counters.h"
#include "platform/memory.h"
#include "platform/processor_groups.h"
#include "platform/sync_output.h"

namespace Corvane {
namespace {

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(Platform, AllocAlignedHonoursAlignmentAndRejectsBadRequests) {
    // An alignment of 1 must still give 16. Refused are 48, which is no power of two, an alignment
    // of 0, a size of 0 and a size that cannot be met.
    struct {
        std::size_t alignment, size;
        bool succeeds;
        std::size_t expectedAlignment;
    } cases[] = {
        {64, 100, true, 64}, {1, 8, true, 16},   {16, 1, true, 16}, {4096, 10, true, 4096},
        {48, 100, false, 0}, {0, 100, false, 0}, {64, 0, false, 0}, {64, SIZE_MAX, false, 0},
    };
    for (const auto& c : cases) {
        errno   = 0;
        void* p = alloc_aligned(c.alignment, c.size);
        EXPECT_EQ(p != nullptr, c.succeeds) << c.alignment << " " << c.size;
        // Refused rows carry an expected alignment of 0, so they have to leave before the modulo.
        if (!p) continue;
        EXPECT_EQ(address(p) % c.expectedAlignment, 0u) << c.alignment;
        std::memset(p, 0xA5, c.size); // the whole block is usable
        free_aligned(p);
    }
    errno = 0;
    EXPECT_EQ(alloc_aligned(48, 100), nullptr);
    EXPECT_EQ(errno, EINVAL);
    free_aligned(nullptr);
}

TEST(Platform, LargePagesAreAlignedZeroedAndReleased) {
    constexpr std::size_t TwoMiB = std::size_t(2) << 20;
    // Less than one 2 MiB page, exactly one, and three with a partial fourth.
    for (std::size_t size : {std::size_t(1), TwoMiB, 3 * TwoMiB + 12345}) {
        auto* p = static_cast<unsigned char*>(alloc_large_pages(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(address(p) % TwoMiB, 0u);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size - 1], 0);
        // Writing has to come after the zero checks; it also shows that the full requested size is
        // usable.
        std::memset(p, 1, size);
        free_large_pages(p);
    }
    free_large_pages(nullptr);
}

TEST(PlatformDeathTest, FreeingUnknownLargePageMemoryIsFatal) {
    static int notMapped;
    // The statement runs in a child process, so its exit with code 1 does not end the test run.
    // The error number after 0x is left open.
    EXPECT_EXIT(free_large_pages(&notMapped), testing::ExitedWithCode(1),
                "Failed to free large page memory. Error code: 0x");
}

TEST(Platform, ProcessorGroupListSpreadsThreadsOverNodes) {
    // With 2 nodes, 16 cores and 32 threads, each node first gets 16 / 2 = 8 entries in a row; the
    // 32 - 16 = 16 threads beyond the cores then alternate between the nodes.
    std::vector<int> expected(8, 0);
    expected.insert(expected.end(), 8, 1);
    for (int t = 0; t < 16; ++t) expected.push_back(t % 2);
    std::vector<int> groups = processor_group_list(2, 16, 32);
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(groups[16], 0);
    EXPECT_EQ(groups[17], 1);
    EXPECT_EQ(groups.size(), 32u) << "index 32 gets no binding";

    // Cores that do not divide evenly leave the remainder to the extra threads.
    EXPECT_EQ(processor_group_list(2, 5, 5), (std::vector<int>{0, 0, 1, 1}));
    // One core per node gives 0, 1, 2, and the three extra threads go round again.
    EXPECT_EQ(processor_group_list(3, 3, 6), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    // No nodes means no list, and no division by the node count.
    EXPECT_TRUE(processor_group_list(0, 4, 8).empty());
}

TEST(Platform, CpuListParsing) {
    // Ranges include both ends and a trailing newline is allowed. A reversed range, letters or a
    // huge range give an empty list.
    struct {
        const char* text;
        std::vector<int> cpus;
    } cases[] = {
        {"0", {0}},
        {"0-3\n", {0, 1, 2, 3}},
        {"0-1,8,10-11", {0, 1, 8, 10, 11}},
        {"", {}},
        {"3-1", {}},
        {"a-b", {}},
        {"0-99999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cpu_list(c.text), c.cpus) << c.text;
}

// Each controller's line ends make the same lines; a CR is a whole line end at once, so
// reading never waits for a character that may not come.
TEST(Platform, LinesEndAtCrOrLfOrBoth) {
    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF", "uci\nisready\n", {"uci", "isready"}},
        {"CR alone", "uci\risready\r", {"uci", "isready"}},
        {"CRLF", "uci\r\nisready\r\n", {"uci", "isready"}},
        {"mixed, with empty lines", "a\r\n\nb\r\rc\n\r\n", {"a", "", "b", "", "c", ""}},
        {"a last line without an end", "go depth 1\nquit", {"go depth 1", "quit"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"other bytes stay", std::string("x\0y\tz\n", 6), {std::string("x\0y\tz", 5)}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        std::stringbuf in(c.input);
        // Must live across all reads of one input: it remembers that the last line ended in CR, so
        // that a directly following LF is dropped. In "b\r\rc" the second CR ends an empty line.
        LineSplitter splitter;
        std::vector<std::string> lines;
        for (std::string line; read_line(in, line, splitter);) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.what;
    }

    // A CRLF cut between two reads (the LF not there yet) still ends one line only.
    LineSplitter splitter;
    std::string line;
    // feed returns true when a character completes a line. 'a' does not, so the || goes on to feed
    // the CR.
    EXPECT_TRUE(splitter.feed('a', line) || splitter.feed('\r', line));
    EXPECT_EQ(line, "a");
    EXPECT_FALSE(splitter.feed('\n', line));
    EXPECT_FALSE(splitter.feed('b', line));
    // At the end of input, finish hands out the text still waiting for a line end.
    EXPECT_TRUE(splitter.finish(line));
    EXPECT_EQ(line, "b");
}

TEST(Platform, SyncOutputKeepsLinesWhole) {
    Testing::CaptureStdout out;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            // The text has no newline, yet 4 * 200 = 800 lines must come back, so SyncOutput ends
            // each line itself.
            for (int i = 0; i < 200; ++i) SyncOutput() << "thread " << t << " line " << i;
        });
    // All writers must be done before the captured text is read.
    for (auto& w : writers) w.join();

    std::istringstream in(out.text());
    int count = 0;
    for (std::string line; std::getline(in, line); ++count)
        EXPECT_TRUE(line.rfind("thread ", 0) == 0 && line.find(" line ") != std::string::npos)
            << line;
    EXPECT_EQ(count, 800);
}

TEST(Platform, DebugCountersReportHitRateAndMean) {
    // Holds only if nothing in this process has used the counters before.
    EXPECT_EQ(debug_report(), "");
    debug_hit(true);
    debug_hit(false);
    // With two arguments the first decides whether the call counts and the second is the hit. That
    // leaves 3 calls with 2 hits, and 200 / 3 is cut to 66.
    debug_hit(false, true); // not counted
    debug_hit(true, true);
    debug_mean(3);
    debug_mean(4);
    EXPECT_EQ(debug_report(), "Total 3 Hits 2 hit rate (%) 66\nTotal 2 Mean 3.500000\n");
}

} // namespace
} // namespace Corvane

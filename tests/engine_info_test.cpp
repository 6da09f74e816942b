/*
 * Pins down what the engine reports about itself: a version made from the build date, two forms of
 * identification and the compiler report. The expected instruction sets come from compiler macros
 * read while this test is compiled, so test and engine need the same target flags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "uci/engine_info.h"

namespace Corvane {
namespace {

TEST(EngineInfo, VersionFromBuildDate) {
    // A one-digit day is padded with a space, as in __DATE__, yet must yield two digits: "Apr  6
    // 2021" gives day 06, month 04, year 21.
    struct {
        const char *date, *version;
    } cases[] = {{"Apr  6 2021", "060421"}, {"Jan 31 1999", "310199"}, {"Dec 20 2026", "201226"}};
    for (const auto& c : cases) EXPECT_EQ(version_from_date(c.date), c.version) << c.date;
}

bool is_version(const std::string& text) {
    return text.size() == 6 && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(EngineInfo, IdentificationForms) {
    const std::string shortForm = engine_id(false), uciForm = engine_id(true);
    // The name and its space take 8 characters and the version 6, so the two forms may differ only
    // from index 14.
    EXPECT_EQ(shortForm.substr(0, 8), "Corvane ");
    EXPECT_TRUE(is_version(shortForm.substr(8, 6))) << shortForm;
    EXPECT_EQ(shortForm.substr(14), " by the Corvane developers");
    EXPECT_EQ(uciForm.substr(0, 14), shortForm.substr(0, 14));
    EXPECT_EQ(uciForm.substr(14), "\nid author the Corvane developers");
}

// The settings words must describe the code the compiler actually generated.
TEST(EngineInfo, CompilerReportClaimsOnlyInstructionSetsTheBuildTargets) {
    const std::string report   = compiler_info();
    const std::string settings = "\nCompilation settings include: ";
    std::size_t compiled = report.find("\nCompiled by "), on = report.find(" on ");
    std::size_t begin = report.find(settings),
                end   = report.find("\n__VERSION__ macro expands to: ");
    ASSERT_EQ(compiled, 0u) << report;
    // A text that is not found has position npos, the largest value, so this chain fails for it
    // too.
    ASSERT_TRUE(on < begin && begin < end && end != std::string::npos) << report;
    ASSERT_EQ(report.back(), '\n');
    ASSERT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
    std::string words = report.substr(begin + settings.size(), end - begin - settings.size());

    struct {
        const char* word;
        bool targeted;
    } sets[] = {
#ifdef __AVX2__
        {"AVX2", true},
#else
        {"AVX2", false},
#endif
#ifdef __SSE4_1__
        {"SSE41", true},
#else
        {"SSE41", false},
#endif
#ifdef __SSSE3__
        {"SSSE3", true},
#else
        {"SSSE3", false},
#endif
#ifdef __POPCNT__
        {"POPCNT", true},
#else
        {"POPCNT", false},
#endif
    };
    EXPECT_EQ(words.rfind(" 64bit", 0), 0u) << words;
    // Rebuilt in fixed order from the words found, so a repeated, unknown or misplaced word makes
    // the strings differ.
    std::string expectedOrder = " 64bit";
    for (const char* w : {"AVX2", "SSE41", "SSSE3", "SSE2", "POPCNT"})
        if (words.find(std::string(" ") + w) != std::string::npos)
            expectedOrder += std::string(" ") + w;
    EXPECT_EQ(words, expectedOrder) << "words out of order or unknown";
    // One direction only: a targeted set may be absent from the report.
    for (const auto& s : sets) {
        if (!s.targeted) {
            EXPECT_EQ(words.find(std::string(" ") + s.word), std::string::npos) << s.word;
        }
    }
}

} // namespace
} // namespace Corvane

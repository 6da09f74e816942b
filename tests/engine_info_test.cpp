#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "uci/engine_info.h"

namespace Corvane {
namespace {

TEST(EngineInfo, IdentificationForms) {
    const std::string shortForm = engine_id(false), uciForm = engine_id(true);
    const std::string credit = " by the Corvane developers";
    ASSERT_EQ(shortForm.rfind("Corvane ", 0), 0u) << shortForm;
    ASSERT_GT(shortForm.size(), 8 + credit.size()) << shortForm;
    ASSERT_EQ(shortForm.substr(shortForm.size() - credit.size()), credit) << shortForm;
    const std::string version = shortForm.substr(8, shortForm.size() - 8 - credit.size());
#ifdef CORVANE_RELEASE_VERSION
    EXPECT_EQ(version, CORVANE_RELEASE_VERSION);
#else
    // Date, then the commit and "-dirty" from a checkout; a bug report must name its code.
    EXPECT_TRUE(std::regex_match(version, std::regex("dev-20[0-9]{6}(-[0-9a-f]{7,}(-dirty)?)?")))
        << version;
#endif
    EXPECT_EQ(uciForm, "Corvane " + version + "\nid author the Corvane developers");
}

// The settings words must describe the code the compiler actually generated.
TEST(EngineInfo, CompilerReportClaimsOnlyInstructionSetsTheBuildTargets) {
    const std::string report   = compiler_info();
    const std::string settings = "\nCompilation settings include: ";
    std::size_t compiled = report.find("\nCompiled by "), on = report.find(" on ");
    std::size_t begin = report.find(settings),
                end   = report.find("\n__VERSION__ macro expands to: ");
    ASSERT_EQ(compiled, 0u) << report;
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
    std::string expectedOrder = " 64bit";
    for (const char* w : {"AVX2", "SSE41", "SSSE3", "SSE2", "POPCNT"})
        if (words.find(std::string(" ") + w) != std::string::npos)
            expectedOrder += std::string(" ") + w;
    EXPECT_EQ(words, expectedOrder) << "words out of order or unknown";
    for (const auto& s : sets) {
        if (!s.targeted) {
            EXPECT_EQ(words.find(std::string(" ") + s.word), std::string::npos) << s.word;
        }
    }
}

} // namespace
} // namespace Corvane

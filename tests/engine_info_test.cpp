/*
 * Checks the two strings the engine reports about itself, its identification and its compiler
 * report, by cutting each at fixed labels and testing what lies between. The version is cut out of
 * the short identification and then used to build the whole expected UCI form, so the two must
 * agree. The expected results follow the macros this test is compiled with: a release version, if
 * defined, and the targeted instruction sets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "uci/engine_info.h"

namespace Corvane {
namespace {

// "dev-" and eight date digits, then "-" and a short commit of 7 or more hex digits, then
// "-dirty", each of the last two optional. (std::regex trips GCC 12's uninitialised-use
// warning under the sanitizers.)
bool is_dev_version(const std::string& v) {
    // True if [from, to) lies within v and holds only characters of set; when nothing outside set
    // follows, the search gives npos, which also passes as >= to.
    auto digits = [&](std::size_t from, std::size_t to, const char* set) {
        return to <= v.size() && v.find_first_not_of(set, from) >= to;
    };
    if (v.rfind("dev-20", 0) != 0 || v.size() < 12 || !digits(6, 12, "0123456789")) return false;
    std::string rest = v.substr(12);
    if (rest.empty()) return true;
    // The suffix has to go before the hex check, which its letters would fail: "-1a2b3c4-dirty"
    // becomes "-1a2b3c4", just the 8 characters required below.
    if (rest.size() >= 6 && rest.substr(rest.size() - 6) == "-dirty") rest.resize(rest.size() - 6);
    return rest.size() >= 8 && rest[0] == '-' &&
           rest.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

TEST(EngineInfo, IdentificationForms) {
    const std::string shortForm = engine_id(false), uciForm = engine_id(true);
    const std::string credit = " by the Corvane developers";
    ASSERT_EQ(shortForm.rfind("Corvane ", 0), 0u) << shortForm;
    // 8 is the length of "Corvane ". Asserting a longer string keeps the subtractions below from
    // wrapping and the version from being empty.
    ASSERT_GT(shortForm.size(), 8 + credit.size()) << shortForm;
    ASSERT_EQ(shortForm.substr(shortForm.size() - credit.size()), credit) << shortForm;
    const std::string version = shortForm.substr(8, shortForm.size() - 8 - credit.size());
#ifdef CORVANE_RELEASE_VERSION
    EXPECT_EQ(version, CORVANE_RELEASE_VERSION);
#else
    // Date, then the commit and "-dirty" from a checkout; a bug report must name its code.
    EXPECT_TRUE(is_dev_version(version)) << version;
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
    // A missing label gives npos, the largest value, so this chain fails for it as well as for a
    // wrong order.
    ASSERT_TRUE(on < begin && begin < end && end != std::string::npos) << report;
    ASSERT_EQ(report.back(), '\n');
    // Three breaks open the labelled lines and one ends the report, so no value may contain a
    // break of its own.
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
    // The known words found were put together in the fixed order, so " 64bit SSE41 AVX2" would
    // differ from the rebuilt " 64bit AVX2 SSE41"; an unknown or repeated word differs too.
    EXPECT_EQ(words, expectedOrder) << "words out of order or unknown";
    for (const auto& s : sets) {
        // Only false claims fail here; a targeted set that the report leaves out is accepted.
        if (!s.targeted) {
            EXPECT_EQ(words.find(std::string(" ") + s.word), std::string::npos) << s.word;
        }
    }
}

} // namespace
} // namespace Corvane

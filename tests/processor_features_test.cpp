#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/processor_features.h"

namespace Corvane {
namespace {

constexpr unsigned Avx2Set =
    FeatureSsse3 | FeatureSse41 | FeaturePopcnt | FeatureAvx2 | FeatureBmi1 | FeatureBmi2;
constexpr unsigned Avx512Set = Avx2Set | FeatureAvx512 | FeatureVnni;

std::string mismatch(unsigned have, unsigned need) {
    char text[320];
    return processor_mismatch(have, need, text, sizeof text) ? text : "";
}

TEST(ProcessorFeatures, RefusalNamesWhatIsMissingAndTheBuildThatFits) {
    struct {
        unsigned have, need;
        const char* expected;
    } cases[] = {
        {0, 0, ""},
        {Avx2Set, Avx2Set, ""},
        {Avx512Set, Avx2Set, ""},
        // A Nehalem: SSE4.1 and POPCNT, no AVX.
        {FeatureSsse3 | FeatureSse41 | FeaturePopcnt, Avx2Set,
         "This Corvane build needs AVX2, BMI1, BMI2, which this processor lacks: use the "
         "x86-64 build instead"},
        // AVX2 in the processor but its state not saved by the system counts as none.
        {Avx2Set & ~FeatureAvx2, Avx2Set,
         "This Corvane build needs AVX2, which this processor lacks: use the x86-64 build "
         "instead"},
        {Avx2Set, Avx512Set,
         "This Corvane build needs AVX-512, AVX-512 VNNI, which this processor lacks: use the "
         "x86-64-avx2 build instead"},
        // AVX-512 without VNNI (Skylake-X) is still the AVX2 build's processor.
        {Avx2Set | FeatureAvx512, Avx512Set,
         "This Corvane build needs AVX-512 VNNI, which this processor lacks: use the "
         "x86-64-avx2 build instead"},
        {0, FeaturePopcnt | FeatureSse41 | FeatureSsse3,
         "This Corvane build needs SSSE3, SSE4.1, POPCNT, which this processor lacks: use the "
         "x86-64 build instead"},
    };
    for (const auto& c : cases) EXPECT_EQ(mismatch(c.have, c.need), c.expected) << c.have;
}

TEST(ProcessorFeatures, BuildForFeaturesPicksTheWidestThatRuns) {
    EXPECT_STREQ(build_for_features(0), "x86-64");
    EXPECT_STREQ(build_for_features(Avx2Set & ~FeatureBmi2), "x86-64");
    EXPECT_STREQ(build_for_features(Avx2Set), "x86-64-avx2");
    EXPECT_STREQ(build_for_features(Avx512Set & ~FeatureVnni), "x86-64-avx2");
    EXPECT_STREQ(build_for_features(Avx512Set), "x86-64-avx512vnni");
}

TEST(ProcessorFeatures, RefusalIsCutToTheBufferAndTerminated) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(processor_mismatch(0, Avx2Set, text, sizeof text));
    EXPECT_EQ(std::strlen(text), sizeof text - 1);
    EXPECT_STREQ(text, "This Corvane bu");
}

// This test program runs, so the processor has what its build needs: detection that
// missed a feature (say, the system's AVX state) would refuse every machine.
TEST(ProcessorFeatures, DetectionFindsWhatThisBuildUses) {
    const unsigned need = required_processor_features();
    EXPECT_EQ(detect_processor_features() & need, need);
#if defined(__x86_64__) && defined(__AVX2__)
    EXPECT_NE(need & FeatureAvx2, 0u);
#endif
    EXPECT_EQ(mismatch(detect_processor_features(), need), "");
}

} // namespace
} // namespace Corvane

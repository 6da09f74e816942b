// What the processor offers against what this build was compiled for. A build for wider
// instructions than the processor has would die on an illegal instruction; the check at
// start names the build to use instead.
#pragma once

namespace Corvane {

// Bits of a feature set. Avx512 stands for the F, BW, DQ and VL subsets together.
enum ProcessorFeature : unsigned {
    FeatureSsse3  = 1u << 0,
    FeatureSse41  = 1u << 1,
    FeaturePopcnt = 1u << 2,
    FeatureAvx2   = 1u << 3,
    FeatureBmi1   = 1u << 4,
    FeatureBmi2   = 1u << 5,
    FeatureAvx512 = 1u << 6,
    FeatureVnni   = 1u << 7,
};

// The features of the running processor that its system also enables (the vector
// registers' state saved on task switches); 0 on other processors than x86-64.
unsigned detect_processor_features();

// The features this build's code uses.
unsigned required_processor_features();

// The released build that fits a processor with these features, e.g. "x86-64-avx2".
const char* build_for_features(unsigned features);

// Writes the one-line refusal for a processor with "have" running a build that needs "need"
// into text (NUL-terminated, cut to size); returns false, writing nothing, when it fits.
bool processor_mismatch(unsigned have, unsigned need, char* text, unsigned size);

} // namespace Corvane

// Compiled for the baseline instruction set whatever the build's: it runs before anything
// else and must not use what it checks for. For the same reason it calls only C functions
// and functions of its own: an inline or template function shared with other files may be
// taken from their wider-compiled copies at link time.
#include "platform/processor_features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace Corvane {

namespace {

struct FeatureName {
    unsigned bit;
    const char* name;
};

constexpr FeatureName FeatureNames[] = {
    {FeatureSsse3, "SSSE3"},    {FeatureSse41, "SSE4.1"},      {FeaturePopcnt, "POPCNT"},
    {FeatureAvx2, "AVX2"},      {FeatureBmi1, "BMI1"},         {FeatureBmi2, "BMI2"},
    {FeatureAvx512, "AVX-512"}, {FeatureVnni, "AVX-512 VNNI"},
};

constexpr unsigned Avx2Build =
    FeatureSsse3 | FeatureSse41 | FeaturePopcnt | FeatureAvx2 | FeatureBmi1 | FeatureBmi2;
constexpr unsigned Avx512Build = Avx2Build | FeatureAvx512 | FeatureVnni;

void append(char* text, unsigned size, unsigned& used, const char* part) {
    while (*part && used + 1 < size) text[used++] = *part++;
    text[used] = '\0';
}

#if defined(__x86_64__)
unsigned long long extended_control_register() {
    unsigned eax = 0, edx = 0;
    // Encoded by hand: the mnemonic needs the XSAVE instruction set enabled.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}
#endif

// Runs before every other initialiser of the program, so before any wider instruction.
__attribute__((constructor(101))) void refuse_unfit_processor() {
    char text[320];
    if (!processor_mismatch(detect_processor_features(), required_processor_features(), text,
                            sizeof text))
        return;
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

unsigned detect_processor_features() {
    unsigned features = 0;
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    if (c & bit_SSSE3) features |= FeatureSsse3;
    if (c & bit_SSE4_1) features |= FeatureSse41;
    if (c & bit_POPCNT) features |= FeaturePopcnt;
    // The system must save the vector registers: XCR0 says which ones it does.
    const bool osSaves            = (c & bit_OSXSAVE) && (c & bit_AVX);
    const unsigned long long xcr0 = osSaves ? extended_control_register() : 0;
    const bool ymmState           = (xcr0 & 0x6) == 0x6;
    const bool zmmState           = (xcr0 & 0xe6) == 0xe6;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return features;
    if (b & bit_BMI) features |= FeatureBmi1;
    if (b & bit_BMI2) features |= FeatureBmi2;
    if ((b & bit_AVX2) && ymmState) features |= FeatureAvx2;
    const unsigned avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL;
    if ((b & avx512) == avx512 && zmmState) {
        features |= FeatureAvx512;
        if (c & bit_AVX512VNNI) features |= FeatureVnni;
    }
#endif
    return features;
}

unsigned required_processor_features() {
    unsigned need = 0;
#if defined(__x86_64__)
#if defined(CORVANE_USE_POPCNT)
    need |= FeaturePopcnt;
#endif
#if defined(CORVANE_USE_SSSE3)
    need |= FeatureSsse3;
#endif
#if defined(CORVANE_USE_SSE41)
    need |= FeatureSse41;
#endif
#if defined(CORVANE_USE_AVX2)
    need |= Avx2Build;
#endif
#if defined(CORVANE_USE_AVX512VNNI)
    need |= Avx512Build;
#endif
#endif
    return need;
}

const char* build_for_features(unsigned features) {
    if ((features & Avx512Build) == Avx512Build) return "x86-64-avx512vnni";
    if ((features & Avx2Build) == Avx2Build) return "x86-64-avx2";
    return "x86-64";
}

bool processor_mismatch(unsigned have, unsigned need, char* text, unsigned size) {
    const unsigned missing = need & ~have;
    if (!missing || !size) return false;
    unsigned used = 0;
    text[0]       = '\0';
    append(text, size, used, "This Corvane build needs ");
    bool first = true;
    for (const FeatureName& f : FeatureNames)
        if (missing & f.bit) {
            if (!first) append(text, size, used, ", ");
            append(text, size, used, f.name);
            first = false;
        }
    append(text, size, used, ", which this processor lacks: use the ");
    append(text, size, used, build_for_features(have));
    append(text, size, used, " build instead");
    return true;
}

} // namespace Corvane

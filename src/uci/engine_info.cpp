/*
 * Builds the engine's self-description texts from the version text, compiler-predefined macros and
 * build defines. The preprocessor settles compiler, platform and instruction sets, so the report
 * describes the build, not the processor it runs on.
 */
#include "uci/engine_info.h"

#include "corvane_version.h"

namespace Corvane {

// Only the joining text differs between the forms. The UCI form supplies the "id author " prefix
// of its second line but no "id name " for the first.
std::string engine_id(bool uciForm) {
    return std::string("Corvane ") + CORVANE_VERSION_TEXT + (uciForm ? "\nid author " : " by ") +
           AuthorCredit;
}

std::string compiler_info() {
    std::string compiler;
#if defined(__clang__)
    // Clang also defines __GNUC__, so it has to be tested before the GCC branch or it would be
    // reported as g++.
    compiler = "clang++ " + std::to_string(__clang_major__) + "." +
               std::to_string(__clang_minor__) + "." + std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    compiler = "g++ (GNUC) " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) +
               "." + std::to_string(__GNUC_PATCHLEVEL__);
#else
    compiler             = "unknown compiler";
#endif
#if defined(__MINGW64__)
    compiler = "MinGW-w64 " + compiler;
#endif
#if defined(_WIN32)
    std::string platform = "Windows";
#elif defined(__EMSCRIPTEN__)
    std::string platform = "WebAssembly";
#elif defined(__linux__) && defined(__aarch64__)
    // The narrower Linux test comes first; after the plain __linux__ test it would never be
    // reached.
    std::string platform = "Linux aarch64";
#elif defined(__linux__)
    std::string platform = "Linux";
#else
    std::string platform = "unknown system";
#endif
#if defined(__wasm32__)
    std::string settings = " 32bit";
#else
    std::string settings = " 64bit";
#endif
#if defined(CORVANE_USE_AVX2)
    // These tests are independent rather than an #elif chain, so a build with several defines
    // lists each one. Every name brings its own leading space.
    settings += " AVX2";
#endif
#if defined(CORVANE_USE_SSE41)
    settings += " SSE41";
#endif
#if defined(CORVANE_USE_SSSE3)
    settings += " SSSE3";
#endif
#if defined(CORVANE_USE_SSE2)
    settings += " SSE2";
#endif
#if defined(CORVANE_USE_NEON)
    settings += " NEON";
#endif
#if defined(CORVANE_USE_SIMD128)
    settings += " SIMD128";
#endif
#if defined(CORVANE_USE_POPCNT)
    settings += " POPCNT";
#endif
    return "\nCompiled by " + compiler + " on " + platform +
           "\nCompilation settings include: " + settings +
           "\n__VERSION__ macro expands to: " + __VERSION__ + "\n";
}

} // namespace Corvane

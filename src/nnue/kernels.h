// The arithmetic of inference, once per implementation. Every implementation gives the
// same integers; the build's best one is used by the engine, the others by tests and
// benchmarks.
#pragma once

#include <cstdint>

#include "nnue/layer_stack.h"
#include "nnue/network.h"

namespace Corvane::Eval::NNUE {

enum class Implementation { Scalar, Avx2, Neon, Simd128 };

#if defined(CORVANE_USE_AVX2)
constexpr Implementation BestImplementation = Implementation::Avx2;
#elif defined(CORVANE_USE_NEON)
constexpr Implementation BestImplementation = Implementation::Neon;
#elif defined(CORVANE_USE_SIMD128)
constexpr Implementation BestImplementation = Implementation::Simd128;
#else
constexpr Implementation BestImplementation = Implementation::Scalar;
#endif

// A damaged file's biases can sit at the ends of the 32-bit range: the 32-bit sums wrap,
// as vector adds do, instead of overflowing, so that every implementation still agrees.
inline std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}

constexpr bool implementation_available(Implementation impl) {
    return impl == Implementation::Scalar || impl == BestImplementation;
}

#define CORVANE_NNUE_KERNELS                                                                       \
    /* to = from - rows(removed) + rows(added), 16-bit wrapping; to may be from. */                \
    void update_rows(const FeatureTransformer& ft, const std::int16_t* from, std::int16_t* to,     \
                     const std::int32_t* removed, int removedCount, const std::int32_t* added,     \
                     int addedCount);                                                              \
    /* to = biases + rows(active). */                                                              \
    void refresh_rows(const FeatureTransformer& ft, std::int16_t* to, const std::int32_t* active,  \
                      int activeCount);                                                            \
    /* Clamps both accumulator halves to 0..127, side to move first. */                            \
    void transform(const std::int16_t* own, const std::int16_t* other, std::uint8_t* input);       \
    /* The three layers; returns the output sum divided by 16. */                                  \
    std::int32_t propagate(const LayerStack& stack, const std::uint8_t* input);

namespace Scalar {
CORVANE_NNUE_KERNELS
}

#ifdef CORVANE_USE_AVX2
namespace Avx2 {
CORVANE_NNUE_KERNELS
}
#endif

#ifdef CORVANE_USE_NEON
namespace Neon {
CORVANE_NNUE_KERNELS
}
#endif

#ifdef CORVANE_USE_SIMD128
namespace Simd128 {
CORVANE_NNUE_KERNELS
}
#endif

#undef CORVANE_NNUE_KERNELS

// The kernels of one implementation, for tests and benchmarks that compare them.
struct KernelSet {
    decltype(&Scalar::update_rows) update_rows;
    decltype(&Scalar::refresh_rows) refresh_rows;
    decltype(&Scalar::transform) transform;
    decltype(&Scalar::propagate) propagate;
};

inline KernelSet kernel_set(Implementation impl) {
#ifdef CORVANE_USE_AVX2
    if (impl == Implementation::Avx2)
        return {Avx2::update_rows, Avx2::refresh_rows, Avx2::transform, Avx2::propagate};
#endif
#ifdef CORVANE_USE_NEON
    if (impl == Implementation::Neon)
        return {Neon::update_rows, Neon::refresh_rows, Neon::transform, Neon::propagate};
#endif
#ifdef CORVANE_USE_SIMD128
    if (impl == Implementation::Simd128)
        return {Simd128::update_rows, Simd128::refresh_rows, Simd128::transform,
                Simd128::propagate};
#endif
    return {Scalar::update_rows, Scalar::refresh_rows, Scalar::transform, Scalar::propagate};
}

} // namespace Corvane::Eval::NNUE

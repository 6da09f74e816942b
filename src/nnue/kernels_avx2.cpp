#ifdef CORVANE_USE_AVX2

#include <immintrin.h>

#include <cstring>

#include "nnue/kernels.h"

namespace Corvane::Eval::NNUE::Avx2 {

namespace {

constexpr int Registers     = HalfDimensions / 16;
constexpr int TileRegisters = 8;

inline __m256i load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

#if defined(__AVX512VNNI__) && defined(__AVX512VL__)
// Outputs 8o..8o+7 sit in sums[o]. The machine multiplies groups of four input bytes by
// their weights and adds them in 32 bits in one instruction, exactly; two chains of sums
// keep that instruction's latency out of the way.
template <int Inputs>
void layer_sums(const HiddenLayer<Inputs>& layer, const std::uint8_t* x, __m256i (&sums)[4]) {
    static_assert(Inputs % 8 == 0, "groups are taken in pairs");
    __m256i even[4], odd[4];
    for (int o = 0; o < 4; ++o) {
        even[o] = load(layer.biases + 8 * o);
        odd[o]  = _mm256_setzero_si256();
    }
    for (int g = 0; g < Inputs / 4; g += 2) {
        std::int32_t groups[2];
        std::memcpy(groups, x + 4 * g, 8);
        const __m256i in0    = _mm256_set1_epi32(groups[0]);
        const __m256i in1    = _mm256_set1_epi32(groups[1]);
        const std::int8_t* w = layer.weights + 128 * g;
        for (int o = 0; o < 4; ++o) {
            even[o] = _mm256_dpbusd_epi32(even[o], in0, load(w + 32 * o));
            odd[o]  = _mm256_dpbusd_epi32(odd[o], in1, load(w + 128 + 32 * o));
        }
    }
    for (int o = 0; o < 4; ++o) sums[o] = _mm256_add_epi32(even[o], odd[o]);
}
#else
// Four input bytes in every 32-bit lane (one broadcast load).
inline __m256i broadcast_group(const std::uint8_t* x) {
    std::int32_t group;
    std::memcpy(&group, x, 4);
    return _mm256_set1_epi32(group);
}

// Outputs 8o..8o+7 sit in sums[o]; every group of four inputs is broadcast against the
// weights of eight outputs, and the 16-bit halves are widened once per block: on cores with
// one vector multiplier the widening multiply is a fifth of the work at 16 inputs.
template <int Inputs, int Block>
void block_sums(const HiddenLayer<Inputs>& layer, const std::uint8_t* x, __m256i (&sums)[4]) {
    const __m256i ones = _mm256_set1_epi16(1);
    for (int o = 0; o < 4; ++o) sums[o] = load(layer.biases + 8 * o);
    const std::int8_t* w = layer.weights;
    for (const std::uint8_t* end = x + Inputs; x != end;) {
        __m256i part[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                           _mm256_setzero_si256()};
        // No test for groups of four zero inputs: with the built-in network about two
        // inputs in three are zero but only one group in five is, and skipping them (test
        // or mask) cost more than it saved.
        // Unrolled in full, GCC parks three of the four sums' products on the stack until
        // the end of the block; two groups at a time, every sum stays in a register.
#pragma GCC unroll 2
        for (int q = 0; q < Block / 4; ++q, x += 4, w += 128) {
            const __m256i in = broadcast_group(x);
            for (int o = 0; o < 4; ++o)
                part[o] = _mm256_add_epi16(part[o], _mm256_maddubs_epi16(in, load(w + 32 * o)));
        }
        for (int o = 0; o < 4; ++o)
            sums[o] = _mm256_add_epi32(sums[o], _mm256_madd_epi16(part[o], ones));
    }
}

template <int Inputs>
void layer_sums(const HiddenLayer<Inputs>& layer, const std::uint8_t* x, __m256i (&sums)[4]) {
    if (LongSumBlock<Inputs> != ShortSumBlock && layer.longSums)
        block_sums<Inputs, LongSumBlock<Inputs>>(layer, x, sums);
    else
        block_sums<Inputs, ShortSumBlock>(layer, x, sums);
}
#endif

template <int Inputs>
void hidden_layer(const HiddenLayer<Inputs>& layer, const std::uint8_t* x, std::uint8_t* out) {
    __m256i sums[4];
    layer_sums(layer, x, sums);
    if (layer.overflowCount > 0) {
        alignas(32) std::int32_t s[HiddenDimensions];
        for (int o = 0; o < 4; ++o)
            _mm256_store_si256(reinterpret_cast<__m256i*>(s + 8 * o), sums[o]);
        for (int i = 0; i < layer.overflowCount; ++i) {
            const OverflowWeight& ow = layer.overflow[i];
            s[ow.output]             = wrapping_add(s[ow.output], x[ow.input] * ow.weight);
        }
        for (int o = 0; o < 4; ++o) sums[o] = load(s + 8 * o);
    }
    __m256i low  = _mm256_srai_epi16(_mm256_packs_epi32(sums[0], sums[1]), 6);
    __m256i high = _mm256_srai_epi16(_mm256_packs_epi32(sums[2], sums[3]), 6);
    __m256i y    = _mm256_max_epi8(_mm256_packs_epi16(low, high), _mm256_setzero_si256());
    // Packing interleaves 128-bit lanes; put the outputs back in order.
    y = _mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), y);
}

} // namespace

void update_rows(const FeatureTransformer& ft, const std::int16_t* from, std::int16_t* to,
                 const std::int32_t* removed, int removedCount, const std::int32_t* added,
                 int addedCount) {
    // Half a row at a time: with all sixteen registers as sums the compiler spills them to
    // the stack on every row.
    for (int t = 0; t < Registers; t += TileRegisters) {
        __m256i acc[TileRegisters];
        for (int i = 0; i < TileRegisters; ++i) acc[i] = load(from + 16 * (t + i));
        for (int r = 0; r < removedCount; ++r) {
            const std::int16_t* row = ft.weights[removed[r]] + 16 * t;
            for (int i = 0; i < TileRegisters; ++i)
                acc[i] = _mm256_sub_epi16(acc[i], load(row + 16 * i));
        }
        for (int a = 0; a < addedCount; ++a) {
            const std::int16_t* row = ft.weights[added[a]] + 16 * t;
            for (int i = 0; i < TileRegisters; ++i)
                acc[i] = _mm256_add_epi16(acc[i], load(row + 16 * i));
        }
        for (int i = 0; i < TileRegisters; ++i)
            _mm256_store_si256(reinterpret_cast<__m256i*>(to + 16 * (t + i)), acc[i]);
    }
}

void refresh_rows(const FeatureTransformer& ft, std::int16_t* to, const std::int32_t* active,
                  int activeCount) {
    update_rows(ft, ft.biases, to, nullptr, 0, active, activeCount);
}

void transform(const std::int16_t* own, const std::int16_t* other, std::uint8_t* input) {
    const std::int16_t* halves[2] = {own, other};
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < HalfDimensions; i += 32) {
            __m256i packed = _mm256_packs_epi16(load(halves[p] + i), load(halves[p] + i + 16));
            packed         = _mm256_max_epi8(packed, _mm256_setzero_si256());
            packed         = _mm256_permute4x64_epi64(packed, 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(input + p * HalfDimensions + i), packed);
        }
}

std::int32_t propagate(const LayerStack& stack, const std::uint8_t* input) {
    alignas(32) std::uint8_t y[HiddenDimensions];
    alignas(32) std::uint8_t z[HiddenDimensions];
    hidden_layer(stack.hidden1, input, y);
    hidden_layer(stack.hidden2, y, z);
    __m256i products = _mm256_madd_epi16(_mm256_maddubs_epi16(load(z), load(stack.output.weights)),
                                         _mm256_set1_epi16(1));
    __m128i sum =
        _mm_add_epi32(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return wrapping_add(stack.output.bias, _mm_cvtsi128_si32(sum)) / 16;
}

} // namespace Corvane::Eval::NNUE::Avx2

#endif

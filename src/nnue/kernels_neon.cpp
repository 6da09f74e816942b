/*
 * NEON version of the inference arithmetic, built only when CORVANE_USE_NEON is defined.
 * Accumulators are built or updated in 16 bits from feature rows, transform clamps the two halves
 * into bytes, and propagate runs those bytes through two hidden layers and the output layer. Each
 * hidden layer ends in bytes of 0..127, which the next layer relies on to read them as signed.
 */
#ifdef CORVANE_USE_NEON

#include <arm_neon.h>

#include <cstring>

#include "nnue/kernels.h"

namespace Corvane::Eval::NNUE::Neon {

namespace {

// Sixteen of the 32 vector registers hold half an accumulator; the rest stay free for
// the rows.
constexpr int ChunkValues    = 128;
constexpr int ChunkRegisters = ChunkValues / 8;

// Inputs are 0..127, so they fit signed bytes and one widening multiply gives exact 16-bit
// products; pairwise widening adds keep every sum exact in 32 bits. acc[2 o + h] holds the
// two partial sums of outputs 4 o + 2 h and 4 o + 2 h + 1.
template <int Inputs>
void hidden_layer(const HiddenLayer<Inputs>& layer, const std::uint8_t* x, std::uint8_t* out) {
    // Biases are left out here because each output is still split over two lanes; they are added
    // once the lanes are folded.
    int32x4_t acc[16];
    for (auto& a : acc) a = vdupq_n_s32(0);
    for (int g = 0; g < Inputs / 4; ++g) {
        std::uint32_t group;
        std::memcpy(&group, x + 4 * g, 4);
        if (group == 0) continue; // clamped inputs are often zero
        // Repeating the four inputs in every 32-bit lane lines them up with the four weights of
        // each output; one 16-byte load covers outputs 4 o to 4 o + 3.
        const int8x16_t in   = vreinterpretq_s8_u32(vdupq_n_u32(group));
        const std::int8_t* w = layer.weights + 128 * g;
        for (int o = 0; o < 8; ++o) {
            const int8x16_t weights = vld1q_s8(w + 16 * o);
            acc[2 * o] = vpadalq_s16(acc[2 * o], vmull_s8(vget_low_s8(weights), vget_low_s8(in)));
            acc[2 * o + 1] = vpadalq_s16(acc[2 * o + 1], vmull_high_s8(weights, in));
        }
    }
    alignas(16) std::int32_t sums[HiddenDimensions];
    for (int o = 0; o < 8; ++o) {
        // Lanes 2 m and 2 m + 1 of acc[2 o + h] belong to output 4 o + 2 h + m.
        const int32x4_t s = vpaddq_s32(acc[2 * o], acc[2 * o + 1]);
        vst1q_s32(sums + 4 * o, vaddq_s32(s, vld1q_s32(layer.biases + 4 * o)));
    }
    // These sums need no 16-bit guard, but the preparation zeroed the moved weights in the array,
    // so their products must still be added here.
    for (int i = 0; i < layer.overflowCount; ++i) {
        const OverflowWeight& ow = layer.overflow[i];
        sums[ow.output]          = wrapping_add(sums[ow.output], x[ow.input] * ow.weight);
    }
    for (int o = 0; o < HiddenDimensions; o += 8) {
        // The arithmetic shift rounds down: 1000 gives 15 and -1 gives -1, which the last unsigned
        // narrowing turns into 0. Saturating at 16 bits first keeps huge sums large, so they end
        // at 127.
        const int32x4_t a      = vshrq_n_s32(vld1q_s32(sums + o), 6);
        const int32x4_t b      = vshrq_n_s32(vld1q_s32(sums + o + 4), 6);
        const int16x8_t packed = vcombine_s16(vqmovn_s32(a), vqmovn_s32(b));
        vst1_u8(out + o, vqmovun_s16(vminq_s16(packed, vdupq_n_s16(127))));
    }
}

} // namespace

void update_rows(const FeatureTransformer& ft, const std::int16_t* from, std::int16_t* to,
                 const std::int32_t* removed, int removedCount, const std::int32_t* added,
                 int addedCount) {
    // A chunk is loaded in full before it is stored, and later chunks do not overlap it, so to may
    // equal from.
    for (int c = 0; c < HalfDimensions; c += ChunkValues) {
        int16x8_t acc[ChunkRegisters];
        for (int i = 0; i < ChunkRegisters; ++i) acc[i] = vld1q_s16(from + c + 8 * i);
        for (int r = 0; r < removedCount; ++r) {
            const std::int16_t* row = ft.weights[removed[r]] + c;
            for (int i = 0; i < ChunkRegisters; ++i)
                acc[i] = vsubq_s16(acc[i], vld1q_s16(row + 8 * i));
        }
        for (int a = 0; a < addedCount; ++a) {
            const std::int16_t* row = ft.weights[added[a]] + c;
            for (int i = 0; i < ChunkRegisters; ++i)
                acc[i] = vaddq_s16(acc[i], vld1q_s16(row + 8 * i));
        }
        for (int i = 0; i < ChunkRegisters; ++i) vst1q_s16(to + c + 8 * i, acc[i]);
    }
}

void refresh_rows(const FeatureTransformer& ft, std::int16_t* to, const std::int32_t* active,
                  int activeCount) {
    update_rows(ft, ft.biases, to, nullptr, 0, active, activeCount);
}

void transform(const std::int16_t* own, const std::int16_t* other, std::uint8_t* input) {
    const std::int16_t* halves[2] = {own, other};
    const int16x8_t top           = vdupq_n_s16(127);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < HalfDimensions; i += 8)
            vst1_u8(input + p * HalfDimensions + i,
                    vqmovun_s16(vminq_s16(vld1q_s16(halves[p] + i), top)));
}

std::int32_t propagate(const LayerStack& stack, const std::uint8_t* input) {
    alignas(16) std::uint8_t y[HiddenDimensions];
    alignas(16) std::uint8_t z[HiddenDimensions];
    hidden_layer(stack.hidden1, input, y);
    hidden_layer(stack.hidden2, y, z);
    int32x4_t sum = vdupq_n_s32(0);
    for (int k = 0; k < HiddenDimensions; k += 16) {
        // z is at most 127, so the signed view keeps its values.
        const int8x16_t activations = vreinterpretq_s8_u8(vld1q_u8(z + k));
        const int8x16_t weights     = vld1q_s8(stack.output.weights + k);
        sum = vpadalq_s16(sum, vmull_s8(vget_low_s8(activations), vget_low_s8(weights)));
        sum = vpadalq_s16(sum, vmull_high_s8(activations, weights));
    }
    // Division rounds toward zero, unlike the shift in the hidden layers: -17 gives -1, not -2.
    return wrapping_add(stack.output.bias, vaddvq_s32(sum)) / 16;
}

} // namespace Corvane::Eval::NNUE::Neon

#endif

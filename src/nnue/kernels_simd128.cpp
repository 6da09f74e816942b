/*
 * Runs network inference with WebAssembly's 128-bit vectors, giving the same integers as the other
 * kernels. An accumulator comes either from refresh_rows, which starts at the biases, or from
 * update_rows, which corrects an earlier one by the features that changed. transform clamps the
 * two halves to bytes, and propagate takes those through two hidden layers and the output layer to
 * one number. No state is kept between calls: parameters are only read and results go to the
 * caller's arrays. Products are summed in 32 bits from the start, so a layer's choice of block
 * length plays no part here.
 */
#ifdef CORVANE_USE_SIMD128

#include <wasm_simd128.h>

#include <cstring>

#include "nnue/kernels.h"

namespace Corvane::Eval::NNUE::Simd128 {

namespace {

// Half an accumulator per pass keeps the running sums in sixteen locals, which the
// browser's compiler maps onto the sixteen vector registers of an x86-64 core.
constexpr int ChunkValues  = 128;
// Sixteen vectors of eight values. HalfDimensions must stay a multiple of ChunkValues, or the last
// pass of update_rows would run past the row.
constexpr int ChunkVectors = ChunkValues / 8;

v128_t load(const void* p) { return wasm_v128_load(p); }

// Inputs are 0..127: widened to 16 bits, one dot product per half of a weight vector
// gives exact 32-bit sums of two products each. acc[2 o + h] holds the two partial sums
// of outputs 4 o + 2 h and 4 o + 2 h + 1, as in the other vector versions.
template <int Inputs>
void hidden_layer(const HiddenLayer<Inputs>& layer, const std::uint8_t* x, std::uint8_t* out) {
    v128_t acc[16];
    for (auto& a : acc) a = wasm_i32x4_splat(0);
    for (int g = 0; g < Inputs / 4; ++g) {
        std::uint32_t group;
        std::memcpy(&group, x + 4 * g, 4);
        if (group == 0) continue; // clamped inputs are often zero
        // The low eight bytes of the splat hold the group twice, a b c d a b c d, one copy for
        // each of the two outputs in half a weight vector. A dot product then leaves a*w0 + b*w1
        // and c*w2 + d*w3 in neighbouring lanes for each output.
        const v128_t in      = wasm_u16x8_extend_low_u8x16(wasm_i32x4_splat(std::int32_t(group)));
        const std::int8_t* w = layer.weights + 128 * g;
        for (int o = 0; o < 8; ++o) {
            const v128_t weights = load(w + 16 * o);
            acc[2 * o]           = wasm_i32x4_add(
                          acc[2 * o], wasm_i32x4_dot_i16x8(wasm_i16x8_extend_low_i8x16(weights), in));
            acc[2 * o + 1] = wasm_i32x4_add(
                acc[2 * o + 1], wasm_i32x4_dot_i16x8(wasm_i16x8_extend_high_i8x16(weights), in));
        }
    }
    alignas(16) std::int32_t sums[HiddenDimensions];
    for (int o = 0; o < 8; ++o) {
        // Lanes 2 m and 2 m + 1 of acc[2 o + h] belong to output 4 o + 2 h + m.
        const v128_t even = wasm_i32x4_shuffle(acc[2 * o], acc[2 * o + 1], 0, 2, 4, 6);
        const v128_t odd  = wasm_i32x4_shuffle(acc[2 * o], acc[2 * o + 1], 1, 3, 5, 7);
        // Adding even to odd joins the two partial sums of each output, so sums runs in plain
        // output order, as the biases do.
        wasm_v128_store(sums + 4 * o,
                        wasm_i32x4_add(wasm_i32x4_add(even, odd), load(layer.biases + 4 * o)));
    }
    // The preparation took these weights out of layer.weights for kernels that sum in 16 bits. The
    // 32-bit sums here would not need that, but the products are missing from them all the same
    // and must be added back before the clamp.
    for (int i = 0; i < layer.overflowCount; ++i) {
        const OverflowWeight& ow = layer.overflow[i];
        sums[ow.output]          = wrapping_add(sums[ow.output], x[ow.input] * ow.weight);
    }
    // The unsigned narrowing alone would let values up to 255 through, so the upper bound needs
    // its own minimum. A sum of 5000 gives 5000 >> 6 = 78, 10000 gives 156 and is cut to 127, and
    // -100 gives -2 and becomes 0.
    const v128_t top = wasm_i16x8_splat(127);
    for (int o = 0; o < HiddenDimensions; o += 16) {
        const v128_t low  = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(load(sums + o), 6),
                                                    wasm_i32x4_shr(load(sums + o + 4), 6));
        const v128_t high = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(load(sums + o + 8), 6),
                                                    wasm_i32x4_shr(load(sums + o + 12), 6));
        wasm_v128_store(
            out + o, wasm_u8x16_narrow_i16x8(wasm_i16x8_min(low, top), wasm_i16x8_min(high, top)));
    }
}

} // namespace

void update_rows(const FeatureTransformer& ft, const std::int16_t* from, std::int16_t* to,
                 const std::int32_t* removed, int removedCount, const std::int32_t* added,
                 int addedCount) {
    // Each chunk is fully loaded before it is stored, which is what lets to and from be the same
    // array. As the 16-bit sums wrap, removing a row later undoes its addition exactly.
    for (int c = 0; c < HalfDimensions; c += ChunkValues) {
        v128_t acc[ChunkVectors];
        for (int i = 0; i < ChunkVectors; ++i) acc[i] = load(from + c + 8 * i);
        for (int r = 0; r < removedCount; ++r) {
            const std::int16_t* row = ft.weights[removed[r]] + c;
            for (int i = 0; i < ChunkVectors; ++i)
                acc[i] = wasm_i16x8_sub(acc[i], load(row + 8 * i));
        }
        for (int a = 0; a < addedCount; ++a) {
            const std::int16_t* row = ft.weights[added[a]] + c;
            for (int i = 0; i < ChunkVectors; ++i)
                acc[i] = wasm_i16x8_add(acc[i], load(row + 8 * i));
        }
        for (int i = 0; i < ChunkVectors; ++i) wasm_v128_store(to + c + 8 * i, acc[i]);
    }
}

void refresh_rows(const FeatureTransformer& ft, std::int16_t* to, const std::int32_t* active,
                  int activeCount) {
    // With a count of zero the null list is never read.
    update_rows(ft, ft.biases, to, nullptr, 0, active, activeCount);
}

// Own values fill bytes 0..255 of input and the other side's 256..511. The narrowing keeps lane
// order, so no permutation follows. An accumulator value of 300 becomes 127, and -5 becomes 0.
void transform(const std::int16_t* own, const std::int16_t* other, std::uint8_t* input) {
    const std::int16_t* halves[2] = {own, other};
    const v128_t top              = wasm_i16x8_splat(127);
    // The unsigned narrowing saturates negative values to 0.
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < HalfDimensions; i += 16)
            wasm_v128_store(input + p * HalfDimensions + i,
                            wasm_u8x16_narrow_i16x8(wasm_i16x8_min(load(halves[p] + i), top),
                                                    wasm_i16x8_min(load(halves[p] + i + 8), top)));
}

std::int32_t propagate(const LayerStack& stack, const std::uint8_t* input) {
    alignas(16) std::uint8_t y[HiddenDimensions];
    alignas(16) std::uint8_t z[HiddenDimensions];
    hidden_layer(stack.hidden1, input, y);
    hidden_layer(stack.hidden2, y, z);
    v128_t sum = wasm_i32x4_splat(0);
    for (int k = 0; k < HiddenDimensions; k += 16) {
        const v128_t activations = load(z + k);
        // The output weights lie in plain input order, not in groups of four, so they pair with
        // the activations directly.
        const v128_t weights     = load(stack.output.weights + k);
        sum = wasm_i32x4_add(sum, wasm_i32x4_dot_i16x8(wasm_u16x8_extend_low_u8x16(activations),
                                                       wasm_i16x8_extend_low_i8x16(weights)));
        sum = wasm_i32x4_add(sum, wasm_i32x4_dot_i16x8(wasm_u16x8_extend_high_u8x16(activations),
                                                       wasm_i16x8_extend_high_i8x16(weights)));
    }
    // Plain additions suffice: 32 products of at most 127 * 128 stay within 520192 in magnitude.
    // Only the bias can push the sum out of range, hence the wrapping add below.
    const std::int32_t total = wasm_i32x4_extract_lane(sum, 0) + wasm_i32x4_extract_lane(sum, 1) +
                               wasm_i32x4_extract_lane(sum, 2) + wasm_i32x4_extract_lane(sum, 3);
    // The division truncates toward zero, so -40 gives -2; an arithmetic shift by 4 would give -3
    // and disagree with the other kernels.
    return wrapping_add(stack.output.bias, total) / 16;
}

} // namespace Corvane::Eval::NNUE::Simd128

#endif

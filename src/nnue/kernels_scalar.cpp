/*
 * Plain C++ version of the inference arithmetic, with the same path as the vector kernels: feature
 * rows into 16-bit accumulators, clamped bytes, two hidden layers, one output sum. The hidden
 * layers narrow their partial sums to 16 bits, so they depend on prepare_hidden_layer having run
 * on the weights first.
 */
#include <algorithm>

#include "nnue/kernels.h"

namespace Corvane::Eval::NNUE::Scalar {

namespace {

// The grouped 16-bit sums the vector code forms, so this code checks that the
// preparation step really keeps them exact.
template <int Inputs>
void hidden_layer(const HiddenLayer<Inputs>& layer, const std::uint8_t* x, std::uint8_t* out) {
    std::int32_t sums[HiddenDimensions];
    for (int j = 0; j < HiddenDimensions; ++j) sums[j] = layer.biases[j];
    const int block = layer.sum_block();
    for (int k0 = 0; k0 < Inputs; k0 += block) {
        // Fresh for each block, since the bound on the weights holds for one block's sum only.
        std::int16_t part[2 * HiddenDimensions] = {}; // output j's half h at 2 j + h
        for (int q = 0; q < block / 4; ++q) {
            const std::uint8_t* in = x + k0 + 4 * q;
            // Inputs are often clamped to zero; their products add nothing.
            if ((in[0] | in[1] | in[2] | in[3]) == 0) continue;
            // Group k0 / 4 + q starts here: k0 = 64 and q = 1 give group 17, offset 2176.
            const std::int8_t* w = layer.weights + 128 * (k0 / 4 + q);
            for (int j = 0; j < HiddenDimensions; ++j) {
                const std::int8_t* g = w + 4 * j;
                // The casts lose nothing on prepared weights: each sign's weights add up to at
                // most 258 in size, so every running sum stays within 32766 of zero.
                part[2 * j] = std::int16_t(part[2 * j] + std::int16_t(in[0] * g[0] + in[1] * g[1]));
                part[2 * j + 1] =
                    std::int16_t(part[2 * j + 1] + std::int16_t(in[2] * g[2] + in[3] * g[3]));
            }
        }
        for (int j = 0; j < HiddenDimensions; ++j)
            sums[j] = wrapping_add(sums[j], part[2 * j] + part[2 * j + 1]);
    }
    // Moved weights are zero in the grouped array, so this adds each of them exactly once.
    for (int i = 0; i < layer.overflowCount; ++i) {
        const OverflowWeight& o = layer.overflow[i];
        sums[o.output]          = wrapping_add(sums[o.output], x[o.input] * o.weight);
    }
    // The shift comes before the clamp: 8128 is the smallest sum that gives 127, and negative sums
    // give 0.
    for (int j = 0; j < HiddenDimensions; ++j)
        out[j] = std::uint8_t(std::clamp(sums[j] >> 6, 0, 127));
}

} // namespace

void update_rows(const FeatureTransformer& ft, const std::int16_t* from, std::int16_t* to,
                 const std::int32_t* removed, int removedCount, const std::int32_t* added,
                 int addedCount) {
    std::int16_t acc[HalfDimensions];
    std::copy(from, from + HalfDimensions, acc);
    // Sums wrap at 16 bits, so a value that leaves the range midway comes back once the other rows
    // are applied.
    for (int r = 0; r < removedCount; ++r)
        for (int i = 0; i < HalfDimensions; ++i)
            acc[i] = std::int16_t(acc[i] - ft.weights[removed[r]][i]);
    for (int a = 0; a < addedCount; ++a)
        for (int i = 0; i < HalfDimensions; ++i)
            acc[i] = std::int16_t(acc[i] + ft.weights[added[a]][i]);
    std::copy(acc, acc + HalfDimensions, to);
}

void refresh_rows(const FeatureTransformer& ft, std::int16_t* to, const std::int32_t* active,
                  int activeCount) {
    update_rows(ft, ft.biases, to, nullptr, 0, active, activeCount);
}

void transform(const std::int16_t* own, const std::int16_t* other, std::uint8_t* input) {
    for (int i = 0; i < HalfDimensions; ++i) {
        input[i]                  = std::uint8_t(std::clamp<int>(own[i], 0, 127));
        input[HalfDimensions + i] = std::uint8_t(std::clamp<int>(other[i], 0, 127));
    }
}

std::int32_t propagate(const LayerStack& stack, const std::uint8_t* input) {
    std::uint8_t y[HiddenDimensions], z[HiddenDimensions];
    hidden_layer(stack.hidden1, input, y);
    hidden_layer(stack.hidden2, y, z);
    std::int32_t out = stack.output.bias;
    for (int k = 0; k < HiddenDimensions; ++k)
        out = wrapping_add(out, stack.output.weights[k] * z[k]);
    return out / 16;
}

} // namespace Corvane::Eval::NNUE::Scalar

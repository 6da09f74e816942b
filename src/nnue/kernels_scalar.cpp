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
    for (int k0 = 0; k0 < Inputs; k0 += 16)
        for (int j = 0; j < HiddenDimensions; ++j)
            for (int h = 0; h < 2; ++h) {
                std::int16_t part = 0;
                for (int q = 0; q < 4; ++q) {
                    int k     = k0 + 4 * q + 2 * h;
                    int w0    = layer.weights[grouped_weight_index(j, k)];
                    int w1    = layer.weights[grouped_weight_index(j, k + 1)];
                    auto pair = std::int16_t(x[k] * w0 + x[k + 1] * w1);
                    part      = std::int16_t(part + pair);
                }
                sums[j] += part;
            }
    for (int i = 0; i < layer.overflowCount; ++i) {
        const OverflowWeight& o = layer.overflow[i];
        sums[o.output] += x[o.input] * o.weight;
    }
    for (int j = 0; j < HiddenDimensions; ++j)
        out[j] = std::uint8_t(std::clamp(sums[j] >> 6, 0, 127));
}

} // namespace

void update_rows(const FeatureTransformer& ft, const std::int16_t* from, std::int16_t* to,
                 const std::int32_t* removed, int removedCount, const std::int32_t* added,
                 int addedCount) {
    std::int16_t acc[HalfDimensions];
    std::copy(from, from + HalfDimensions, acc);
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
    for (int k = 0; k < HiddenDimensions; ++k) out += stack.output.weights[k] * z[k];
    return out / 16;
}

} // namespace Corvane::Eval::NNUE::Scalar

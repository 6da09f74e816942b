#include "nnue/layer_stack.h"

#include <algorithm>

namespace Corvane::Eval::NNUE {

namespace {

// 258 x 127 = 32766 is the largest sum of eight products that 16 bits hold.
constexpr int GroupLimit = 258;

template <int Inputs>
void move_largest(HiddenLayer<Inputs>& layer, int output, const int (&inputs)[8], int& sum,
                  int sign) {
    while (sign * sum > GroupLimit) {
        int best = 0;
        for (int i = 1; i < 8; ++i)
            if (sign * layer.weights[grouped_weight_index(output, inputs[i])] >
                sign * layer.weights[grouped_weight_index(output, inputs[best])])
                best = i;
        std::int8_t& w = layer.weights[grouped_weight_index(output, inputs[best])];
        layer.overflow[layer.overflowCount++] = {std::uint16_t(output), std::uint16_t(inputs[best]),
                                                 w};
        sum -= w;
        w = 0;
    }
}

} // namespace

template <int Inputs> void prepare_hidden_layer(HiddenLayer<Inputs>& layer) {
    layer.overflowCount = 0;
    for (int k0 = 0; k0 < Inputs; k0 += 16)
        for (int j = 0; j < HiddenDimensions; ++j)
            for (int h = 0; h < 2; ++h) {
                int inputs[8];
                int neg = 0, pos = 0;
                for (int q = 0; q < 4; ++q)
                    for (int e = 0; e < 2; ++e) {
                        int k             = k0 + 4 * q + 2 * h + e;
                        inputs[2 * q + e] = k;
                        int w             = layer.weights[grouped_weight_index(j, k)];
                        (w < 0 ? neg : pos) += w;
                    }
                move_largest(layer, j, inputs, neg, -1);
                move_largest(layer, j, inputs, pos, 1);
            }
    std::sort(layer.overflow, layer.overflow + layer.overflowCount,
              [](const OverflowWeight& a, const OverflowWeight& b) {
                  return a.input != b.input ? a.input < b.input : a.output < b.output;
              });
}

template void prepare_hidden_layer(HiddenLayer<InputDimensions>&);
template void prepare_hidden_layer(HiddenLayer<HiddenDimensions>&);

} // namespace Corvane::Eval::NNUE

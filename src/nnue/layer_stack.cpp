/*
 * Rearranges a hidden layer's weights so that its 16-bit partial sums cannot overflow for inputs
 * of 0..127. Positive and negative weights of each partial sum are bounded separately, which
 * covers every mix of inputs and every order of adding. Weights over the bound go to the overflow
 * list and leave a zero behind; the kernels add them back in 32 bits.
 */
#include "nnue/layer_stack.h"

#include <algorithm>

namespace Corvane::Eval::NNUE {

namespace {

// 258 x 127 = 32766 is the largest sum of weights whose products 16 bits always hold.
constexpr int GroupLimit = 258;

constexpr int LongBlockOverflowLimit = 32;

template <int Inputs>
void move_largest(HiddenLayer<Inputs>& layer, int output, const int* inputs, int count, int& sum,
                  int sign) {
    // Weights 127, 100 and 60 sum to 287; moving 127 leaves 160 and ends the loop. Two weights of
    // one sign reach at most 256, so at least two stay.
    while (sign * sum > GroupLimit) {
        int best = 0;
        for (int i = 1; i < count; ++i)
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

template <int Inputs> void prepare_blocks(HiddenLayer<Inputs>& layer, int block) {
    layer.longSums      = block != ShortSumBlock;
    layer.overflowCount = 0;
    for (int k0 = 0; k0 < Inputs; k0 += block)
        for (int j = 0; j < HiddenDimensions; ++j)
            for (int h = 0; h < 2; ++h) {
                int inputs[HiddenLayer<Inputs>::SumProducts] = {};
                int neg = 0, pos = 0;
                for (int q = 0; q < block / 4; ++q)
                    for (int e = 0; e < 2; ++e) {
                        // With k0 = 16, q = 1 and h = 1 the inputs are 22 and 23.
                        int k             = k0 + 4 * q + 2 * h + e;
                        inputs[2 * q + e] = k;
                        int w             = layer.weights[grouped_weight_index(j, k)];
                        (w < 0 ? neg : pos) += w;
                    }
                move_largest(layer, j, inputs, block / 2, neg, -1);
                move_largest(layer, j, inputs, block / 2, pos, 1);
            }
}

} // namespace

template <int Inputs> void prepare_hidden_layer(HiddenLayer<Inputs>& layer) {
    prepare_blocks(layer, LongSumBlock<Inputs>);
    // Each moved weight costs a multiply and an add of its own: past a few dozen they
    // cost more than the long block saves.
    if (layer.longSums && layer.overflowCount > LongBlockOverflowLimit) {
        // Put the moved weights back first: the second pass resets the count and would otherwise
        // lose them.
        for (int i = 0; i < layer.overflowCount; ++i) {
            const OverflowWeight& ow                                 = layer.overflow[i];
            layer.weights[grouped_weight_index(ow.output, ow.input)] = ow.weight;
        }
        prepare_blocks(layer, ShortSumBlock);
    }
    // Order does not change the result, as the adds wrap; sorted by input, the kernels read x in
    // ascending order.
    std::sort(layer.overflow, layer.overflow + layer.overflowCount,
              [](const OverflowWeight& a, const OverflowWeight& b) {
                  return a.input != b.input ? a.input < b.input : a.output < b.output;
              });
}

// The template body is in this file, so both layer sizes are instantiated here for other callers.
template void prepare_hidden_layer(HiddenLayer<InputDimensions>&);
template void prepare_hidden_layer(HiddenLayer<HiddenDimensions>&);

} // namespace Corvane::Eval::NNUE

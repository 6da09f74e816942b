// The parameters of the three affine layers, in the arrangement inference reads.
#pragma once

#include <cstdint>

#include "nnue/architecture.h"

namespace Corvane::Eval::NNUE {

// A weight taken out of the 16-bit partial sums and added separately in 32 bits.
struct OverflowWeight {
    std::uint16_t output;
    std::uint16_t input;
    std::int8_t weight;
};

// The inputs whose products share 16-bit partial sums before these are widened to 32 bits;
// each output has two such sums per block, of half its inputs each. A long block saves
// widening work where the weights are small, as trained first-layer weights are; the
// preparation takes the short one where the long one would move too many weights.
constexpr int ShortSumBlock                      = 16;
template <int Inputs> constexpr int LongSumBlock = Inputs >= 64 ? 64 : ShortSumBlock;

// Weights in groups of four inputs: output j, input k sits at 128 (k / 4) + 4 j + k % 4.
template <int Inputs> struct HiddenLayer {
    static constexpr int InputCount  = Inputs;
    static constexpr int WeightCount = Inputs * HiddenDimensions;
    // Every partial sum keeps at least two of its products (2 x 128 fits), so at most
    // that many less than all of them move.
    static constexpr int SumProducts      = LongSumBlock<Inputs> / 2;
    static constexpr int OverflowCapacity = WeightCount / SumProducts * (SumProducts - 2);

    alignas(64) std::int32_t biases[HiddenDimensions];
    alignas(64) std::int8_t weights[WeightCount];
    // Zero (as in a zero-filled layer) for the short block.
    std::int32_t longSums;
    std::int32_t overflowCount;
    OverflowWeight overflow[OverflowCapacity];

    int sum_block() const { return longSums ? LongSumBlock<Inputs> : ShortSumBlock; }
};

constexpr int grouped_weight_index(int output, int input) {
    return 128 * (input / 4) + 4 * output + input % 4;
}

struct OutputLayer {
    alignas(64) std::int32_t bias;
    alignas(64) std::int8_t weights[HiddenDimensions];
};

struct LayerStack {
    HiddenLayer<InputDimensions> hidden1;
    HiddenLayer<HiddenDimensions> hidden2;
    OutputLayer output;
};

// Chooses the layer's block and moves weights out of every partial sum whose positive or
// negative products could leave 16 bits, so that the grouped sums stay exact.
template <int Inputs> void prepare_hidden_layer(HiddenLayer<Inputs>& layer);

} // namespace Corvane::Eval::NNUE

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

// Weights in groups of four inputs: output j, input k sits at 128 (k / 4) + 4 j + k % 4.
template <int Inputs> struct HiddenLayer {
    static constexpr int InputCount       = Inputs;
    static constexpr int WeightCount      = Inputs * HiddenDimensions;
    static constexpr int OverflowCapacity = WeightCount * 3 / 4;

    alignas(64) std::int32_t biases[HiddenDimensions];
    alignas(64) std::int8_t weights[WeightCount];
    std::int32_t overflowCount;
    OverflowWeight overflow[OverflowCapacity];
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

// Moves weights out of every group of eight whose positive or negative products could
// leave 16 bits, so that the grouped sums stay exact.
template <int Inputs> void prepare_hidden_layer(HiddenLayer<Inputs>& layer);

} // namespace Corvane::Eval::NNUE

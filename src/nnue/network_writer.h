// A network in the order of the file, and the writer and reader of the file format. Used by
// the trainer's exporter, its checks and warm starts, and to make test networks.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "nnue/architecture.h"

namespace Corvane::Eval::NNUE {

struct RawNetwork {
    std::string description                     = DefaultNetworkDescription;
    std::vector<std::int16_t> transformerBiases = std::vector<std::int16_t>(HalfDimensions);
    // Row by row in feature index order.
    std::vector<std::int16_t> transformerWeights =
        std::vector<std::int16_t>(std::size_t(FeatureCount) * HalfDimensions);
    std::vector<std::int32_t> hidden1Biases = std::vector<std::int32_t>(HiddenDimensions);
    // Row by row per output.
    std::vector<std::int8_t> hidden1Weights =
        std::vector<std::int8_t>(HiddenDimensions * InputDimensions);
    std::vector<std::int32_t> hidden2Biases = std::vector<std::int32_t>(HiddenDimensions);
    std::vector<std::int8_t> hidden2Weights =
        std::vector<std::int8_t>(HiddenDimensions * HiddenDimensions);
    std::int32_t outputBias                = 0;
    std::vector<std::int8_t> outputWeights = std::vector<std::int8_t>(HiddenDimensions);
};

// Writes the file bytes; returns whether the stream took them all.
bool write_network(const RawNetwork& network, std::ostream& out);
// Reads a whole file in this architecture; false for any other version, hash or size.
bool read_network(std::istream& in, RawNetwork& network);

} // namespace Corvane::Eval::NNUE

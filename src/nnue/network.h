// The loaded network parameters and the reader of the network file.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "nnue/architecture.h"
#include "nnue/layer_stack.h"

namespace Corvane::Eval::NNUE {

struct FeatureTransformer {
    alignas(64) std::int16_t biases[HalfDimensions];
    alignas(64) std::int16_t weights[FeatureCount][HalfDimensions];
};

// Null until the first load; both are replaced by every load attempt.
extern FeatureTransformer* featureTransformer;
extern LayerStack* layerStack;

// The "EvalFile" value whose parameters are loaded; empty when none are. Not a name of
// its own, so that no file name can pass for "nothing loaded".
extern std::optional<std::string> loadedNetworkName;

// Counts the reads into the parameter blocks, so that values derived from the weights
// (a thread's refresh cache) can tell that they are stale. Never 0 once a read started.
extern std::uint32_t networkGeneration;

// Parses one network file into the current parameter blocks.
bool read_network(std::istream& in);

// Replaces both parameter blocks by zero-filled ones, then reads the stream into them.
bool load_network(const std::string& name, std::istream& in);

} // namespace Corvane::Eval::NNUE

// The float model: HalfKP 41024 -> 256x2 -> 32 -> 32 -> 1 with clipped activations that
// match the engine's integer ones once scaled (inputs and activations 0..1 stand for
// 0..127), plus a factor row per piece and square shared by all king squares.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "nnue/architecture.h"
#include "nnue/network_writer.h"
#include "trainer/large_array.h"
#include "trainer/training_data.h"

namespace Corvane::Trainer {

using Eval::NNUE::FeatureCount;
using Eval::NNUE::HalfDimensions;
using Eval::NNUE::HiddenDimensions;
using Eval::NNUE::InputDimensions;
using Eval::NNUE::MaxActiveFeatures;

constexpr int FactorRows      = 641;
constexpr int TransformerRows = FeatureCount + FactorRows;

// The model's output times OutputScale is the raw network score in internal units. The
// engine rescales that by material and adds a bonus before the search sees it, so the loss
// compares win probabilities sigmoid(rescaled score / WinScale).
constexpr float OutputScale = 600.0f;
constexpr float WinScale    = 400.0f;

// Integer scales the engine's arithmetic implies.
constexpr float ActivationScale   = 127.0f; // inputs and activations
constexpr float HiddenWeightScale = 64.0f;  // the >> 6 of the hidden layers
constexpr float OutputWeightScale = 16.0f * OutputScale / ActivationScale; // the / 16

// Offsets of the dense parameters inside one array.
enum DenseOffset : int {
    FtBias    = 0,
    W1        = FtBias + HalfDimensions,
    B1        = W1 + HiddenDimensions * InputDimensions,
    W2        = B1 + HiddenDimensions,
    B2        = W2 + HiddenDimensions * HiddenDimensions,
    W3        = B2 + HiddenDimensions,
    B3        = W3 + HiddenDimensions,
    DenseSize = B3 + 1
};

struct SampleFeatures {
    int count[ColorCount];
    std::int32_t index[ColorCount][MaxActiveFeatures];
    float scale; // the engine's rescaling of the raw score for this material
};

void collect_features(const TrainingPosition& pos, SampleFeatures& features);

struct Model {
    LargeFloatArray transformer; // TransformerRows x HalfDimensions
    std::vector<float> dense;    // DenseSize

    void initialise(std::uint64_t seed);
    // Keeps weights inside the ranges their integer types can hold after export.
    void clip();
};

// One position forward and, when grad is given, backward: adds the dense gradient to
// grad and writes the gradient of both accumulators (white first) to accGrad.
// Returns the loss; score receives the model's raw network score in internal units.
// winScale is the score of the win probability sigmoid(1) the loss compares.
// With quantisedDense (from quantise_dense) the pass rounds every weight and activation
// as the exported network does, so the model learns what the engine will compute; the
// gradient passes the roundings unchanged.
float forward_backward(const Model& model, const SampleFeatures& features, Color sideToMove,
                       float target, float* grad, float* accGrad, float* score = nullptr,
                       const float* quantisedDense = nullptr, float winScale = WinScale);

// The dense parameters as the export rounds them, in float.
void quantise_dense(const Model& model, std::vector<float>& out);

// The blend of search score and game result the model learns.
float training_target(const TrainingPosition& pos, float lambda, float winScale = WinScale);
// The loss of an evaluation in internal units against a target.
float value_loss(float value, float target);

// Quantises with the engine's scales and clips to the integer ranges. With sample
// positions, every layer's bias also makes up for the mean shift that rounding the
// layer's weights causes on them.
Eval::NNUE::RawNetwork export_network(const Model& model,
                                      const std::vector<PackedPosition>& sample = {});

// The float model of a network file, so that training can go on from a released network
// when its data are gone: exporting it again gives the same file. The factor rows start
// at zero, since the file keeps only their sums with the feature rows.
void import_network(const Eval::NNUE::RawNetwork& network, Model& model);

// The mean of several networks of one run (its last epochs, say), weight by weight, as one
// network: the mean of nearby points of one descent tends to sit lower than each of them.
// The sample corrects the biases for the new rounding, as in export_network.
Eval::NNUE::RawNetwork average_networks(const std::vector<Eval::NNUE::RawNetwork>& networks,
                                        const std::vector<PackedPosition>& sample = {});

} // namespace Corvane::Trainer

// Mini-batch training on all cores with Adam; only the first-layer rows of features that
// occur in a batch are read, updated and written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trainer/model.h"
#include "trainer/training_data.h"
#include "trainer/training_files.h"

namespace Corvane::Trainer {

// The weight decay is applied once every this many steps.
constexpr int DecayInterval = 64;

struct TrainingSettings {
    int threads        = 1;
    int batchSize      = 16384;
    int epochs         = 1;
    float learningRate = 1e-3f;
    float rateDecay    = 1.0f;  // the learning rate's factor per completed epoch
    float lambda       = 0.75f; // share of the search score in the target
    float winScale     = WinScale;
    // Every step shrinks the king-specific first-layer rows towards their shared factor row
    // by this times the epoch's learning rate; a fresh start on a few tens of millions of
    // positions otherwise learns the rare rows by heart.
    float weightDecay  = 0.0f;
    std::uint64_t seed = 1;
    std::string checkpointPath;         // written after every epoch when not empty
    std::string lossLogPath;            // one CSV line per epoch when not empty
    bool progress              = true;  // progress line on standard error
    bool mirror                = false; // also train on mirrored copies of castling-free positions
    bool quantised             = false; // train through the export's rounding
    std::size_t shuffleRecords = std::size_t(1) << 20; // records shuffled together
    // Called after every epoch's checkpoint with the number of epochs done; false stops.
    std::function<bool(int epochsDone)> afterEpoch;
};

enum class CheckpointRead { Loaded, Missing, Damaged };

class Trainer {
public:
    explicit Trainer(const TrainingSettings& settings);

    // Runs the remaining epochs; the training data are shuffled anew for each epoch, and
    // positions of the validation set are left out. False when the data cannot be read.
    bool train(const TrainingFiles& data, const std::vector<PackedPosition>& validation);
    bool train(const std::vector<PackedPosition>& data,
               const std::vector<PackedPosition>& validation);
    // One optimiser step over the given positions; returns their mean loss. Records that do
    // not decode are skipped and counted in undecodedRecords.
    float train_batch(const std::vector<PackedPosition>& data, const std::uint32_t* order,
                      int count);
    // Over the records that decode.
    float mean_loss(const std::vector<PackedPosition>& data) const;

    // Replaces path only with a whole checkpoint; error says why not.
    bool save_checkpoint(const std::string& path, std::string& error) const;
    bool save_checkpoint(const std::string& path) const {
        std::string error;
        return save_checkpoint(path, error);
    }
    // Damaged (error set) for a file that is short, long, altered or of another model; the
    // trainer is then as newly made, never partly loaded.
    CheckpointRead load_checkpoint(const std::string& path, std::string& error);
    bool load_checkpoint(const std::string& path) {
        std::string error;
        return load_checkpoint(path, error) == CheckpointRead::Loaded;
    }

    Model model;
    int epoch                      = 0; // completed epochs
    std::uint64_t positionsSeen    = 0;
    std::uint64_t undecodedRecords = 0; // skipped by train_batch
    double lastPositionsPerSecond  = 0;

private:
    void reset();
    void adam(float* param, float* grad, float* m, float* v, std::size_t n, float scale) const;

    TrainingSettings settings;
    LargeFloatArray transformerM, transformerV, transformerGrad;
    std::vector<std::uint8_t> touched;
    std::vector<float> denseM, denseV;
    std::int64_t step = 0;
    float rate        = 0; // the step's learning rate with Adam's bias correction

    // Per-batch buffers.
    std::vector<float> quantisedDense; // the rounded dense parameters, when quantised
    std::vector<SampleFeatures> features;
    std::vector<float> accGrad;
    std::vector<std::vector<float>> threadGrad;
    // Row << 32 | accumulator gradient index, per filing thread and owning thread.
    std::vector<std::vector<std::vector<std::uint64_t>>> rowUses;
    std::vector<std::vector<std::uint32_t>> touchedRows;
};

} // namespace Corvane::Trainer

/*
 * Runs mini-batch Adam over a stream of shuffled positions and saves or restores the state needed
 * to go on. Each batch has two parallel phases: threads first compute gradients by position and
 * file the first-layer rows used, then each thread sums and updates the rows it owns, which avoids
 * locks. The dense layers are summed and stepped on the calling thread afterwards. The epoch loop
 * feeds these batches, then measures validation loss, logs, and writes a checkpoint. Both phases
 * of a batch must use the same thread count, because ownership is the row modulo that count.
 */
#include "trainer/trainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <thread>

#include "trainer/epoch_stream.h"
#include "trainer/position_keys.h"

namespace Corvane::Trainer {

namespace {

constexpr float Beta1 = 0.9f, Beta2 = 0.999f, Epsilon = 1e-8f;

// The caller works as thread 0 and returns only after joining the rest, so each call is a barrier:
// its results are complete before the next phase reads them, and lambdas may capture locals by
// reference.
template <typename Fn> void parallel(int threads, Fn fn) {
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(fn, t);
    fn(0);
    for (auto& w : workers) w.join();
}

template <typename Array> void write_array(std::ofstream& out, const Array& v) {
    std::uint64_t n = v.size();
    out.write(reinterpret_cast<const char*>(&n), sizeof(n));
    out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(n * sizeof(float)));
}

// The array must already have its final size; a stored length that differs is refused before any
// element is read.
template <typename Array> bool read_array(std::ifstream& in, Array& v) {
    std::uint64_t n = 0;
    in.read(reinterpret_cast<char*>(&n), sizeof(n));
    if (!in || n != v.size()) return false;
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(n * sizeof(float)));
    return bool(in);
}

} // namespace

// Row uses are kept per filing thread and owning thread, threads squared lists in all, so that no
// list ever has two writers.
Trainer::Trainer(const TrainingSettings& s) : settings(s) {
    settings.threads = std::max(1, settings.threads);
    model.initialise(settings.seed);
    const std::size_t ftSize = model.transformer.size();
    transformerM.assign(ftSize);
    transformerV.assign(ftSize);
    denseM.assign(DenseSize, 0.0f);
    denseV.assign(DenseSize, 0.0f);
    threadGrad.assign(std::size_t(settings.threads), std::vector<float>(DenseSize));
    rowUses.assign(std::size_t(settings.threads),
                   std::vector<std::vector<std::uint64_t>>(std::size_t(settings.threads)));
    touchedRows.assign(std::size_t(settings.threads), {});
    transformerGrad.assign(ftSize);
    touched.assign(TransformerRows, 0);
}

// Steps n parameters and zeroes their gradients, so the buffers are ready for the next batch. The
// scale turns a summed gradient into a mean. Bias correction is already in rate: at step 1, m is
// 0.1 g and v is 0.001 g², and the correction cancels both factors, so a parameter moves by about
// the learning rate whatever the size of g.
void Trainer::adam(float* param, float* grad, float* m, float* v, std::size_t n,
                   float scale) const {
    for (std::size_t i = 0; i < n; ++i) {
        const float g = grad[i] * scale;
        m[i]          = Beta1 * m[i] + (1.0f - Beta1) * g;
        v[i]          = Beta2 * v[i] + (1.0f - Beta2) * g * g;
        param[i] -= rate * m[i] / (std::sqrt(v[i]) + Epsilon);
        grad[i] = 0.0f;
    }
}

// The order array holds count indexes into data. The count must be positive, since gradients and
// loss are divided by it.
float Trainer::train_batch(const std::vector<PackedPosition>& data, const std::uint32_t* order,
                           int count) {
    const int threads = std::min(settings.threads, std::max(1, count));
    features.resize(std::size_t(count));
    accGrad.resize(std::size_t(count) * ColorCount * HalfDimensions);
    std::vector<double> losses(std::size_t(threads), 0.0);
    // Counting the step first keeps both corrections above zero; at step 0 the rate would divide
    // by zero.
    ++step;
    const float correction1 = 1.0f - std::pow(Beta1, float(step));
    const float correction2 = 1.0f - std::pow(Beta2, float(step));
    const float epochRate   = settings.learningRate * std::pow(settings.rateDecay, float(epoch));
    rate                    = epochRate * std::sqrt(correction2) / correction1;

    // Forward and backward per position; dense gradients per thread. Every first-layer
    // row a position uses is filed under the thread that owns the row (row % threads).
    for (auto& perThread : rowUses)
        for (auto& list : perThread) list.clear();
    // The rounded weights are made once per batch, before the threads start, and are only read
    // while they run.
    if (settings.quantised) quantise_dense(model, quantisedDense);
    const float* rounding = settings.quantised ? quantisedDense.data() : nullptr;
    parallel(threads, [&](int t) {
        std::vector<float>& grad = threadGrad[std::size_t(t)];
        std::fill(grad.begin(), grad.end(), 0.0f);
        auto& uses  = rowUses[std::size_t(t)];
        double loss = 0;
        // The ranges cover each position exactly once: 10 positions on 4 threads split into 0-1,
        // 2-4, 5-6 and 7-9.
        for (int i = t * count / threads; i < (t + 1) * count / threads; ++i) {
            TrainingPosition pos;
            // A record that does not unpack files no rows, so whatever an earlier batch left in
            // its part of accGrad is never read.
            if (!unpack(data[order[i]], pos)) continue;
            collect_features(pos, features[i]);
            loss += forward_backward(model, features[i], pos.sideToMove,
                                     training_target(pos, settings.lambda, settings.winScale),
                                     grad.data(), &accGrad[std::size_t(i) * 2 * HalfDimensions],
                                     nullptr, rounding, settings.winScale);
            for (Color c : {White, Black})
                for (int n = 0; n < features[i].count[c]; ++n) {
                    const std::uint32_t f      = std::uint32_t(features[i].index[c][n]);
                    // Features that differ by a multiple of FactorRows share a factor row: 18 and
                    // 1300 both lead to row FeatureCount + 18. The same accumulator gradient is
                    // filed for the feature row and the factor row, as the two are added in the
                    // model.
                    const std::uint32_t factor = FeatureCount + f % FactorRows;
                    // Position 5 with colour index 1 gives 11, and its gradient starts at
                    // accGrad[11 * HalfDimensions], matching the layout passed to
                    // forward_backward.
                    const std::uint64_t use    = std::uint64_t(2 * i + c);
                    uses[f % threads].push_back(std::uint64_t(f) << 32 | use);
                    uses[factor % threads].push_back(std::uint64_t(factor) << 32 | use);
                }
        }
        // The sum stays local until here, so threads do not keep writing to neighbouring entries
        // of losses.
        losses[std::size_t(t)] = loss;
    });

    // First layer: each thread sums the gradients of the rows it owns, then steps every
    // row it touched, so no two threads write one row.
    const float scale = 1.0f / float(count);
    parallel(threads, [&](int t) {
        std::vector<std::uint32_t>& rows = touchedRows[std::size_t(t)];
        rows.clear();
        // Filing threads are visited in a fixed order, so with the same thread count a row's
        // gradients are added in the same order on each run.
        for (int from = 0; from < threads; ++from) {
            const std::vector<std::uint64_t>& uses = rowUses[std::size_t(from)][std::size_t(t)];
            for (std::size_t u = 0; u < uses.size(); ++u) {
                // The rows are scattered over a large table; ask for the next pair early.
                if (u + 2 < uses.size()) {
                    const float* nextDst =
                        &transformerGrad[std::size_t(uses[u + 2] >> 32) * HalfDimensions];
                    for (int line = 0; line < HalfDimensions; line += 16)
                        __builtin_prefetch(nextDst + line, 1);
                }
                const std::uint32_t row = std::uint32_t(uses[u] >> 32);
                const float* g = &accGrad[std::size_t(std::uint32_t(uses[u])) * HalfDimensions];
                float* dst     = &transformerGrad[std::size_t(row) * HalfDimensions];
                for (int k = 0; k < HalfDimensions; ++k) dst[k] += g[k];
                // The flag lists a row once however many positions use it; a second listing would
                // step its moments again with a zeroed gradient.
                if (!touched[row]) touched[row] = 1, rows.push_back(row);
            }
        }
        // Stepping waits until every use has been summed. Since adam zeroes the row's gradient and
        // the flag is reset, both tables are clean for the next batch without a pass over all
        // rows. Rows not used in the batch keep their moments unchanged.
        for (std::uint32_t row : rows) {
            const std::size_t at = std::size_t(row) * HalfDimensions;
            adam(&model.transformer[at], &transformerGrad[at], &transformerM[at], &transformerV[at],
                 HalfDimensions, scale);
            touched[row] = 0;
        }
    });

    // Every king-specific row decays every step, used or not, so a row that few positions
    // touch keeps only what they agree on; applied in blocks of steps to spare the passes.
    if (settings.weightDecay > 0 && step % DecayInterval == 0) {
        // With a rate of 0.001 and a decay of 0.1 a single step's factor is 0.9999, and 64 steps
        // together give about 0.9936. The maximum with zero keeps a large product from making the
        // base negative.
        const float shrink =
            std::pow(std::max(0.0f, 1.0f - epochRate * settings.weightDecay), float(DecayInterval));
        // The range stops at FeatureCount, so the factor rows after it do not decay.
        const std::size_t size = std::size_t(FeatureCount) * HalfDimensions;
        parallel(settings.threads, [&](int t) {
            const std::size_t from = size * std::size_t(t) / std::size_t(settings.threads);
            const std::size_t to   = size * std::size_t(t + 1) / std::size_t(settings.threads);
            for (std::size_t i = from; i < to; ++i) model.transformer[i] *= shrink;
        });
    }

    // Thread 0's buffer doubles as the total. Only the threads that ran in this batch are added,
    // since the other buffers may hold gradients of an earlier, larger batch.
    std::vector<float>& sum = threadGrad[0];
    for (int t = 1; t < threads; ++t)
        for (int i = 0; i < DenseSize; ++i)
            sum[std::size_t(i)] += threadGrad[std::size_t(t)][std::size_t(i)];
    adam(model.dense.data(), sum.data(), denseM.data(), denseV.data(), DenseSize, scale);
    // Clipping comes after the decay and both Adam updates, so the next batch and any checkpoint
    // start from weights within range.
    model.clip();
    positionsSeen += std::uint64_t(count);
    return float(std::accumulate(losses.begin(), losses.end(), 0.0) / count);
}

// Runs the forward pass only, with the same target and rounding settings as training so that the
// two losses can be compared. An empty set gives 0.
float Trainer::mean_loss(const std::vector<PackedPosition>& data) const {
    if (data.empty()) return 0.0f;
    const int threads = settings.threads;
    std::vector<double> losses(std::size_t(threads), 0.0);
    const std::size_t n = data.size();
    std::vector<float> rounded;
    if (settings.quantised) quantise_dense(model, rounded);
    parallel(threads, [&](int t) {
        for (std::size_t i = n * std::size_t(t) / std::size_t(threads);
             i < n * std::size_t(t + 1) / std::size_t(threads); ++i) {
            TrainingPosition pos;
            if (!unpack(data[i], pos)) continue;
            SampleFeatures f;
            collect_features(pos, f);
            losses[std::size_t(t)] += forward_backward(
                model, f, pos.sideToMove, training_target(pos, settings.lambda, settings.winScale),
                nullptr, nullptr, nullptr, settings.quantised ? rounded.data() : nullptr,
                settings.winScale);
        }
    });
    return float(std::accumulate(losses.begin(), losses.end(), 0.0) / double(n));
}

bool Trainer::train(const std::vector<PackedPosition>& data,
                    const std::vector<PackedPosition>& validation) {
    TrainingFiles files;
    files.add_records(data);
    return train(files, validation);
}

// Starts at the current epoch, so after load_checkpoint only the remaining epochs run, and
// settings.epochs is the total rather than a number to add.
bool Trainer::train(const TrainingFiles& data, const std::vector<PackedPosition>& validation) {
    using Clock = std::chrono::steady_clock;
    // The stream gets a pointer to this set, so it must outlive every epoch's stream.
    PositionKeySet held(validation.size());
    for (const PackedPosition& r : validation) held.insert(position_key(r));
    std::vector<std::uint32_t> order(std::size_t(settings.batchSize));
    std::vector<PackedPosition> block, next;
    for (; epoch < settings.epochs; ++epoch) {
        EpochSettings es;
        // The seed depends only on the epoch number, so a resumed run gives an epoch the same seed
        // as an uninterrupted one.
        es.seed          = settings.seed + std::uint64_t(epoch);
        es.bufferRecords = settings.shuffleRecords;
        es.mirror        = settings.mirror;
        es.exclude       = validation.empty() ? nullptr : &held;
        EpochStream stream(data, es);
        const auto start = Clock::now();
        auto lastPrint   = start;
        double lossSum   = 0;
        std::size_t done = 0;
        // Prints at most about once a second unless last is set, but refreshes
        // lastPositionsPerSecond on every call, even with progress off.
        auto show        = [&](bool last) {
            const auto now         = Clock::now();
            const double seconds   = std::chrono::duration<double>(now - start).count();
            lastPositionsPerSecond = seconds > 0 ? double(done) / seconds : 0;
            if (settings.progress && (now - lastPrint > std::chrono::seconds(1) || last)) {
                lastPrint = now;
                std::fprintf(
                           stderr,
                           "\repoch %d  %llu/%llu records  %zu positions  %.0f pos/s  loss %.6f   ",
                           epoch + 1, (unsigned long long)stream.records_read(),
                           (unsigned long long)data.size(), done, lastPositionsPerSecond,
                    done ? lossSum / double(done) : 0.0);
            }
        };
        // Batches never straddle the end of the epoch, but they do straddle buffers: the
        // few positions left of one buffer go with the next.
        block.clear();
        // Marks the first position in block that has not been trained on.
        std::size_t at = 0;
        try {
            bool more = stream.next(next), fresh = more;
            while (true) {
                if (fresh) {
                    fresh = false;
                    // Used positions are dropped only when a new buffer arrives. With batches of
                    // 16384 and a first buffer of 20000, one batch is trained, then the remaining
                    // 3616 positions move to the front and the next buffer follows them.
                    block.erase(block.begin(), block.begin() + std::ptrdiff_t(at));
                    block.insert(block.end(), next.begin(), next.end());
                    at = 0;
                }
                const std::size_t left  = block.size() - at;
                const std::size_t batch = std::size_t(settings.batchSize);
                const std::size_t count = std::min(batch, left);
                // A short batch is put off while the stream may still deliver. Once it is
                // exhausted, the remainder is trained as a smaller batch, and the loop ends when
                // nothing is left.
                if (count == 0 || (count < batch && more)) {
                    if (!more) break;
                    more = fresh = stream.next(next);
                    continue;
                }
                for (std::size_t i = 0; i < count; ++i) order[i] = std::uint32_t(at + i);
                // Weighting by count keeps a short final batch from counting as much as a full one
                // in the epoch's mean.
                lossSum += double(train_batch(block, order.data(), int(count))) * double(count);
                at += count;
                done += count;
                show(false);
            }
        } catch (const std::exception& e) {
            // The epoch is not counted as done and no checkpoint is written, though batches
            // already trained have changed the model.
            std::fprintf(stderr, "\n%s\n", e.what());
            return false;
        }
        show(true);
        const float trainLoss      = done ? float(lossSum / double(done)) : 0.0f;
        // Measured with the weights at the end of the epoch, whereas the training loss averages
        // batches taken while the weights were still moving.
        const float validationLoss = mean_loss(validation);
        if (settings.progress) {
            std::fprintf(stderr, "\nepoch %d done  train loss %.6f  validation loss %.6f\n",
                         epoch + 1, trainLoss, validationLoss);
            if (stream.mirrors())
                std::fprintf(stderr, "%llu of the positions were mirrored copies\n",
                             (unsigned long long)stream.mirrors());
        }
        if (settings.progress && stream.excluded())
            std::fprintf(stderr, "left out %llu positions that are in the validation set\n",
                         (unsigned long long)stream.excluded());
        if (!settings.lossLogPath.empty()) {
            // Appending lets a resumed run continue the same log.
            std::ofstream log(settings.lossLogPath, std::ios::app);
            log << epoch + 1 << ',' << positionsSeen << ',' << trainLoss << ',' << validationLoss
                << '\n';
        }
        if (!settings.checkpointPath.empty()) {
            ++epoch; // the checkpoint counts this epoch as done
            const bool saved = save_checkpoint(settings.checkpointPath);
            --epoch;
            // Training on would cost hours that a restart could not resume.
            if (!saved) {
                std::fprintf(stderr, "cannot write the checkpoint %s; stopping after epoch %d\n",
                             settings.checkpointPath.c_str(), epoch + 1);
                return false;
            }
        }
        // The callback runs after the checkpoint is written, and stopping through it makes train
        // return false as well.
        if (settings.afterEpoch && !settings.afterEpoch(epoch + 1)) return false;
    }
    return true;
}

// Raw floats of this machine: a checkpoint resumes training here, it is not for exchange.
bool Trainer::save_checkpoint(const std::string& path) const {
    const std::string temporary = path + ".tmp";
    {
        // The inner scope closes the stream before the file is renamed.
        std::ofstream out(temporary, std::ios::binary);
        out.write("CVCK", 4);
        // The header and the arrays must keep the order load_checkpoint reads them in. The Adam
        // moments and the step are saved too, since without them a resumed run would restart the
        // optimiser; the gradient buffers are not needed between batches.
        const std::int64_t header[3] = {step, epoch, std::int64_t(positionsSeen)};
        out.write(reinterpret_cast<const char*>(header), sizeof(header));
        write_array(out, model.transformer);
        write_array(out, model.dense);
        write_array(out, transformerM);
        write_array(out, transformerV);
        write_array(out, denseM);
        write_array(out, denseV);
        if (!out) return false;
    }
    // Replacing only a complete file keeps the previous checkpoint if writing fails.
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool Trainer::load_checkpoint(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    std::int64_t header[3] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    if (!in || std::string(magic, 4) != "CVCK") return false;
    // The arrays are read straight into the live model and moments, whose sizes the constructor
    // has set; the counters follow only once every array has been read.
    if (!read_array(in, model.transformer) || !read_array(in, model.dense) ||
        !read_array(in, transformerM) || !read_array(in, transformerV) || !read_array(in, denseM) ||
        !read_array(in, denseV))
        return false;
    step          = header[0];
    epoch         = int(header[1]);
    positionsSeen = std::uint64_t(header[2]);
    return true;
}

} // namespace Corvane::Trainer

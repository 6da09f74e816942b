/*
 * Trains the network with Adam over shuffled batches and keeps the run resumable. For each epoch,
 * train draws positions from a stream, cuts them into batches for train_batch, then measures the
 * validation loss, logs a row and saves a checkpoint. A batch takes two threaded passes: the first
 * computes gradients position by position, the second adds them up by first-layer row, each row
 * owned by one thread. The moments and counters live in the object beside the model, so
 * load_checkpoint has to run before train for the loop to start at the saved epoch.
 */
#include "trainer/trainer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>
#include <thread>

#include "trainer/epoch_stream.h"
#include "trainer/position_keys.h"
#include "trainer/replace_file.h"

namespace Corvane::Trainer {

namespace {

// Epsilon keeps the step finite for a parameter whose variance is still 0.
constexpr float Beta1 = 0.9f, Beta2 = 0.999f, Epsilon = 1e-8f;

// Runs fn(0) on the calling thread and the other indices on new threads, and returns only when
// they have all finished. The lambdas passed here capture locals by reference and the code after
// each call reads their results, so both rely on the joins.
template <typename Fn> void parallel(int threads, Fn fn) {
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(fn, t);
    fn(0);
    for (auto& w : workers) w.join();
}

// A checkpoint is "CVK2", the counters, the arrays each after its length, and a checksum
// of all that: a file cut short or altered on disk is refused instead of resumed from.
// Checkpoints of the first format ("CVCK", no checksum) are still read.
constexpr char Magic[4] = {'C', 'V', 'K', '2'}, FirstMagic[4] = {'C', 'V', 'C', 'K'};

// A running hash over a sequence of blocks. Each add starts from the value the last one left, so
// order and block boundaries matter: writer and reader must feed the same blocks in the same
// order, which put and take do by adding exactly what they transfer.
struct Checksum {
    std::uint64_t value = 0x6A09E667F3BCC908ull;
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // The size goes in because the tail is padded with zeros: without it, three bytes and the
        // same three followed by a zero byte would hash alike.
        std::uint64_t h   = value ^ (size * 0x9E3779B97F4A7C15ull);
        std::size_t i     = 0;
        auto mix          = [&](std::uint64_t w) {
            h ^= w * 0x87C37B91114253D5ull;
            // A rotation by 31 bits, then a multiplication modulo 2^64. The rotation brings high
            // bits down to where the multiplication can spread them again.
            h = (h << 31 | h >> 33) * 0x4CF5AD432745937Full;
        };
        for (; i + 8 <= size; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            mix(w);
        }
        std::uint64_t tail = 0;
        // A block of 20 bytes leaves 4 for this word after two full ones. When the size is a
        // multiple of 8 nothing is copied and a zero word is mixed in.
        std::memcpy(&tail, bytes + i, size - i);
        mix(tail);
        // The shift binds tighter than the xor: h ^ (h >> 29).
        value = h ^ h >> 29;
    }
};

bool put(std::ostream& out, Checksum& sum, const void* data, std::size_t size) {
    sum.add(data, size);
    return bool(out.write(static_cast<const char*>(data), std::streamsize(size)));
}

template <typename Array> bool write_array(std::ostream& out, Checksum& sum, const Array& v) {
    const std::uint64_t n = v.size();
    return put(out, sum, &n, sizeof(n)) && put(out, sum, v.data(), n * sizeof(float));
}

// Only a complete read enters the sum. A short one may already have overwritten part of data,
// which load_checkpoint answers with a reset.
bool take(std::istream& in, Checksum& sum, void* data, std::size_t size) {
    if (!in.read(static_cast<char*>(data), std::streamsize(size))) return false;
    sum.add(data, size);
    return true;
}

template <typename Array>
bool read_array(std::istream& in, Checksum& sum, Array& v, const char* name, std::string& error) {
    std::uint64_t n = 0;
    if (!take(in, sum, &n, sizeof(n)))
        return error = "it ends before the " + std::string(name), false;
    // Compared before the values are read, so a wrong length in the file cannot make the next read
    // run past the array allocated for this model.
    if (n != v.size())
        return error = "its " + std::string(name) + " has " + std::to_string(n) +
                       " values, this model " + std::to_string(v.size()),
               false;
    if (!take(in, sum, v.data(), n * sizeof(float)))
        return error = "it ends inside the " + std::string(name), false;
    return true;
}

} // namespace

// The thread count is raised to at least 1 before the per-thread buffers are sized from it, and
// reset comes first because the gradient table takes its size from the initialised model.
Trainer::Trainer(const TrainingSettings& s) : settings(s) {
    settings.threads = std::max(1, settings.threads);
    reset();
    const std::size_t ftSize = model.transformer.size();
    threadGrad.assign(std::size_t(settings.threads), std::vector<float>(DenseSize));
    // rowUses[t][o] lists what thread t found for rows that thread o owns. Only t writes it in the
    // first pass and only o reads it in the second, so no locks are needed.
    rowUses.assign(std::size_t(settings.threads),
                   std::vector<std::vector<std::uint64_t>>(std::size_t(settings.threads)));
    touchedRows.assign(std::size_t(settings.threads), {});
    transformerGrad.assign(ftSize);
    touched.assign(TransformerRows, 0);
}

// Puts model, moments and counters back to the start of a run. The constructor uses it, and so
// does load_checkpoint when a failed read may have filled some of the arrays.
void Trainer::reset() {
    model.initialise(settings.seed);
    const std::size_t ftSize = model.transformer.size();
    transformerM.assign(ftSize);
    transformerV.assign(ftSize);
    denseM.assign(DenseSize, 0.0f);
    denseV.assign(DenseSize, 0.0f);
    step = 0, epoch = 0, positionsSeen = 0;
}

// One Adam step over n parameters. grad holds a sum over the batch, which scale turns into a mean.
// The bias correction is already in rate, so train_batch must set that first. The gradient is
// zeroed on the way out because the next batch adds to the first-layer rows with +=.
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

// Learns from the records data[order[0]] to data[order[count - 1]] and returns their summed loss
// divided by count. Records that do not decode add neither loss nor gradient but stay in the
// divisor.
float Trainer::train_batch(const std::vector<PackedPosition>& data, const std::uint32_t* order,
                           int count) {
    // A batch smaller than the thread count uses fewer threads. Both passes need this same number,
    // since it decides which thread owns a row.
    const int threads = std::min(settings.threads, std::max(1, count));
    features.resize(std::size_t(count));
    accGrad.resize(std::size_t(count) * ColorCount * HalfDimensions);
    std::vector<double> losses(std::size_t(threads), 0.0);
    std::vector<std::uint64_t> skipped(std::size_t(threads), 0);
    ++step;
    const float correction1 = 1.0f - std::pow(Beta1, float(step));
    const float correction2 = 1.0f - std::pow(Beta2, float(step));
    const float epochRate   = settings.learningRate * std::pow(settings.rateDecay, float(epoch));
    // Folds both bias corrections into the step size. At step 1 they are 0.1 and 0.001; from zero
    // moments m becomes 0.1 * g and v 0.001 * g * g, so the first update is about epochRate in
    // size whatever the scale of the gradient.
    rate                    = epochRate * std::sqrt(correction2) / correction1;

    // Forward and backward per position; dense gradients per thread. Every first-layer
    // row a position uses is filed under the thread that owns the row (row % threads).
    for (auto& perThread : rowUses)
        for (auto& list : perThread) list.clear();
    // Rounded once before the threads start, which then all read this copy. The updates below go
    // to the unrounded weights, so steps too small to change a rounded weight still add up.
    if (settings.quantised) quantise_dense(model, quantisedDense);
    const float* rounding = settings.quantised ? quantisedDense.data() : nullptr;
    parallel(threads, [&](int t) {
        std::vector<float>& grad = threadGrad[std::size_t(t)];
        // adam clears only the buffer of thread 0; the others still hold the gradients of an
        // earlier batch.
        std::fill(grad.begin(), grad.end(), 0.0f);
        auto& uses  = rowUses[std::size_t(t)];
        double loss = 0;
        // Neighbouring ranges share their bounds, so no position is missed or taken twice: 10
        // positions on 4 threads split into 0-1, 2-4, 5-6 and 7-9.
        for (int i = t * count / threads; i < (t + 1) * count / threads; ++i) {
            TrainingPosition pos;
            if (!unpack(data[order[i]], pos)) {
                // Nothing is filed in uses for this record, so the second pass never reads the old
                // values in its part of accGrad.
                ++skipped[std::size_t(t)];
                continue;
            }
            collect_features(pos, features[i]);
            loss += forward_backward(model, features[i], pos.sideToMove,
                                     training_target(pos, settings.lambda, settings.winScale),
                                     grad.data(), &accGrad[std::size_t(i) * 2 * HalfDimensions],
                                     nullptr, rounding, settings.winScale);
            for (Color c : {White, Black})
                for (int n = 0; n < features[i].count[c]; ++n) {
                    const std::uint32_t f      = std::uint32_t(features[i].index[c][n]);
                    // Features that differ by a multiple of FactorRows share a factor row: feature
                    // 1300 gives 1300 % 641 = 18, so row 41024 + 18 = 41042. Both rows receive the
                    // same accumulator gradient.
                    const std::uint32_t factor = FeatureCount + f % FactorRows;
                    // Numbers the accumulators of the batch, two to a position: black in position
                    // 3 is 7, and its gradient starts at 7 * HalfDimensions in accGrad. The row
                    // goes into the high 32 bits and this number into the low ones.
                    const std::uint64_t use    = std::uint64_t(2 * i + c);
                    uses[f % threads].push_back(std::uint64_t(f) << 32 | use);
                    uses[factor % threads].push_back(std::uint64_t(factor) << 32 | use);
                }
        }
        losses[std::size_t(t)] = loss;
    });

    // First layer: each thread sums the gradients of the rows it owns, then steps every
    // row it touched, so no two threads write one row.
    const float scale = 1.0f / float(count);
    // Starts only after the first pass has joined, since every owner reads lists and gradients
    // that other threads wrote.
    parallel(threads, [&](int t) {
        std::vector<std::uint32_t>& rows = touchedRows[std::size_t(t)];
        rows.clear();
        // Taking the lists by thread, each in filing order, adds up a row's gradients in batch
        // order, so its float sum does not depend on the number of threads.
        for (int from = 0; from < threads; ++from) {
            const std::vector<std::uint64_t>& uses = rowUses[std::size_t(from)][std::size_t(t)];
            for (std::size_t u = 0; u < uses.size(); ++u) {
                // The rows are scattered over a large table; ask for the next pair early.
                if (u + 2 < uses.size()) {
                    const float* nextDst =
                        &transformerGrad[std::size_t(uses[u + 2] >> 32) * HalfDimensions];
                    // 16 floats are 64 bytes, a common cache line size, so one request per line
                    // covers the row; the argument 1 announces a write.
                    for (int line = 0; line < HalfDimensions; line += 16)
                        __builtin_prefetch(nextDst + line, 1);
                }
                const std::uint32_t row = std::uint32_t(uses[u] >> 32);
                const float* g = &accGrad[std::size_t(std::uint32_t(uses[u])) * HalfDimensions];
                float* dst     = &transformerGrad[std::size_t(row) * HalfDimensions];
                for (int k = 0; k < HalfDimensions; ++k) dst[k] += g[k];
                // The flag lets a row into the list once, so adam steps it a single time, after
                // all its gradients are in.
                if (!touched[row]) touched[row] = 1, rows.push_back(row);
            }
        }
        for (std::uint32_t row : rows) {
            const std::size_t at = std::size_t(row) * HalfDimensions;
            // Rows without a use keep weights and moments unchanged here, so the cost follows the
            // batch and not the whole table of 41665 rows.
            adam(&model.transformer[at], &transformerGrad[at], &transformerM[at], &transformerV[at],
                 HalfDimensions, scale);
            touched[row] = 0;
        }
    });

    // Every king-specific row decays every step, used or not, so a row that few positions
    // touch keeps only what they agree on; applied in blocks of steps to spare the passes.
    if (settings.weightDecay > 0 && step % DecayInterval == 0) {
        // The max keeps the base from going negative, so too large a product zeroes the rows
        // instead of flipping their signs. A product of 0.0001 with an interval of 10 would give
        // 0.9999^10, about 0.999.
        const float shrink =
            std::pow(std::max(0.0f, 1.0f - epochRate * settings.weightDecay), float(DecayInterval));
        // Covers the first FeatureCount rows only; the factor rows behind them do not decay.
        const std::size_t size = std::size_t(FeatureCount) * HalfDimensions;
        parallel(settings.threads, [&](int t) {
            const std::size_t from = size * std::size_t(t) / std::size_t(settings.threads);
            const std::size_t to   = size * std::size_t(t + 1) / std::size_t(settings.threads);
            for (std::size_t i = from; i < to; ++i) model.transformer[i] *= shrink;
        });
    }

    std::vector<float>& sum = threadGrad[0];
    // Stops at this batch's thread count: after a small batch the buffers beyond it hold older
    // gradients that must not be added.
    for (int t = 1; t < threads; ++t)
        for (int i = 0; i < DenseSize; ++i)
            sum[std::size_t(i)] += threadGrad[std::size_t(t)][std::size_t(i)];
    adam(model.dense.data(), sum.data(), denseM.data(), denseV.data(), DenseSize, scale);
    // Comes after both updates and the decay, so the next forward pass sees only clipped weights.
    model.clip();
    positionsSeen += std::uint64_t(count);
    undecodedRecords += std::accumulate(skipped.begin(), skipped.end(), std::uint64_t(0));
    return float(std::accumulate(losses.begin(), losses.end(), 0.0) / count);
}

// Averages over the records that decode and gives 0 when there are none. Without gradient pointers
// forward_backward only runs forward, so the threads share the model without writing to it.
// Weights are rounded under the same setting as in training, which keeps the two losses
// comparable.
float Trainer::mean_loss(const std::vector<PackedPosition>& data) const {
    if (data.empty()) return 0.0f;
    const int threads = settings.threads;
    std::vector<double> losses(std::size_t(threads), 0.0);
    std::vector<std::size_t> decoded(std::size_t(threads), 0);
    const std::size_t n = data.size();
    std::vector<float> rounded;
    if (settings.quantised) quantise_dense(model, rounded);
    parallel(threads, [&](int t) {
        for (std::size_t i = n * std::size_t(t) / std::size_t(threads);
             i < n * std::size_t(t + 1) / std::size_t(threads); ++i) {
            TrainingPosition pos;
            if (!unpack(data[i], pos)) continue;
            ++decoded[std::size_t(t)];
            SampleFeatures f;
            collect_features(pos, f);
            losses[std::size_t(t)] += forward_backward(
                model, f, pos.sideToMove, training_target(pos, settings.lambda, settings.winScale),
                nullptr, nullptr, nullptr, settings.quantised ? rounded.data() : nullptr,
                settings.winScale);
        }
    });
    const std::size_t used = std::accumulate(decoded.begin(), decoded.end(), std::size_t(0));
    return used ? float(std::accumulate(losses.begin(), losses.end(), 0.0) / double(used)) : 0.0f;
}

bool Trainer::train(const std::vector<PackedPosition>& data,
                    const std::vector<PackedPosition>& validation) {
    TrainingFiles files;
    files.add_records(data);
    return train(files, validation);
}

// Runs from the current epoch up to settings.epochs, so a checkpoint already at the limit returns
// true at once. False means a stream error, an epoch that learned nothing, a log or checkpoint
// that could not be written, or a stop asked for by afterEpoch.
bool Trainer::train(const TrainingFiles& data, const std::vector<PackedPosition>& validation) {
    using Clock = std::chrono::steady_clock;
    // Lives outside the epoch loop because every stream is given a pointer to it.
    PositionKeySet held(validation.size());
    for (const PackedPosition& r : validation) held.insert(position_key(r));
    std::vector<std::uint32_t> order(std::size_t(settings.batchSize));
    std::vector<PackedPosition> block, next;
    for (; epoch < settings.epochs; ++epoch) {
        EpochSettings es;
        // Depends only on the base seed and the epoch number, so a resumed run gives each epoch
        // the seed it would have had without the stop.
        es.seed          = settings.seed + std::uint64_t(epoch);
        es.bufferRecords = settings.shuffleRecords;
        es.mirror        = settings.mirror;
        es.exclude       = validation.empty() ? nullptr : &held;
        EpochStream stream(data, es);
        const auto start = Clock::now();
        auto lastPrint   = start;
        double lossSum   = 0;
        std::size_t done = 0;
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
        std::size_t at                      = 0;
        const std::uint64_t undecodedBefore = undecodedRecords;
        try {
            // more tells whether the last call to next gave a buffer, fresh that this buffer has
            // not been joined to block yet.
            bool more = stream.next(next), fresh = more;
            while (true) {
                if (fresh) {
                    fresh = false;
                    // Drops the positions already trained on before the new buffer is appended.
                    // With batches of 100 and buffers of 250, the first buffer gives two batches
                    // and leaves 50, which then head a block of 300.
                    block.erase(block.begin(), block.begin() + std::ptrdiff_t(at));
                    block.insert(block.end(), next.begin(), next.end());
                    at = 0;
                }
                const std::size_t left  = block.size() - at;
                const std::size_t batch = std::size_t(settings.batchSize);
                const std::size_t count = std::min(batch, left);
                // A short batch waits while the stream may still have more. Once it has ended, the
                // rest is trained as one smaller batch, and a count of 0 leaves the loop.
                if (count == 0 || (count < batch && more)) {
                    if (!more) break;
                    more = fresh = stream.next(next);
                    continue;
                }
                for (std::size_t i = 0; i < count; ++i) order[i] = std::uint32_t(at + i);
                // Undoes the division by count in train_batch, so a smaller last batch gets no
                // extra weight in the epoch's mean.
                lossSum += double(train_batch(block, order.data(), int(count))) * double(count);
                at += count;
                done += count;
                show(false);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "\n%s\n", e.what());
            return false;
        }
        show(true);
        // undecodedRecords keeps growing over the epochs; the difference is this epoch's share.
        const std::uint64_t undecoded = undecodedRecords - undecodedBefore;
        const std::size_t learned     = done - std::size_t(undecoded);
        if (undecoded && settings.progress)
            std::fprintf(stderr, "\n%llu records did not decode and were skipped\n",
                         (unsigned long long)undecoded);
        // An epoch that learned nothing must not pass for one with a loss of 0.
        if (!learned) {
            // A copy of the training data given as validation data leaves out every record.
            if (!done && stream.excluded())
                std::fprintf(stderr,
                             "\nevery training position of epoch %d is in the validation set "
                             "(%llu left out): nothing is left to learn from\n",
                             epoch + 1, (unsigned long long)stream.excluded());
            else
                std::fprintf(stderr, "\nno training record of epoch %d decodes as a position%s\n",
                             epoch + 1, done ? "" : " (no records at all)");
            return false;
        }
        // Skipped records added no loss, so they are left out of the divisor too, as in mean_loss.
        const float trainLoss      = float(lossSum / double(learned));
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
        // The row goes first: a resume drops rows past its checkpoint's epochs, so a stop
        // between the two never leaves a row twice.
        if (!settings.lossLogPath.empty()) {
            std::ofstream log(settings.lossLogPath, std::ios::app);
            log << epoch + 1 << ',' << positionsSeen << ',' << trainLoss << ',' << validationLoss
                << '\n';
            // Closing pushes the buffered row out, so a full disk shows up in fail() before the
            // checkpoint is written.
            log.close();
            if (log.fail()) {
                std::fprintf(stderr, "cannot write %s; stopping after epoch %d\n",
                             settings.lossLogPath.c_str(), epoch + 1);
                return false;
            }
        }
        if (!settings.checkpointPath.empty()) {
            ++epoch; // the checkpoint counts this epoch as done
            std::string error;
            const bool saved = save_checkpoint(settings.checkpointPath, error);
            // Taken back because the loop increments epoch itself and the messages below add 1.
            --epoch;
            // Training on would cost hours that a restart could not resume.
            if (!saved) {
                std::fprintf(stderr,
                             "%s\ncannot write the checkpoint %s; stopping after epoch %d\n",
                             error.c_str(), settings.checkpointPath.c_str(), epoch + 1);
                return false;
            }
        }
        // Called once the log row and checkpoint, where configured, are written, so a stop here
        // can be resumed from the next epoch.
        if (settings.afterEpoch && !settings.afterEpoch(epoch + 1)) return false;
    }
    return true;
}

// Raw floats of this machine: a checkpoint resumes training here, it is not for exchange.
bool Trainer::save_checkpoint(const std::string& path, std::string& error) const {
    return replace_file(
        path,
        [&](std::ostream& out) {
            Checksum sum;
            // The sum starts with this header; the four magic bytes before it are checked by
            // comparison alone. load_checkpoint must read the arrays in the order they are written
            // here.
            const std::int64_t header[3] = {step, epoch, std::int64_t(positionsSeen)};
            bool ok = bool(out.write(Magic, 4)) && put(out, sum, header, sizeof(header)) &&
                      write_array(out, sum, model.transformer) &&
                      write_array(out, sum, model.dense) && write_array(out, sum, transformerM) &&
                      write_array(out, sum, transformerV) && write_array(out, sum, denseM) &&
                      write_array(out, sum, denseV);
            return ok && out.write(reinterpret_cast<const char*>(&sum.value), sizeof(sum.value));
        },
        error);
}

// Reads straight into the live arrays, so any failure after the file is opened ends in reset: the
// caller gets a freshly initialised model, never a mixture. The counters are assigned only when
// all checks have passed.
CheckpointRead Trainer::load_checkpoint(const std::string& path, std::string& error) {
    error.clear();
    struct stat st;
    // Only a path that does not exist counts as Missing, which sets no error; other stat failures
    // go on to the open below.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return CheckpointRead::Missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return CheckpointRead::Damaged;
    }
    char magic[4]          = {};
    std::int64_t header[3] = {};
    Checksum sum;
    // Marks the older format, whose arrays are read the same way but must be followed directly by
    // the end of the file.
    const bool first = in.read(magic, 4) && std::memcmp(magic, FirstMagic, 4) == 0;
    if (!in || (!first && std::memcmp(magic, Magic, 4) != 0))
        error = "it is not a checkpoint";
    else if (!take(in, sum, header, sizeof(header)))
        error = "it ends inside its header";
    else if (read_array(in, sum, model.transformer, "first layer", error) &&
             read_array(in, sum, model.dense, "dense layers", error) &&
             read_array(in, sum, transformerM, "first layer's moments", error) &&
             read_array(in, sum, transformerV, "first layer's variances", error) &&
             read_array(in, sum, denseM, "dense layers' moments", error) &&
             read_array(in, sum, denseV, "dense layers' variances", error)) {
        std::uint64_t stored = 0;
        if (!first && !in.read(reinterpret_cast<char*>(&stored), sizeof(stored)))
            error = "it ends before its checksum";
        else if (!first && stored != sum.value)
            error = "its checksum does not match: the file was altered";
        else if (in.peek() != std::ifstream::traits_type::eof())
            error = "it goes on past its end";
        else if (header[0] < 0 || header[1] < 0 || header[1] > 1000000000 || header[2] < 0)
            error = "its counters are impossible";
    }
    if (!error.empty()) {
        error = path + " is damaged: " + error;
        reset();
        return CheckpointRead::Damaged;
    }
    step          = header[0];
    // Fits an int, since anything above 1000000000 was refused.
    epoch         = int(header[1]);
    positionsSeen = std::uint64_t(header[2]);
    return CheckpointRead::Loaded;
}

} // namespace Corvane::Trainer

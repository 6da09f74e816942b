/*
 * Computes the network's score of a position in floats, the gradient of its loss, and the
 * conversions between the float model and the engine's integer network. A decoded position becomes
 * two lists of feature indices, one per colour; their table rows sum into accumulators, which pass
 * through two clipped layers to one output. The same pass can run on rounded numbers, so training
 * sees the engine's arithmetic; its dense array must then come from quantise_dense. A Model's
 * arrays have to be sized, by initialise or import_network for instance, before a pass reads them.
 * Export, import and the passes share one memory layout and set of scales, so a change to either
 * must reach all of them.
 */
#include "trainer/model.h"

#include <algorithm>
#include <cmath>

#include "board/psqt.h"
#include "eval/evaluate.h"
#include "nnue/half_kp.h"

namespace Corvane::Trainer {

namespace {

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

float clipped(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// The largest float weights whose scaled integer is still 127, the top of a signed byte.
// Model::clip holds training inside them, so the export does not have to cut a weight.
constexpr float HiddenWeightLimit = 127.0f / HiddenWeightScale;
constexpr float OutputWeightLimit = 127.0f / OutputWeightScale;
// Half of 64 more in a hidden bias turns the engine's flooring shift into rounding.
constexpr std::int32_t ShiftRounding = 32;
// Room for the sum of 32 rows in 16 bits.
constexpr float TransformerLimit = 32767.0f / ActivationScale / 32.0f;

// Clamps before rounding, so the cast to T cannot overflow as long as limit fits T. With scale 127
// and limit 32767, 0.3 becomes 38.1 and is stored as 38.
template <typename T> T quantise(float x, float scale, float limit) {
    return T(std::lround(std::min(std::max(x * scale, -limit), limit)));
}

// Rows sit at random places in a large table; asking for the next one early hides
// most of the memory latency.
inline void prefetch_row(const float* transformer, std::int32_t feature) {
    const float* row = transformer + std::size_t(feature) * HalfDimensions;
    // Sixteen floats are 64 bytes, the usual cache line, so one request per step covers the row.
    for (int line = 0; line < HalfDimensions; line += 16) __builtin_prefetch(row + line);
}

// A feature's row and its factor row, both added to one accumulator; rounded as the
// export rounds their sum when the model trains through the engine's arithmetic.
template <bool Quantised>
[[gnu::noinline]] void add_row(float* __restrict acc, const float* transformer,
                               std::int32_t feature) {
    const float* __restrict w = transformer + std::size_t(feature) * HalfDimensions;
    // Factor rows lie behind the FeatureCount ordinary rows. Features whose indices differ by a
    // multiple of FactorRows share one, so what is learned there reaches them all: features 5 and
    // FactorRows + 5 both add row FeatureCount + 5.
    const float* __restrict f =
        transformer + std::size_t(FeatureCount + feature % FactorRows) * HalfDimensions;
    constexpr float Limit = TransformerLimit * ActivationScale;
    for (int i = 0; i < HalfDimensions; ++i)
        acc[i] += Quantised
                      ? std::nearbyint(std::clamp((w[i] + f[i]) * ActivationScale, -Limit, Limit)) /
                            ActivationScale
                      : w[i] + f[i];
}

// A layer's output as the engine forms it: a whole number of 127ths.
template <bool Quantised> float activation(float sum) {
    // The quantised form rounds first and clips second: a sum of 0.3 is 38.1 steps of 1/127, so it
    // becomes 38/127, about 0.299.
    return clipped(Quantised ? std::nearbyint(sum * ActivationScale) / ActivationScale : sum);
}

// Gives the value quantise would store, divided back into model units, so the float formulas of
// the forward pass work on it unchanged.
float rounded(float x, float scale, float limit) {
    return std::nearbyint(std::clamp(x * scale, -limit, limit)) / scale;
}

// Hidden weights are stored input-major (input k's 32 weights together), so a layer is
// a sum of weight rows scaled by the inputs, and zero inputs are skipped.
template <int Inputs, bool Quantised>
void dense_forward(const float* w, const float* b, const float* x, float* h, float* out) {
    // Summing in a local array keeps the inner loop free of possible overlap with the weights and
    // inputs, which helps it vectorise.
    alignas(64) float s[HiddenDimensions];
    for (int j = 0; j < HiddenDimensions; ++j) s[j] = b[j];
    for (int k = 0; k < Inputs; ++k) {
        if (x[k] == 0.0f) continue;
        const float* __restrict row = w + k * HiddenDimensions;
        for (int j = 0; j < HiddenDimensions; ++j) s[j] += x[k] * row[j];
    }
    for (int j = 0; j < HiddenDimensions; ++j) {
        // The sum is kept before rounding and clipping, because the backward pass decides from it
        // whether the unit passes gradient; the clipped output can no longer tell a sum of 1 from
        // one of 5.
        h[j]   = s[j];
        out[j] = activation<Quantised>(s[j]);
    }
}

// dh is the gradient of the layer's sums; dx receives the gradient of its inputs.
template <int Inputs>
void dense_backward(const float* w, float* gw, float* gb, const float* x, const float* dh,
                    float* dx) {
    // Gradients are added, not assigned, so one buffer can collect many positions; the caller has
    // to clear it between batches.
    for (int j = 0; j < HiddenDimensions; ++j) gb[j] += dh[j];
    for (int k = 0; k < Inputs; ++k) {
        const float* __restrict row = w + k * HiddenDimensions;
        float* __restrict grow      = gw + k * HiddenDimensions;
        float sum                   = 0.0f;
        for (int j = 0; j < HiddenDimensions; ++j) sum += row[j] * dh[j];
        // Set before the zero test because a zero input can still need its gradient. In the
        // quantised pass a sum of 0.003 rounds to an output of 0, yet lies inside 0..1 and passes
        // gradient down. Only the weight gradients, which are multiplied by the input, may be
        // skipped.
        dx[k] = sum;
        if (x[k] == 0.0f) continue;
        for (int j = 0; j < HiddenDimensions; ++j) grow[j] += x[k] * dh[j];
    }
}

} // namespace

// Fills both colours' index lists and the factor that the engine's material scaling applies to the
// network's score; 1024 there means 1.0. The lists are stored by colour, and forward puts the side
// to move first.
void collect_features(const TrainingPosition& pos, SampleFeatures& features) {
    Value nonPawnMaterial = 0;
    int pawns             = 0;
    for (Piece pc : pos.board) {
        if (pc == NoPiece) continue;
        if (type_of(pc) == Pawn)
            ++pawns;
        else
            nonPawnMaterial += PieceValueTable[MidgameIndex][pc];
    }
    // The records carry no fifty-move counter.
    features.scale = float(Eval::network_scale(nonPawnMaterial, pawns, 0)) / 1024.0f;
    for (Color c : {White, Black}) {
        // Feature indices depend on the perspective's own king square. Without a king the list
        // stays empty, and if there were several the last square would count.
        Square king = NoSquare;
        for (Square s = 0; s < SquareCount; ++s)
            if (pos.board[s] == make_piece(c, King)) king = s;
        features.count[c] = 0;
        for (Square s = 0; s < SquareCount; ++s) {
            Piece pc = pos.board[s];
            // Kings are not features of their own. The count test keeps index from being written
            // past its end: pieces beyond MaxActiveFeatures are dropped.
            if (pc == NoPiece || type_of(pc) == King || king == NoSquare ||
                features.count[c] == MaxActiveFeatures)
                continue;
            features.index[c][features.count[c]++] = Eval::NNUE::feature_index(c, king, s, pc);
        }
    }
}

// One generator feeds every draw in a fixed order, so a seed repeats its weights with the same
// standard library; adding or moving a draw changes all the later ones.
void Model::initialise(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    transformer.assign(std::size_t(TransformerRows) * HalfDimensions);
    dense.assign(DenseSize, 0.0f);
    std::uniform_real_distribution<float> ft(-0.03f, 0.03f);
    // Only the ordinary rows get random values. The factor rows keep the zeros of the fresh array,
    // so at the start a feature's effective row is just its own.
    for (std::size_t i = 0; i < std::size_t(FeatureCount) * HalfDimensions; ++i)
        transformer[i] = ft(rng);
    // The middle of the clipping range. Thirty pieces with weights spread evenly over ±0.03 move a
    // sum by about 0.09 on average deviation, so nearly all accumulators start where gradient
    // passes.
    for (int i = 0; i < HalfDimensions; ++i) dense[FtBias + i] = 0.5f;
    // Uniform weights within ±sqrt(6/n) have variance 2/n for n inputs, the usual He
    // initialisation, which keeps the size of the sums steady from layer to layer.
    std::uniform_real_distribution<float> l1(-std::sqrt(6.0f / InputDimensions),
                                             std::sqrt(6.0f / InputDimensions));
    for (int i = 0; i < HiddenDimensions * InputDimensions; ++i) dense[W1 + i] = l1(rng);
    std::uniform_real_distribution<float> l2(-std::sqrt(6.0f / HiddenDimensions),
                                             std::sqrt(6.0f / HiddenDimensions));
    for (int i = 0; i < HiddenDimensions * HiddenDimensions; ++i) dense[W2 + i] = l2(rng);
    // A tenth of the usual range, so the first scores are small and the sigmoid starts away from
    // its flat ends.
    for (int i = 0; i < HiddenDimensions; ++i) dense[W3 + i] = l2(rng) * 0.1f;
    for (int i = 0; i < HiddenDimensions; ++i) dense[B1 + i] = dense[B2 + i] = 0.1f;
    clip();
}

// Holds the dense weights in the range a signed byte can store, so that the exported network is
// the one that was trained. The loops rely on each weight block ending where its biases begin (W1
// to B1, W2 to B2, W3 to B3). Biases and transformer rows are not limited here; the latter are
// clamped in add_row and in the export.
void Model::clip() {
    for (int i = W1; i < B1; ++i)
        dense[i] = std::clamp(dense[i], -HiddenWeightLimit, HiddenWeightLimit);
    for (int i = W2; i < B2; ++i)
        dense[i] = std::clamp(dense[i], -HiddenWeightLimit, HiddenWeightLimit);
    for (int i = W3; i < B3; ++i)
        dense[i] = std::clamp(dense[i], -OutputWeightLimit, OutputWeightLimit);
}

// Blends two win probabilities: lambda 1 uses the search score alone, lambda 0 the game result
// alone. The result counts in half points, so with lambda 0.75, score 0 and result 2 the target is
// 0.75 * 0.5 + 0.25 * 1 = 0.625.
float training_target(const TrainingPosition& pos, float lambda, float winScale) {
    return lambda * sigmoid(pos.score / winScale) + (1.0f - lambda) * pos.result * 0.5f;
}

// Expects a value with the material scale and the bonus already applied. A value equal to WinScale
// has probability 0.731, so against a target of 0.5 the loss is about 0.053.
float value_loss(float value, float target) {
    const float error = sigmoid(value / WinScale) - target;
    return error * error;
}

namespace {

// Every layer's values for one position, kept for the backward pass.
struct Activations {
    // acc is indexed by colour and holds unclipped sums; x is its clipped copy with the side to
    // move in the first half. The backward pass has to map between the two orders.
    alignas(64) float acc[ColorCount][HalfDimensions];
    alignas(64) float x[InputDimensions];
    // h1 and h2 are the sums before clipping, y and z the outputs after it.
    alignas(64) float h1[HiddenDimensions], y[HiddenDimensions];
    alignas(64) float h2[HiddenDimensions], z[HiddenDimensions];
    float out;
};

// d is the model's dense array, or its rounded copy for the quantised pass.
template <bool Quantised>
void forward(const Model& model, const float* d, const SampleFeatures& features, Color sideToMove,
             Activations& a) {
    // Transformer rows are rounded as they are added, while d is used as given, so a quantised
    // pass needs d already rounded. Sums of whole 127ths stay whole 127ths, which is why x below
    // needs only clipping.
    for (Color c : {White, Black}) {
        float* __restrict acc = a.acc[c];
        for (int i = 0; i < HalfDimensions; ++i) acc[i] = d[FtBias + i];
        for (int n = 0; n < features.count[c]; ++n) {
            if (n + 1 < features.count[c])
                prefetch_row(model.transformer.data(), features.index[c][n + 1]);
            add_row<Quantised>(acc, model.transformer.data(), features.index[c][n]);
        }
    }
    // The side to move comes first, so the same weights serve White and Black.
    const Color perspectives[2] = {sideToMove, Color(sideToMove ^ 1)};
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < HalfDimensions; ++i)
            a.x[p * HalfDimensions + i] = clipped(a.acc[perspectives[p]][i]);
    dense_forward<InputDimensions, Quantised>(d + W1, d + B1, a.x, a.h1, a.y);
    dense_forward<HiddenDimensions, Quantised>(d + W2, d + B2, a.y, a.h2, a.z);
    a.out = d[B3];
    for (int k = 0; k < HiddenDimensions; ++k) a.out += d[W3 + k] * a.z[k];
    // The engine's final division truncates.
    if (Quantised) a.out = std::trunc(a.out * OutputScale) / OutputScale;
}

} // namespace

// Puts the dense array on the engine's grid but leaves it as floats. The copy does not follow the
// model: it must be made again after each change to the weights.
void quantise_dense(const Model& model, std::vector<float>& out) {
    const float* d = model.dense.data();
    out.assign(model.dense.begin(), model.dense.end());
    // A weight times an activation carries both scales, so a bias added to such products needs
    // their product as its scale. ShiftRounding is left out because activation rounds to the
    // nearest step itself.
    const float biasScale = HiddenWeightScale * ActivationScale;
    for (int i = 0; i < HalfDimensions; ++i)
        out[FtBias + i] = rounded(d[FtBias + i], ActivationScale, 32767);
    for (int i = W1; i < B1; ++i) out[i] = rounded(d[i], HiddenWeightScale, 127);
    for (int i = W2; i < B2; ++i) out[i] = rounded(d[i], HiddenWeightScale, 127);
    for (int j = 0; j < HiddenDimensions; ++j) {
        out[B1 + j] = rounded(d[B1 + j], biasScale, 1e9f);
        out[B2 + j] = rounded(d[B2 + j], biasScale, 1e9f);
        out[W3 + j] = rounded(d[W3 + j], OutputWeightScale, 127);
    }
    // Output times OutputScale is the score, so this bias counts sixteenths of a score unit: a
    // stored 24 adds 1.5.
    out[B3] = rounded(d[B3], 16.0f * OutputScale, 1e9f);
}

// Returns the squared error in win probability. With grad set, dense gradients are added to grad,
// while accGrad is overwritten with one block per colour. Transformer rows get no gradient here:
// an accumulator is a plain sum, so a colour's block is the gradient of every row added to it, and
// the caller has to spread it.
float forward_backward(const Model& model, const SampleFeatures& features, Color sideToMove,
                       float target, float* grad, float* accGrad, float* scoreOut,
                       const float* quantisedDense, float winScale) {
    // The quantised pass passes the gradient straight through every rounding.
    const float* d = quantisedDense ? quantisedDense : model.dense.data();
    Activations act;
    if (quantisedDense)
        forward<true>(model, d, features, sideToMove, act);
    else
        forward<false>(model, d, features, sideToMove, act);
    const auto& acc             = act.acc;
    const auto& x               = act.x;
    const auto& h1              = act.h1;
    const auto& y               = act.y;
    const auto& h2              = act.h2;
    const auto& z               = act.z;
    const Color perspectives[2] = {sideToMove, Color(sideToMove ^ 1)};

    const float raw = act.out * OutputScale;
    if (scoreOut) *scoreOut = raw;
    const float q     = sigmoid((raw * features.scale + float(Eval::NetworkBonus)) / winScale);
    const float error = q - target;
    // Without grad the call only measures, and accGrad may be null too.
    if (!grad) return error * error;

    // Backward; a clipped unit passes gradient only strictly inside 0..1.
    const float dOut = 2.0f * error * q * (1.0f - q) * OutputScale * features.scale / winScale;
    // dOut is the chain rule from squared error through the sigmoid to the output. With q 0.75 and
    // target 0.5 the part before the scales is 2 * 0.25 * 0.75 * 0.25 = 0.094.
    grad[B3] += dOut;
    alignas(64) float dh2[HiddenDimensions];
    for (int k = 0; k < HiddenDimensions; ++k) {
        grad[W3 + k] += dOut * z[k];
        dh2[k] = (h2[k] > 0.0f && h2[k] < 1.0f) ? dOut * d[W3 + k] : 0.0f;
    }
    alignas(64) float dy[HiddenDimensions];
    dense_backward<HiddenDimensions>(d + W2, grad + W2, grad + B2, y, dh2, dy);
    // dh1 is dy where the first hidden layer is inside its clipping range.
    alignas(64) float dh1[HiddenDimensions], dx[InputDimensions];
    for (int j = 0; j < HiddenDimensions; ++j)
        dh1[j] = (h1[j] > 0.0f && h1[j] < 1.0f) ? dy[j] : 0.0f;
    dense_backward<InputDimensions>(d + W1, grad + W1, grad + B1, x, dh1, dx);
    for (int p = 0; p < 2; ++p) {
        const Color c = perspectives[p];
        // dx is ordered by side to move and accGrad by colour: with Black to move, the first half
        // of dx belongs in Black's block.
        float* ga     = accGrad + c * HalfDimensions;
        for (int i = 0; i < HalfDimensions; ++i) {
            float a = acc[c][i];
            ga[i]   = (a > 0.0f && a < 1.0f) ? dx[p * HalfDimensions + i] : 0.0f;
            // Both perspectives start from the same biases, so their gradients add up.
            grad[FtBias + i] += ga[i];
        }
    }
    return error * error;
}

// Rounds the model into the engine's integer layout, then uses the sample to take the mean
// rounding error out of the biases. An empty sample leaves the biases simply rounded.
Eval::NNUE::RawNetwork export_network(const Model& model,
                                      const std::vector<PackedPosition>& sample) {
    using namespace Eval::NNUE;
    RawNetwork n;
    n.description  = DefaultNetworkDescription;
    const float* d = model.dense.data();
    for (int i = 0; i < HalfDimensions; ++i)
        n.transformerBiases[i] = quantise<std::int16_t>(d[FtBias + i], ActivationScale, 32767);
    // Each factor row is folded into the feature rows that share it, so the engine looks up a
    // single row per feature. The sum is rounded once, as in add_row.
    for (int f = 0; f < FeatureCount; ++f)
        for (int i = 0; i < HalfDimensions; ++i) {
            std::size_t at = std::size_t(f) * HalfDimensions + i;
            float w        = model.transformer[at] +
                      model.transformer[std::size_t(FeatureCount + f % 641) * HalfDimensions + i];
            n.transformerWeights[at] =
                quantise<std::int16_t>(w, ActivationScale, TransformerLimit * ActivationScale);
        }
    const float biasScale = HiddenWeightScale * ActivationScale;
    for (int j = 0; j < HiddenDimensions; ++j) {
        // With a shift that divides by 64, a sum of 100 would floor to 1; with 32 added it gives
        // 132 / 64, floored to 2, the nearest to 1.56.
        n.hidden1Biases[j] = quantise<std::int32_t>(d[B1 + j], biasScale, 1e9f) + ShiftRounding;
        n.hidden2Biases[j] = quantise<std::int32_t>(d[B2 + j], biasScale, 1e9f) + ShiftRounding;
        n.outputWeights[j] = quantise<std::int8_t>(d[W3 + j], OutputWeightScale, 127);
    }
    // The file keeps one row per output.
    for (int j = 0; j < HiddenDimensions; ++j) {
        // The model stores weights by input and the file by output, so the indices swap: input 3
        // of output 1 moves from 3 * HiddenDimensions + 1 to InputDimensions + 3.
        for (int k = 0; k < InputDimensions; ++k)
            n.hidden1Weights[j * InputDimensions + k] =
                quantise<std::int8_t>(d[W1 + k * HiddenDimensions + j], HiddenWeightScale, 127);
        for (int k = 0; k < HiddenDimensions; ++k)
            n.hidden2Weights[j * HiddenDimensions + k] =
                quantise<std::int8_t>(d[W2 + k * HiddenDimensions + j], HiddenWeightScale, 127);
    }
    n.outputBias = quantise<std::int32_t>(d[B3], 16.0f * OutputScale, 1e9f);

    // Rounding a layer's weights shifts its sums by about the same amount in most
    // positions, since many inputs hardly change; the biases take the mean shift back.
    std::vector<double> meanX(InputDimensions), meanY(HiddenDimensions), meanZ(HiddenDimensions);
    std::size_t used = 0;
    for (const PackedPosition& record : sample) {
        TrainingPosition pos;
        if (!unpack(record, pos)) continue;
        SampleFeatures f;
        collect_features(pos, f);
        Activations a;
        // The float pass supplies the mean inputs of each layer. The mean arrays hold plain sums
        // until they are divided by used.
        forward<false>(model, model.dense.data(), f, pos.sideToMove, a);
        for (int k = 0; k < InputDimensions; ++k) meanX[k] += a.x[k];
        for (int k = 0; k < HiddenDimensions; ++k) meanY[k] += a.y[k], meanZ[k] += a.z[k];
        ++used;
    }
    // With no decodable record there is no mean to correct by, and the divisions below would be by
    // zero.
    if (!used) return n;
    for (int j = 0; j < HiddenDimensions; ++j) {
        double shift1 = 0, shift2 = 0;
        // Each weight's rounding error times its mean input is its share of the shift. A weight
        // rounded up by 0.002 on an input averaging 0.5 lifts the sum by 0.001, which the bias
        // then gives back.
        for (int k = 0; k < InputDimensions; ++k)
            shift1 += (n.hidden1Weights[j * InputDimensions + k] / HiddenWeightScale -
                       d[W1 + k * HiddenDimensions + j]) *
                      meanX[k];
        for (int k = 0; k < HiddenDimensions; ++k)
            shift2 += (n.hidden2Weights[j * HiddenDimensions + k] / HiddenWeightScale -
                       d[W2 + k * HiddenDimensions + j]) *
                      meanY[k];
        n.hidden1Biases[j] -= std::int32_t(std::lround(shift1 / double(used) * biasScale));
        n.hidden2Biases[j] -= std::int32_t(std::lround(shift2 / double(used) * biasScale));
    }
    double shift3 = 0;
    for (int k = 0; k < HiddenDimensions; ++k)
        shift3 += (n.outputWeights[k] / OutputWeightScale - d[W3 + k]) * meanZ[k];
    n.outputBias -= std::int32_t(std::lround(shift3 / double(used) * 16.0 * OutputScale));
    return n;
}

// Undoes the scaling and index order of export_network. The file's rows already contain their
// factor part, so the factor rows become zero; copying anything into them would count it twice.
void import_network(const Eval::NNUE::RawNetwork& n, Model& model) {
    const std::size_t rows = std::size_t(TransformerRows) * HalfDimensions;
    if (model.transformer.size() != rows) model.transformer.assign(rows);
    // An array of the right size is reused and may hold an earlier model, whose factor rows would
    // otherwise survive.
    std::fill(model.transformer.data(), model.transformer.data() + rows, 0.0f);
    model.dense.assign(DenseSize, 0.0f);
    float* d = model.dense.data();
    for (int i = 0; i < HalfDimensions; ++i)
        d[FtBias + i] = n.transformerBiases[i] / ActivationScale;
    for (std::size_t at = 0; at < std::size_t(FeatureCount) * HalfDimensions; ++at)
        model.transformer[at] = n.transformerWeights[at] / ActivationScale;
    const float biasScale = HiddenWeightScale * ActivationScale;
    for (int j = 0; j < HiddenDimensions; ++j) {
        // The export added ShiftRounding; leaving it in would add it again at the next export.
        d[B1 + j] = float(n.hidden1Biases[j] - ShiftRounding) / biasScale;
        d[B2 + j] = float(n.hidden2Biases[j] - ShiftRounding) / biasScale;
        d[W3 + j] = n.outputWeights[j] / OutputWeightScale;
        for (int k = 0; k < InputDimensions; ++k)
            d[W1 + k * HiddenDimensions + j] =
                n.hidden1Weights[j * InputDimensions + k] / HiddenWeightScale;
        for (int k = 0; k < HiddenDimensions; ++k)
            d[W2 + k * HiddenDimensions + j] =
                n.hidden2Weights[j * HiddenDimensions + k] / HiddenWeightScale;
    }
    d[B3] = float(n.outputBias) / (16.0f * OutputScale);
}

// Averages in floats and rounds once at the end: stored weights 3, 4 and 4 have the mean 3.67 and
// become 4. An empty list makes at(0) throw. However many networks are given, two float models are
// held at a time.
Eval::NNUE::RawNetwork average_networks(const std::vector<Eval::NNUE::RawNetwork>& networks,
                                        const std::vector<PackedPosition>& sample) {
    Model sum, one;
    import_network(networks.at(0), sum);
    for (std::size_t n = 1; n < networks.size(); ++n) {
        import_network(networks[n], one);
        for (std::size_t i = 0; i < sum.transformer.size(); ++i)
            sum.transformer[i] += one.transformer[i];
        for (int i = 0; i < DenseSize; ++i) sum.dense[std::size_t(i)] += one.dense[std::size_t(i)];
    }
    const float share = 1.0f / float(networks.size());
    for (std::size_t i = 0; i < sum.transformer.size(); ++i) sum.transformer[i] *= share;
    for (float& w : sum.dense) w *= share;
    // The mean falls between the integer steps, so it is rounded afresh and the biases are
    // corrected for that rounding on the sample.
    return export_network(sum, sample);
}

} // namespace Corvane::Trainer

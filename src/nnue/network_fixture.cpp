/*
 * Builds pseudo-random networks from a seed and scores a board with them in plain integer
 * arithmetic. One generator feeds the parameter arrays in turn, and the fixture kind sets the
 * range of the hidden weights. Scoring sums transformer rows for each perspective, clamps both
 * halves to 0..127 with the side to move first, then applies two hidden layers and the output sum.
 * No state outlives a call.
 */
#include "nnue/network_fixture.h"

#include <algorithm>

namespace Corvane::Eval::NNUE {

namespace {

// Uses no standard distribution, whose results may differ between library implementations.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z               = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z               = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included: between(-32, 32) takes a remainder by 65, so 0 gives -32 and 64
    // gives 32. low must not exceed high.
    int between(int low, int high) { return low + int(next() % std::uint64_t(high - low + 1)); }

private:
    std::uint64_t state;
};

int hidden_weight(Random& random, FixtureKind kind) {
    if (kind == FixtureKind::Small) return random.between(-32, 32);
    if (random.next() % 3 == 0) return (random.next() & 1 ? 1 : -1) * random.between(96, 127);
    return random.between(-4, 4);
}

// Feature index written out from the rule, independently of the engine's offset table.
int feature_index(Color perspective, Square kingSquare, Square s, Piece piece) {
    // XOR with 63 turns the board half way round for Black, so both perspectives share one set of
    // rows.
    int flip       = perspective == White ? 0 : 63;
    int kind       = piece & 7;
    bool own       = (piece >> 3) == perspective;
    // With White's king on 4, White's own piece of kind 1 on square 12 gets 641 * 4 + 12 + 1 =
    // 2577, an enemy one 2641. Kinds 1 to 5 reach at most 65 + 512 + 63 = 640, so the ranges of
    // two king squares never overlap.
    int pieceBlock = (own ? 1 : 65) + 128 * (kind - 1);
    return 641 * (kingSquare ^ flip) + (s ^ flip) + pieceBlock;
}

template <int Inputs>
void hidden_layer(const std::vector<std::int32_t>& biases, const std::vector<std::int8_t>& weights,
                  const std::int32_t* x, std::int32_t* out) {
    for (int j = 0; j < HiddenDimensions; ++j) {
        std::int32_t s = biases[j];
        for (int k = 0; k < Inputs; ++k) s += weights[j * Inputs + k] * x[k];
        // The shift rounds down before the clamp: a sum of 6400 gives 100, 8200 gives 128 and then
        // 127, and -1 gives -1 and then 0.
        out[j] = std::clamp(s >> 6, 0, 127);
    }
}

} // namespace

RawNetwork make_fixture_network(std::uint64_t seed, FixtureKind kind) {
    Random random(seed);
    RawNetwork n;
    n.description = kind == FixtureKind::Small ? "fixture: small" : "fixture: overflowing";
    for (auto& b : n.transformerBiases) b = std::int16_t(random.between(0, 64));
    // Even 30 pieces at the extreme give 64 + 30 * 16 = 544, far inside 16 bits.
    for (auto& w : n.transformerWeights) w = std::int16_t(random.between(-16, 16));
    for (auto& b : n.hidden1Biases) b = random.between(-3000, 6000);
    for (auto& w : n.hidden1Weights) w = std::int8_t(hidden_weight(random, kind));
    for (auto& b : n.hidden2Biases) b = random.between(-3000, 6000);
    for (auto& w : n.hidden2Weights) w = std::int8_t(hidden_weight(random, kind));
    n.outputBias = random.between(-2000, 2000);
    for (auto& w : n.outputWeights) w = std::int8_t(random.between(-127, 127));
    return n;
}

std::int32_t reference_score(const RawNetwork& network, const Piece (&board)[SquareCount],
                             Color sideToMove) {
    std::int32_t accumulator[ColorCount][HalfDimensions];
    for (Color c : {White, Black}) {
        // Both kings must be on the board, because the king's square selects the weight rows.
        Square king = NoSquare;
        for (Square s = 0; s < SquareCount; ++s)
            if (board[s] == (c == White ? WhiteKing : BlackKing)) king = s;
        for (int i = 0; i < HalfDimensions; ++i) accumulator[c][i] = network.transformerBiases[i];
        for (Square s = 0; s < SquareCount; ++s) {
            Piece p = board[s];
            if (p == NoPiece || (p & 7) == King) continue;
            std::size_t row = std::size_t(feature_index(c, king, s, p)) * HalfDimensions;
            for (int i = 0; i < HalfDimensions; ++i)
                accumulator[c][i] += network.transformerWeights[row + i];
        }
    }
    std::int32_t x[InputDimensions];
    for (int i = 0; i < HalfDimensions; ++i) {
        // The engine keeps the sums in 16 bits; a valid network never wraps them.
        x[i] = std::clamp<std::int32_t>(std::int16_t(accumulator[sideToMove][i]), 0, 127);
        x[HalfDimensions + i] =
            std::clamp<std::int32_t>(std::int16_t(accumulator[sideToMove ^ 1][i]), 0, 127);
    }
    std::int32_t y[HiddenDimensions], z[HiddenDimensions];
    hidden_layer<InputDimensions>(network.hidden1Biases, network.hidden1Weights, x, y);
    hidden_layer<HiddenDimensions>(network.hidden2Biases, network.hidden2Weights, y, z);
    std::int32_t out = network.outputBias;
    for (int k = 0; k < HiddenDimensions; ++k) out += network.outputWeights[k] * z[k];
    // Division truncates toward zero, so -40 gives -2 where a right shift by 4 would give -3.
    return out / 16;
}

} // namespace Corvane::Eval::NNUE

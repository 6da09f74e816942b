/*
 * Checks the network arithmetic apart from any game. Random boards are scored by each available
 * implementation and compared with a plain reference, then single steps are probed with hand-made
 * weights written straight into the global layer stack. The last tests cover the preparation of a
 * hidden layer, which moves weights that could overflow a 16-bit sum into a separate list. Tests
 * that use the global stack load a network first, and some overwrite it afterwards, so none may
 * rely on what another left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include "nnue/network_score.h"
#include "nnue_test_support.h"

namespace Corvane::Eval::NNUE {
namespace {

using Testing::Fixture;
using Testing::fixture;
using Testing::implementations;
using Testing::load_bytes;

// Random placements with both kings: legality does not matter to the layers.
void random_board(std::mt19937_64& rng, Piece (&board)[SquareCount]) {
    // The kings take the first two shuffled squares and up to 30 other pieces take the next ones,
    // so no square is used twice and a board holds 2 to 32 pieces. The shuffle depends on the
    // standard library, so the same seed may give other boards elsewhere.
    std::fill(std::begin(board), std::end(board), NoPiece);
    std::vector<Square> squares(SquareCount);
    for (Square s = 0; s < SquareCount; ++s) squares[s] = s;
    std::shuffle(squares.begin(), squares.end(), rng);
    board[squares[0]]    = WhiteKing;
    board[squares[1]]    = BlackKing;
    const Piece others[] = {WhitePawn, WhiteKnight, WhiteBishop, WhiteRook, WhiteQueen,
                            BlackPawn, BlackKnight, BlackBishop, BlackRook, BlackQueen};
    int count            = int(rng() % 31);
    for (int i = 0; i < count; ++i) board[squares[2 + i]] = others[rng() % 10];
}

// The fixture's first-layer weights divided by four, as small as trained ones, so that the
// first layer takes the long block; with pairs of extreme weights in a few of its partial
// sums, which then need the overflow list as well.
RawNetwork small_first_layer(bool withExtremes) {
    // Works on a copy, as the fixture is shared. Division truncates toward zero, so the weights
    // end up between -32 and 31. Each extreme pair sits on two neighbouring inputs, and output 5
    // gets negative ones so that both ends of the 16-bit range are reached.
    RawNetwork n = fixture(FixtureKind::Small).network;
    for (auto& w : n.hidden1Weights) w = std::int8_t(w / 4);
    if (withExtremes)
        for (int j : {0, 5, 31})
            for (int k : {64 * j % InputDimensions, 64 * j % InputDimensions + 1})
                n.hidden1Weights[j * InputDimensions + k] = j == 5 ? -128 : 127;
    return n;
}

// Going through the file format means the altered networks pass the same loading and preparation
// as a real one.
std::string network_bytes(const RawNetwork& n) {
    std::ostringstream out;
    write_network(n, out);
    return out.str();
}

TEST(NetworkInference, EveryImplementationMatchesThePlainReference) {
    const RawNetwork trainedLike = small_first_layer(false), extremes = small_first_layer(true);
    const std::string trainedLikeBytes = network_bytes(trainedLike),
                      extremesBytes    = network_bytes(extremes);
    const Fixture &small               = fixture(FixtureKind::Small),
                  &overflowing         = fixture(FixtureKind::Overflowing);
    // The cases only refer to the networks and their bytes, which therefore have to outlive the
    // loop.
    struct Case {
        const char* name;
        const RawNetwork& network;
        const std::string& bytes;
        int firstBlock;
        bool firstOverflows, secondOverflows;
    };
    const Case cases[] = {
        {"small", small.network, small.bytes, ShortSumBlock, false, false},
        {"overflowing", overflowing.network, overflowing.bytes, ShortSumBlock, true, true},
        {"trained-like", trainedLike, trainedLikeBytes, LongSumBlock<InputDimensions>, false,
         false},
        {"trained-like with extremes", extremes, extremesBytes, LongSumBlock<InputDimensions>, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load_bytes(c.bytes));
        // These checks prove that each network really takes the block size and overflow path it
        // was built for. Without them equal scores could come from the easy path alone.
        EXPECT_EQ(layerStack->hidden1.sum_block(), c.firstBlock);
        EXPECT_EQ(layerStack->hidden1.overflowCount > 0, c.firstOverflows);
        EXPECT_EQ(layerStack->hidden2.overflowCount > 0, c.secondOverflows);
        // Seeded again for each case, so all four networks score the same boards.
        std::mt19937_64 rng(3);
        std::set<std::int32_t> distinct;
        for (int n = 0; n < 300; ++n) {
            Piece board[SquareCount];
            random_board(rng, board);
            Color stm             = Color(rng() & 1);
            std::int32_t expected = reference_score(c.network, board, stm);
            distinct.insert(expected);
            for (Implementation impl : implementations())
                ASSERT_EQ(network_score(board, stm, impl), expected)
                    << Testing::implementation_name(impl) << " position " << n;
        }
        // A fixture that scores everything alike would prove little.
        EXPECT_GT(distinct.size(), 30u);
    }
}

// A stack that passes hidden-layer-1 output j straight to the score, to read activations.
void pass_through(int j, std::int32_t hidden1Bias) {
    // Everything not set below becomes zero, including the overflow counts. With an all-zero input
    // the bias is the whole first-layer sum. A bias of 128 gives 128 / 64 = 2, the second layer
    // turns that into 2 * 64 / 64 = 2, and the output into 2 * 16 / 16 = 2.
    std::memset(static_cast<void*>(layerStack), 0, sizeof(LayerStack));
    layerStack->hidden1.biases[j]                           = hidden1Bias;
    // Hidden weights are stored in groups, not row by row, so the position has to come from the
    // index function.
    layerStack->hidden2.weights[grouped_weight_index(j, j)] = 64;
    layerStack->output.weights[j]                           = 16;
}

TEST(NetworkInference, ActivationsClampTheShiftedSums) {
    ASSERT_TRUE(load_bytes(fixture(FixtureKind::Small).bytes));
    // The pairs sit on both sides of each edge: 63 still gives 0 and 64 gives 1, while 8127 gives
    // 126 and 8128 gives 127. The huge sums must saturate and not wrap when they are narrowed.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {-100000, 0}, {-1, 0},     {63, 0},     {64, 1},      {127, 1},
        {128, 2},     {8127, 126}, {8128, 127}, {40000, 127}, {1 << 30, 127},
    };
    alignas(64) std::uint8_t input[InputDimensions] = {};
    for (Implementation impl : implementations())
        for (int j : {0, 7, 8, 31})
            for (auto [sum, activation] : cases) {
                // Rebuilt each time, which also removes the path opened for the previous output.
                pass_through(j, sum);
                EXPECT_EQ(kernel_set(impl).propagate(*layerStack, input), activation)
                    << Testing::implementation_name(impl) << " output " << j << " sum " << sum;
            }
}

TEST(NetworkInference, OutputDivisionTruncatesTowardZero) {
    ASSERT_TRUE(load_bytes(fixture(FixtureKind::Small).bytes));
    // Negative values tell division from an arithmetic shift: -17 / 16 is -1 where a shift gives
    // -2, and -15 / 16 is 0 where a shift gives -1.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {-31, -1}, {-17, -1}, {-16, -1}, {-15, 0}, {15, 0}, {16, 1}, {17, 1}, {31, 1}};
    alignas(64) std::uint8_t input[InputDimensions] = {};
    for (Implementation impl : implementations())
        for (auto [bias, score] : cases) {
            std::memset(static_cast<void*>(layerStack), 0, sizeof(LayerStack));
            // With all weights zero, the bias alone reaches the final division.
            layerStack->output.bias = bias;
            EXPECT_EQ(kernel_set(impl).propagate(*layerStack, input), score) << bias;
        }
}

TEST(NetworkInference, TransformClampsWithoutShifting) {
    alignas(64) std::int16_t own[HalfDimensions], other[HalfDimensions];
    const std::int16_t values[] = {-32768, -1, 0, 1, 126, 127, 128, 32767};
    for (int i = 0; i < HalfDimensions; ++i) {
        // One half cycles through the limits of 16 bits and the clamp edges, the other climbs from
        // -100 in steps of one. Different contents also reveal swapped halves.
        own[i]   = values[i % 8];
        other[i] = std::int16_t(i - 100);
    }
    for (Implementation impl : implementations()) {
        alignas(64) std::uint8_t input[InputDimensions];
        kernel_set(impl).transform(own, other, input);
        for (int i = 0; i < HalfDimensions; ++i) {
            ASSERT_EQ(input[i], std::clamp<int>(own[i], 0, 127)) << i;
            ASSERT_EQ(input[HalfDimensions + i], std::clamp<int>(other[i], 0, 127)) << i;
        }
    }
}

// Inputs reach at most 127. With weight 8, 32 products add up to 8 * 127 * 32 = 32512, which fits
// below 32767, while weight 9 gives 36576. With weight 127, two products make 32258 and a third
// would overflow, so six of eight must go.
TEST(LayerPreparation, TakesTheLongBlockWhereFewWeightsMove) {
    // Weights of 8 fit 32 products, 9 do not; 127 everywhere moves all but two of every
    // eight even in the short block, which the list holds exactly, sorted by input, then
    // output.
    static HiddenLayer<InputDimensions> first;
    struct Case {
        int weight, block, moved;
    };
    const Case cases[] = {
        {8, LongSumBlock<InputDimensions>, 0},
        {9, ShortSumBlock, 0},
        {127, ShortSumBlock, HiddenLayer<InputDimensions>::WeightCount * 3 / 4},
    };
    for (const Case& c : cases) {
        // The layer is static, so the overflow list of the previous case has to be cleared as
        // well.
        std::memset(static_cast<void*>(&first), 0, sizeof(first));
        for (auto& w : first.weights) w = std::int8_t(c.weight);
        prepare_hidden_layer(first);
        EXPECT_EQ(first.sum_block(), c.block) << c.weight;
        ASSERT_EQ(first.overflowCount, c.moved) << c.weight;
        for (int i = 1; i < first.overflowCount; ++i) {
            const OverflowWeight &a = first.overflow[i - 1], &b = first.overflow[i];
            // The strict comparison also rules out two records for the same weight.
            ASSERT_TRUE(a.input < b.input || (a.input == b.input && a.output < b.output)) << i;
        }
    }
}

TEST(LayerPreparation, MovesOnlyWhatSixteenBitsCannotHold) {
    static HiddenLayer<HiddenDimensions> layer;
    std::memset(static_cast<void*>(&layer), 0, sizeof(layer));
    // Eight products of 32 * 127 add up to 32512, just inside the limit, so nothing moves.
    for (auto& w : layer.weights) w = 32;
    prepare_hidden_layer(layer);
    EXPECT_EQ(layer.overflowCount, 0);

    // All 127: six of every eight go, the list fills exactly, sorted by input then output.
    for (auto& w : layer.weights) w = 127;
    prepare_hidden_layer(layer);
    ASSERT_EQ(layer.overflowCount, HiddenLayer<HiddenDimensions>::OverflowCapacity);
    for (int i = 1; i < layer.overflowCount; ++i) {
        const OverflowWeight &a = layer.overflow[i - 1], &b = layer.overflow[i];
        ASSERT_TRUE(a.input < b.input || (a.input == b.input && a.output < b.output)) << i;
    }
    // The first in input order goes first: inputs 0,1,4,5,8,9 of each half-group of
    // output 0 leave, 12 and 13 stay.
    for (int k : {0, 1, 4, 5, 8, 9}) EXPECT_EQ(layer.weights[grouped_weight_index(0, k)], 0) << k;
    for (int k : {12, 13}) EXPECT_EQ(layer.weights[grouped_weight_index(0, k)], 127) << k;

    // Negative weights are handled first and on their own.
    std::memset(static_cast<void*>(&layer), 0, sizeof(layer));
    // The negative weights add up to -260, and -260 * 127 = -33020 is too low; without one -100 it
    // is -20320. The positive ones add up to 349, or 44323 after multiplying; without one 127 it
    // is 28194. The heaviest weight goes first, as dropping the 90 at input 4 would still leave
    // 32893. Among equals the lower input goes.
    const int group[8]  = {-100, -100, 90, -60, 127, 127, 5, 0}; // inputs 0,1,4,5,8,9,12,13
    const int inputs[8] = {0, 1, 4, 5, 8, 9, 12, 13};
    for (int i = 0; i < 8; ++i)
        layer.weights[grouped_weight_index(3, inputs[i])] = std::int8_t(group[i]);
    prepare_hidden_layer(layer);
    ASSERT_EQ(layer.overflowCount, 2);
    EXPECT_EQ(layer.overflow[0].output, 3);
    EXPECT_EQ(layer.overflow[0].input, 0);
    EXPECT_EQ(layer.overflow[0].weight, -100);
    EXPECT_EQ(layer.overflow[1].input, 8);
    EXPECT_EQ(layer.overflow[1].weight, 127);
}

} // namespace
} // namespace Corvane::Eval::NNUE

/*
 * Feeds the loader a valid network file and damaged copies of it, and expects only complete,
 * consistent ones to be accepted. The copies are made by patching fields at known offsets: version
 * at 0, architecture hash at 4, description length at 8, description from 12, then the transformer
 * and the layer stack, each led by its own hash. A further test compares the loaded network with
 * the raw values it was written from, undoing the rearrangement of the hidden weights.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "nnue_test_support.h"

namespace Corvane::Eval::NNUE {
namespace {

using Testing::fixture;
using Testing::load_bytes;

// Stores the low byte first, so 177 becomes B1 00 00 00. It overwrites in place, and the string
// must already hold four bytes from that offset.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = char((v >> (8 * b)) & 0xFF);
}

std::string with_description(const std::string& valid, const std::string& text) {
    std::size_t oldLength = 0;
    // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended into the
    // higher bits.
    for (int b = 0; b < 4; ++b) oldLength |= std::size_t(std::uint8_t(valid[8 + b])) << (8 * b);
    std::string bytes =
        valid.substr(0, 8) + std::string(4, '\0') + text + valid.substr(12 + oldLength);
    // Fills the four placeholder bytes, so the stored length agrees with the new text.
    put_u32(bytes, 8, std::uint32_t(text.size()));
    return bytes;
}

TEST(NetworkLoader, AcceptsExactlyTheWellFormedFiles) {
    const std::string& valid    = fixture(FixtureKind::Small).bytes;
    // Offset of the first byte after the description, where the transformer hash begins.
    const std::size_t described = 12 + fixture(FixtureKind::Small).network.description.size();
    struct Case {
        const char* name;
        // A function and not a string, so that each large copy is built only when its case runs.
        std::function<std::string()> make;
        bool accepted;
    };
    const Case cases[] = {
        {"valid", [&] { return valid; }, true},
        {"other description", [&] { return with_description(valid, std::string(177, 'x')); }, true},
        {"empty description", [&] { return with_description(valid, ""); }, true},
        {"one byte too long", [&] { return valid + '\0'; }, false},
        {"last byte missing", [&] { return valid.substr(0, valid.size() - 1); }, false},
        {"cut inside the transformer", [&] { return valid.substr(0, valid.size() / 2); }, false},
        {"header only", [&] { return valid.substr(0, 12); }, false},
        {"empty", [&] { return std::string(); }, false},
        {"wrong version",
         [&] {
             std::string b = valid;
             put_u32(b, 0, FileVersion + 1);
             return b;
         },
         false},
        {"wrong architecture hash",
         [&] {
             std::string b = valid;
             put_u32(b, 4, 0x3E5AA6EF);
             return b;
         },
         false},
        {"wrong transformer hash",
         [&] {
             std::string b = valid;
             put_u32(b, described, 0);
             return b;
         },
         false},
        {"wrong layer stack hash",
         [&] {
             std::string b = valid;
             // Skips the transformer's hash of four bytes, then its biases and weights of two
             // bytes each.
             put_u32(b,
                     described + 4 + 2 * HalfDimensions +
                         2 * std::size_t(FeatureCount) * HalfDimensions,
                     0);
             return b;
         },
         false},
        {"description runs past the end",
         [&] {
             std::string b = valid;
             // The description starts at byte 12, so a length equal to the whole file ends 12
             // bytes past it.
             put_u32(b, 8, std::uint32_t(valid.size()));
             return b;
         },
         false},
        {"absurd description length",
         [&] {
             std::string b = valid;
             put_u32(b, 8, 0xFFFFFFFF);
             return b;
         },
         false},
        {"description just above the cap",
         [&] { return with_description(valid, std::string(MaxDescriptionLength + 1, 'x')); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load_bytes(c.make()), c.accepted);
    }
}

TEST(NetworkLoader, ReadsLittleEndianIntoTheGroupArrangement) {
    const RawNetwork& raw = fixture(FixtureKind::Overflowing).network;
    ASSERT_TRUE(load_bytes(fixture(FixtureKind::Overflowing).bytes));
    EXPECT_EQ(featureTransformer->biases[5], raw.transformerBiases[5]);
    EXPECT_EQ(featureTransformer->weights[40000][200], raw.transformerWeights[40000 * 256 + 200]);
    EXPECT_EQ(layerStack->hidden1.biases[31], raw.hidden1Biases[31]);
    EXPECT_EQ(layerStack->output.bias, raw.outputBias);
    EXPECT_EQ(layerStack->output.weights[17], raw.outputWeights[17]);
    // Prepared weights plus their overflow records give back the file's weights.
    std::vector<int> restored(HiddenDimensions * InputDimensions);
    for (int j = 0; j < HiddenDimensions; ++j)
        for (int k = 0; k < InputDimensions; ++k)
            restored[j * InputDimensions + k] =
                layerStack->hidden1.weights[grouped_weight_index(j, k)];
    // Without moved weights the loop below would check nothing.
    ASSERT_GT(layerStack->hidden1.overflowCount, 0);
    for (int i = 0; i < layerStack->hidden1.overflowCount; ++i) {
        const OverflowWeight& o = layerStack->hidden1.overflow[i];
        // A moved weight must leave zero behind, or it would count twice in the sum. A second
        // record for the same place would fail here too, once the first has restored a nonzero
        // weight.
        EXPECT_EQ(restored[o.output * InputDimensions + o.input], 0);
        restored[o.output * InputDimensions + o.input] = o.weight;
    }
    for (int n = 0; n < HiddenDimensions * InputDimensions; ++n)
        ASSERT_EQ(restored[n], raw.hidden1Weights[n]) << "file byte " << n;
}

TEST(NetworkLoader, AFileThatCannotBeOpenedFails) {
    // A stream whose file cannot be opened is already in a failed state when the loader gets it.
    std::ifstream missing("/nonexistent/corvane.nnue", std::ios::binary);
    EXPECT_FALSE(load_network("corvane.nnue", missing));
}

} // namespace
} // namespace Corvane::Eval::NNUE

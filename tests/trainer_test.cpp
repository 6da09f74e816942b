#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

#include "board/network_switch.h"
#include "eval/evaluate.h"
#include "eval_test_support.h"
#include "nnue/network_fixture.h"
#include "nnue/network_score.h"
#include "nnue_test_support.h"
#include "trainer/model.h"
#include "trainer/network_positions.h"
#include "trainer/synthetic_data.h"
#include "trainer/trainer.h"

namespace Corvane::Trainer {
namespace {

namespace fs = std::filesystem;

std::string temp_path(const std::string& name) {
    return (fs::temp_directory_path() /
            ("corvane-trainer-" + std::to_string(getpid()) + "-" + name))
        .string();
}

TEST(TrainingData, PacksEveryFieldAndRejectsDamagedRecords) {
    TrainingPosition full{};
    // 32 pieces, the most a record holds.
    const char* rows[8] = {"RNBQKBNR", "PPPPPPPP", "", "", "", "", "pppppppp", "rnbqkbnr"};
    for (int r : {0, 1, 6, 7})
        for (int f = 0; f < 8; ++f) {
            const char* letter    = std::strchr(PieceLetters, rows[r][f]);
            full.board[r * 8 + f] = Piece(letter - PieceLetters);
        }
    full.sideToMove = Black;
    full.score      = -1234;
    full.result     = 2;
    full.ply        = 513;
    TrainingPosition back{};
    ASSERT_TRUE(unpack(pack(full), back));
    EXPECT_TRUE(std::equal(std::begin(full.board), std::end(full.board), std::begin(back.board)));
    EXPECT_EQ(back.sideToMove, Black);
    EXPECT_EQ(back.score, -1234);
    EXPECT_EQ(back.result, 2);
    EXPECT_EQ(back.ply, 513);
    // The layout is fixed: occupancy first, then nibbles, score, result, side, ply.
    const PackedPosition packed = pack(full);
    EXPECT_EQ(packed[0], 0xFF);
    EXPECT_EQ(packed[8], WhiteRook | WhiteKnight << 4);
    EXPECT_EQ(packed[24] | packed[25] << 8, std::uint16_t(-1234));
    EXPECT_EQ(packed[27], 1);
    // The FEN the trainer compares the classical evaluation on: no rights are recorded.
    EXPECT_EQ(to_fen(back), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b - - 0 1");

    struct Case {
        const char* what;
        int byte;
        std::uint8_t value;
    };
    const Case damaged[] = {
        {"33 occupied squares", 2, 0x01},
        {"piece code 7", 8, 0x07 | WhiteKnight << 4},
        {"result 3", 26, 3},
        {"side to move 2", 27, 2},
        {"no white king", 10, WhiteBishop | WhiteBishop << 4},
    };
    for (const Case& c : damaged) {
        PackedPosition record       = packed;
        record[std::size_t(c.byte)] = c.value;
        EXPECT_FALSE(unpack(record, back)) << c.what;
    }
}

TEST(TrainingData, FilesRoundTripAndBadFilesAreReported) {
    const std::vector<PackedPosition> records = synthetic_positions(100, 5);
    const std::string path                    = temp_path("data.bin");
    ASSERT_TRUE(write_training_file(path, records));
    std::vector<PackedPosition> back;
    std::string error;
    ASSERT_TRUE(read_training_file(path, back, error)) << error;
    EXPECT_EQ(back, records);

    std::ofstream(path, std::ios::app | std::ios::binary) << "x";
    EXPECT_FALSE(read_training_file(path, back, error));
    EXPECT_NE(error.find("whole records"), std::string::npos) << error;
    std::ofstream(path, std::ios::binary) << "CVTD\x02\0\0\0";
    EXPECT_FALSE(read_training_file(path, back, error));
    fs::remove(path);
    EXPECT_FALSE(read_training_file(path, back, error));
}

// Placement part of a FEN, white to move, as a record.
PackedPosition record_of(const std::string& placement) {
    TrainingPosition pos{};
    std::fill(std::begin(pos.board), std::end(pos.board), NoPiece);
    int square = 56;
    for (char ch : placement) {
        if (ch == '/')
            square -= 16;
        else if (ch >= '1' && ch <= '8')
            square += ch - '0';
        else
            pos.board[square++] = Piece(std::strchr(PieceLetters, ch) - PieceLetters);
    }
    pos.sideToMove = White;
    return pack(pos);
}

TEST(TrainerData, OnlyThePositionsTheEngineGivesTheNetworkAreKept) {
    init_board_tables();
    struct Case {
        const char* what;
        const char* placement;
        bool kept;
    };
    const Case cases[] = {
        {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", true},
        {"a pawn up", "rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR", true},
        {"a queen up", "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", false},
        {"king and rook against king", "4k3/8/8/8/8/8/8/R3K3", false},
    };
    std::vector<PackedPosition> records, expected;
    for (const Case& c : cases) {
        records.push_back(record_of(c.placement));
        if (c.kept) expected.push_back(records.back());
        EXPECT_EQ(network_positions({records.back()}).size(), c.kept ? 1u : 0u) << c.what;
    }
    // Together, in their order, with a damaged record dropped.
    PackedPosition damaged = records[0];
    damaged[26]            = 3; // no such result
    records.insert(records.begin() + 1, damaged);
    EXPECT_EQ(network_positions(records), expected);
}

// The analytic gradient of every kind of parameter against central differences.
TEST(TrainerModel, GradientsMatchFiniteDifferences) {
    Model model;
    model.initialise(3);
    const std::vector<PackedPosition> data = synthetic_positions(8, 9);
    std::vector<TrainingPosition> positions(data.size());
    std::vector<SampleFeatures> features(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        ASSERT_TRUE(unpack(data[i], positions[i]));
        collect_features(positions[i], features[i]);
    }
    // The default scale and a steeper one, as --win-scale gives.
    for (const float winScale : {WinScale, 270.0f}) {
        SCOPED_TRACE(winScale);
        auto total_loss = [&](std::vector<float>* dense, std::vector<float>* accGrad) {
            double loss = 0;
            for (std::size_t i = 0; i < data.size(); ++i)
                loss +=
                    forward_backward(model, features[i], positions[i].sideToMove, 0.9f,
                                     dense ? dense->data() : nullptr,
                                     accGrad ? accGrad->data() + i * 2 * HalfDimensions : nullptr,
                                     nullptr, nullptr, winScale);
            return loss;
        };
        std::vector<float> dense(DenseSize), accGrad(data.size() * 2 * HalfDimensions);
        total_loss(&dense, &accGrad);

        auto numeric = [&](float& p) {
            const float h = 1e-2f, saved = p;
            p           = saved + h;
            double up   = total_loss(nullptr, nullptr);
            p           = saved - h;
            double down = total_loss(nullptr, nullptr);
            p           = saved;
            return (up - down) / (2 * h);
        };
        auto expect_close = [](double analytic, double numerical, const char* what) {
            EXPECT_NEAR(analytic, numerical, 0.05 * std::abs(numerical) + 1e-5) << what;
        };
        for (int at : {int(FtBias) + 3, int(W1) + 77, int(B1) + 5, int(W2) + 40, int(B2) + 1,
                       int(W3) + 7, int(B3)})
            expect_close(dense[std::size_t(at)], numeric(model.dense[std::size_t(at)]), "dense");

        // A first-layer weight gets the gradient of every accumulator its feature is in; its
        // factor row gets the sum over all features that share the piece and square.
        const std::int32_t feature = features[0].index[White][0];
        double rowGradient = 0, factorGradient = 0;
        for (std::size_t i = 0; i < data.size(); ++i)
            for (Color c : {White, Black})
                for (int n = 0; n < features[i].count[c]; ++n) {
                    const float g = accGrad[(i * 2 + std::size_t(c)) * HalfDimensions + 9];
                    if (features[i].index[c][n] == feature) rowGradient += g;
                    if (features[i].index[c][n] % FactorRows == feature % FactorRows)
                        factorGradient += g;
                }
        expect_close(rowGradient,
                     numeric(model.transformer[std::size_t(feature) * HalfDimensions + 9]), "row");
        expect_close(factorGradient,
                     numeric(model.transformer[std::size_t(FeatureCount + feature % FactorRows) *
                                                   HalfDimensions +
                                               9]),
                     "factor row");
    }
}

Value ModelRawScore = 0;
Value model_raw_score(const Position&, Eval::NNUE::RefreshCache*) { return ModelRawScore; }

// The search sees the network's score rescaled by material, so the loss must judge that
// value: the score the loss implies equals the engine's evaluation of the raw score.
TEST(TrainerModel, LossJudgesTheScoreTheEngineEvaluates) {
    Model model;
    model.initialise(4);
    model.dense[B3]    = 0.5f; // a raw score of a few hundred, where a wrong scale shows
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
        "4k3/pppr4/8/8/8/8/PPPR4/4K3 w - - 0 1",
        "4k3/pp6/8/8/8/8/PP6/4K3 b - - 0 1",
    };
    const bool savedEnabled = networkEnabled;
    networkEnabled          = true;
    Eval::set_network_score_function(model_raw_score);
    auto td = EvalTest::fresh_thread_data();
    for (const char* fen : fens) {
        EvalTest::TestPosition t(fen);
        TrainingPosition pos{};
        for (Square s = 0; s < SquareCount; ++s) pos.board[s] = t.pos.piece_on(s);
        pos.sideToMove = t.pos.side_to_move();
        SampleFeatures f;
        collect_features(pos, f);
        float raw     = 0;
        float loss    = forward_backward(model, f, pos.sideToMove, 0.0f, nullptr, nullptr, &raw);
        ModelRawScore = Value(std::lround(raw));
        // Node count 1 keeps the classical coin off in these balanced positions.
        const Value engine = Eval::evaluate(t.pos, *td, 1);
        const double q     = std::sqrt(double(loss));
        EXPECT_NEAR(WinScale * std::log(q / (1 - q)), engine, 2.0) << fen << " raw " << raw;
    }
    Eval::set_network_score_function(nullptr);
    networkEnabled = savedEnabled;
}

TrainingSettings quiet_settings(int threads) {
    TrainingSettings s;
    s.threads      = threads;
    s.batchSize    = 256;
    s.epochs       = 6;
    s.learningRate = 3e-3f;
    s.progress     = false;
    return s;
}

TEST(TrainerLoop, LearnsAndItsExportScoresLikeTheModelInTheEngine) {
    const std::vector<PackedPosition> data       = synthetic_positions(6000, 21);
    const std::vector<PackedPosition> validation = synthetic_positions(1000, 22);
    Trainer trainer(quiet_settings(3));
    const float before = trainer.mean_loss(validation);
    trainer.train(data, validation);
    const float after = trainer.mean_loss(validation);
    EXPECT_LT(after, 0.5f * before) << before << " -> " << after;

    const Eval::NNUE::RawNetwork raw = export_network(trainer.model);
    std::ostringstream file;
    ASSERT_TRUE(Eval::NNUE::write_network(raw, file));
    ASSERT_TRUE(Eval::NNUE::Testing::load_bytes(file.str()));
    double distance = 0, spread = 0;
    for (const PackedPosition& record : validation) {
        TrainingPosition pos;
        ASSERT_TRUE(unpack(record, pos));
        const std::int32_t integer = Eval::NNUE::reference_score(raw, pos.board, pos.sideToMove);
        for (auto impl : Eval::NNUE::Testing::implementations())
            ASSERT_EQ(Eval::NNUE::network_score(pos.board, pos.sideToMove, impl), integer);
        SampleFeatures f;
        collect_features(pos, f);
        float model = 0;
        forward_backward(trainer.model, f, pos.sideToMove, 0.5f, nullptr, nullptr, &model);
        distance += std::abs(model - integer);
        spread += std::abs(model);
    }
    // Rounding to int8 hidden weights moves scores by a few percent of their size; a wrong
    // scale would move them by about their size.
    EXPECT_LT(distance, 0.05 * spread);
    EXPECT_GT(spread / double(validation.size()), 100.0);
}

// Trained through the export's rounding, the model computes what the engine computes, so
// its loss is the exported network's loss.
TEST(TrainerLoop, QuantisedTrainingScoresAsTheExportedNetwork) {
    const std::vector<PackedPosition> data       = synthetic_positions(4000, 23);
    const std::vector<PackedPosition> validation = synthetic_positions(1000, 24);
    TrainingSettings settings                    = quiet_settings(2);
    settings.epochs                              = 3;
    settings.quantised                           = true;
    Trainer trainer(settings);
    const float before = trainer.mean_loss(validation);
    trainer.train(data, validation);
    EXPECT_LT(trainer.mean_loss(validation), 0.5f * before);

    const Eval::NNUE::RawNetwork raw = export_network(trainer.model);
    std::vector<float> rounded;
    quantise_dense(trainer.model, rounded);
    double distance = 0, plainDistance = 0;
    int far = 0;
    for (const PackedPosition& record : validation) {
        TrainingPosition pos;
        ASSERT_TRUE(unpack(record, pos));
        const std::int32_t integer = Eval::NNUE::reference_score(raw, pos.board, pos.sideToMove);
        SampleFeatures f;
        collect_features(pos, f);
        float quantised = 0, plain = 0;
        forward_backward(trainer.model, f, pos.sideToMove, 0.5f, nullptr, nullptr, &quantised,
                         rounded.data());
        forward_backward(trainer.model, f, pos.sideToMove, 0.5f, nullptr, nullptr, &plain);
        distance += std::abs(quantised - integer);
        plainDistance += std::abs(plain - integer);
        if (std::abs(quantised - integer) > 2) ++far;
    }
    // Only float sums landing next to a rounding step may differ, by a unit or two.
    EXPECT_LT(distance / double(validation.size()), 0.5) << plainDistance;
    EXPECT_LE(far, 10);
    EXPECT_GT(plainDistance, 4 * distance);
}

// The float model's raw score of a record, which is unpacked into pos.
float model_score(const Model& model, const PackedPosition& record, TrainingPosition& pos) {
    EXPECT_TRUE(unpack(record, pos));
    SampleFeatures f;
    collect_features(pos, f);
    float score = 0;
    forward_backward(model, f, pos.sideToMove, 0.5f, nullptr, nullptr, &score);
    return score;
}

// Rounding the hidden weights shifts most sums by a similar amount, which added up to a
// systematic offset of the exported network; the biases take the mean shift back.
TEST(TrainerExport, SampleCorrectionRemovesTheOffsetOfRounding) {
    Model model;
    model.initialise(7);
    // Hidden sums inside the clipping range, and every hidden weight a little above a step
    // of the integer grid, so that all of them round down.
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> step(-3, 3);
    for (int i = W1; i < B1; ++i) model.dense[i] = (step(rng) + 0.03f) / 64.0f;
    for (int i = W2; i < B2; ++i) model.dense[i] = (step(rng) + 0.2f) / 64.0f;
    for (int j = 0; j < HiddenDimensions; ++j) model.dense[B1 + j] = model.dense[B2 + j] = 0.5f;
    for (int k = 0; k < HiddenDimensions; ++k) model.dense[W3 + k] = k % 2 ? 0.8f : -0.5f;
    const std::vector<PackedPosition> sample    = synthetic_positions(2000, 41);
    const std::vector<PackedPosition> positions = synthetic_positions(1000, 42);
    auto mean_offset                            = [&](const Eval::NNUE::RawNetwork& raw) {
        double offset = 0;
        for (const PackedPosition& record : positions) {
            TrainingPosition pos;
            const float score = model_score(model, record, pos);
            offset += Eval::NNUE::reference_score(raw, pos.board, pos.sideToMove) - score;
        }
        return offset / double(positions.size());
    };
    const double plain     = mean_offset(export_network(model));
    const double corrected = mean_offset(export_network(model, sample));
    EXPECT_GT(std::abs(plain), 50.0); // the fixture does shift the scores
    EXPECT_LT(std::abs(corrected), 1.0) << plain;
}

TEST(TrainerLoop, ResumingFromACheckpointContinuesExactly) {
    const std::vector<PackedPosition> data = synthetic_positions(512, 31);
    std::vector<std::uint32_t> order(data.size());
    std::iota(order.begin(), order.end(), 0u);
    Trainer first(quiet_settings(2));
    first.train_batch(data, order.data(), 256);
    const std::string path = temp_path("checkpoint.bin");
    ASSERT_TRUE(first.save_checkpoint(path));

    TrainingSettings other = quiet_settings(2);
    other.seed             = 99;
    Trainer second(other);
    ASSERT_TRUE(second.load_checkpoint(path));
    fs::remove(path);
    first.train_batch(data, order.data() + 256, 256);
    second.train_batch(data, order.data() + 256, 256);
    EXPECT_EQ(first.model.dense, second.model.dense);
    EXPECT_EQ(std::memcmp(first.model.transformer.data(), second.model.transformer.data(),
                          first.model.transformer.size() * sizeof(float)),
              0);
    EXPECT_FALSE(second.load_checkpoint(path));
}

// A checkpoint cut short, altered or grown on disk is refused with the reason, and leaves
// the trainer as newly made instead of half loaded; the first format, without a checksum,
// still resumes.
TEST(TrainerLoop, DamagedCheckpointsAreRefusedWithTheReason) {
    const std::vector<PackedPosition> data = synthetic_positions(256, 32);
    std::vector<std::uint32_t> order(data.size());
    std::iota(order.begin(), order.end(), 0u);
    Trainer trained(quiet_settings(1));
    trained.train_batch(data, order.data(), 256);
    const std::string path = temp_path("damaged.bin");
    ASSERT_TRUE(trained.save_checkpoint(path));
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 1000u);
    std::string flipped = bytes;
    flipped[bytes.size() / 2] ^= 0x10;
    struct Case {
        std::string content, reason;
    } cases[] = {
        {bytes.substr(0, 2), "it is not a checkpoint"},
        {"CVTD" + bytes.substr(4), "it is not a checkpoint"},
        {bytes.substr(0, 20), "it ends inside its header"},
        {bytes.substr(0, bytes.size() / 4), "it ends inside the first layer"},
        {bytes.substr(0, bytes.size() / 2), "it ends inside the first layer's moments"},
        {bytes.substr(0, bytes.size() - 4), "it ends before its checksum"},
        {flipped, "its checksum does not match: the file was altered"},
        {bytes + "x", "it goes on past its end"},
    };
    TrainingSettings other = quiet_settings(1);
    other.seed             = 99;
    const Trainer fresh(other);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        Trainer loader(other);
        std::string error;
        EXPECT_EQ(loader.load_checkpoint(path, error), CheckpointRead::Damaged);
        EXPECT_EQ(error, path + " is damaged: " + c.reason);
        EXPECT_EQ(loader.epoch, 0);
        EXPECT_EQ(loader.model.dense, fresh.model.dense);
        EXPECT_EQ(std::memcmp(loader.model.transformer.data(), fresh.model.transformer.data(),
                              fresh.model.transformer.size() * sizeof(float)),
                  0);
    }

    // The first format: the same content under its own magic, without the checksum.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "CVCK" + bytes.substr(4, bytes.size() - 12);
    Trainer old(other);
    std::string error;
    ASSERT_EQ(old.load_checkpoint(path, error), CheckpointRead::Loaded) << error;
    EXPECT_EQ(old.model.dense, trained.model.dense);
    EXPECT_EQ(old.positionsSeen, trained.positionsSeen);

    fs::remove(path);
    EXPECT_EQ(old.load_checkpoint(path, error), CheckpointRead::Missing);
    EXPECT_EQ(error, "");
}

// Records that do not decode teach nothing and are counted, not averaged in as zero losses.
TEST(TrainerLoop, RecordsThatDoNotDecodeAreSkippedAndCounted) {
    std::vector<PackedPosition> data = synthetic_positions(64, 34);
    Trainer plain(quiet_settings(1));
    const float loss = plain.mean_loss(data);
    PackedPosition garbage;
    garbage.fill(0xFF);
    data.insert(data.begin() + 10, 3, garbage);
    Trainer trainer(quiet_settings(1));
    EXPECT_FLOAT_EQ(trainer.mean_loss(data), loss);
    std::vector<std::uint32_t> order(data.size());
    std::iota(order.begin(), order.end(), 0u);
    trainer.train_batch(data, order.data(), int(data.size()));
    EXPECT_EQ(trainer.undecodedRecords, 3u);

    TrainingSettings s = quiet_settings(1);
    s.epochs           = 1;
    Trainer nothing(s);
    EXPECT_FALSE(nothing.train(std::vector<PackedPosition>(100, garbage), {}));
    EXPECT_EQ(nothing.epoch, 0);
}

// Adam's first step moves every parameter with a gradient by the learning rate itself, so
// the largest move shows the rate in use: the base rate times the decay per finished epoch.
TEST(TrainerLoop, LearningRateDecaysPerFinishedEpoch) {
    const std::vector<PackedPosition> data = synthetic_positions(256, 33);
    std::vector<std::uint32_t> order(data.size());
    std::iota(order.begin(), order.end(), 0u);
    for (int finished : {0, 2}) {
        TrainingSettings s = quiet_settings(1);
        s.rateDecay        = 0.5f;
        Trainer trainer(s);
        trainer.epoch                   = finished;
        const std::vector<float> before = trainer.model.dense;
        trainer.train_batch(data, order.data(), 256);
        float largest = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            largest = std::max(largest, std::abs(trainer.model.dense[i] - before[i]));
        EXPECT_NEAR(largest, s.learningRate * std::pow(0.5f, float(finished)), 1e-6f) << finished;
    }
}

// Weight decay shrinks every king-specific row, used or not, by the epoch's learning rate
// times the decay a step, in one block every DecayInterval steps; the factor rows and the
// dense layers are left alone, and the steps before a block run exactly as without decay.
TEST(TrainerLoop, WeightDecayShrinksTheKingRowsOnly) {
    const std::vector<PackedPosition> data = synthetic_positions(DecayInterval * 4, 34);
    std::vector<std::uint32_t> order(data.size());
    std::iota(order.begin(), order.end(), 0u);
    TrainingSettings plain   = quiet_settings(2);
    TrainingSettings decayed = plain;
    decayed.weightDecay      = 2.0f;
    Trainer a(plain), b(decayed);
    a.epoch = b.epoch = 1;
    for (int step = 0; step < DecayInterval; ++step) {
        a.train_batch(data, order.data() + 4 * step, 4);
        b.train_batch(data, order.data() + 4 * step, 4);
    }
    const float shrink =
        std::pow(1.0f - plain.learningRate * decayed.weightDecay, float(DecayInterval));
    const std::size_t kingSize = std::size_t(FeatureCount) * HalfDimensions;
    for (std::size_t i = 0; i < a.model.transformer.size(); ++i) {
        const float x = a.model.transformer[i], y = b.model.transformer[i];
        if (i < kingSize)
            ASSERT_NEAR(y, x * shrink, 1e-5f * std::abs(x)) << i / HalfDimensions;
        else
            ASSERT_EQ(y, x) << i / HalfDimensions;
    }
    EXPECT_EQ(a.model.dense, b.model.dense);
    EXPECT_LT(shrink, 0.9f);
}

std::string file_bytes(const Eval::NNUE::RawNetwork& raw) {
    std::ostringstream out;
    EXPECT_TRUE(Eval::NNUE::write_network(raw, out));
    return out.str();
}

// A released network is the one thing that outlives its data, so training must be able
// to go on from the file: reading it and importing it must lose nothing that the export
// writes, and the imported model must score as the engine does.
TEST(TrainerImport, ANetworkFileComesBackAsTheModelThatExportsIt) {
    Model model;
    model.initialise(5);
    // Factor rows and biases away from their starting values, as after training.
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> small(-0.02f, 0.02f);
    for (std::size_t i = std::size_t(FeatureCount) * HalfDimensions; i < model.transformer.size();
         ++i)
        model.transformer[i] = small(rng);
    for (int i = B1; i < W2; ++i) model.dense[i] = small(rng) * 20;
    model.dense[B3]                  = 0.3f;
    const Eval::NNUE::RawNetwork raw = export_network(model, synthetic_positions(500, 7));
    const std::string bytes          = file_bytes(raw);

    Eval::NNUE::RawNetwork read;
    std::istringstream in(bytes);
    ASSERT_TRUE(Eval::NNUE::read_network(in, read));
    ASSERT_EQ(file_bytes(read), bytes);

    Model imported;
    imported.initialise(8);
    import_network(read, imported);
    EXPECT_EQ(file_bytes(export_network(imported)), bytes);
    double distance                             = 0;
    const std::vector<PackedPosition> positions = synthetic_positions(300, 9);
    for (const PackedPosition& record : positions) {
        TrainingPosition pos;
        const float score = model_score(imported, record, pos);
        distance += std::abs(score - Eval::NNUE::reference_score(raw, pos.board, pos.sideToMove));
    }
    // Only the engine's truncating shifts stand between the two.
    EXPECT_LT(distance / double(positions.size()), 3.0);
}

// Without a sample nothing but the rounding of the mean touches a weight.
TEST(TrainerImport, NetworksAreAveragedWeightByWeight) {
    Model model;
    model.initialise(5);
    for (int i = B1; i < W2; ++i) model.dense[i] = 0.01f * float(i % 7);
    const Eval::NNUE::RawNetwork a = export_network(model);
    Eval::NNUE::RawNetwork b = a, mean = a;
    const std::size_t row = std::size_t(FeatureCount - 1) * HalfDimensions + 5;
    b.transformerWeights[row] += 4, mean.transformerWeights[row] += 2;
    b.transformerBiases[7] -= 6, mean.transformerBiases[7] -= 3;
    b.hidden1Weights[3] += 2, mean.hidden1Weights[3] += 1;
    b.hidden2Biases[1] += 8, mean.hidden2Biases[1] += 4;
    b.outputWeights[2] -= 2, mean.outputWeights[2] -= 1;
    b.outputBias += 10, mean.outputBias += 5;
    EXPECT_EQ(file_bytes(average_networks({a, a, a})), file_bytes(a));
    EXPECT_EQ(file_bytes(average_networks({a, b})), file_bytes(mean));
    EXPECT_EQ(file_bytes(average_networks({b, a})), file_bytes(mean));
}

TEST(TrainerImport, DamagedOrForeignFilesAreRefused) {
    Model model;
    model.initialise(3);
    const std::string good = file_bytes(export_network(model));
    auto with_byte         = [&](std::size_t at, char value) {
        std::string b = good;
        b[at]         = value;
        return b;
    };
    const std::size_t layerTag = 12 + good.size() - Eval::NNUE::NetworkFileFixedSize + 4 +
                                 std::size_t(HalfDimensions) * 2 +
                                 std::size_t(FeatureCount) * HalfDimensions * 2;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"another version", with_byte(0, char(good[0] ^ 1))},
        {"another architecture", with_byte(4, char(good[4] ^ 1))},
        {"another layer stack", with_byte(layerTag, char(good[layerTag] ^ 1))},
        {"a description over the limit", with_byte(10, 0x7F)},
    };
    for (const auto& [name, bytes] : cases) {
        std::istringstream in(bytes);
        Eval::NNUE::RawNetwork raw;
        EXPECT_FALSE(Eval::NNUE::read_network(in, raw)) << name;
    }
}

} // namespace
} // namespace Corvane::Trainer

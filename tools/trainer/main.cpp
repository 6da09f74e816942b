// corvane_trainer: trains the network from training files and writes network files.
//   train <data> <validation> <folder> [options]   train; resumes from <folder>/checkpoint.bin
//   export <checkpoint> <network.nnue> [<data>]    write the network file of a checkpoint
//   check <network.nnue> <data> [<checkpoint>]     engine against integer and float model
//   synthetic <count> <seed> <out>                 made-up positions for tests and timing
//   fixture small|overflowing <seed> <network.nnue> test networks for the engine
// train options: --epochs N --threads N --batch N --lr X --lr-decay X --lambda X --seed N
//                --quiet
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "nnue/network.h"
#include "nnue/network_fixture.h"
#include "nnue/network_score.h"
#include "trainer/synthetic_data.h"
#include "trainer/trainer.h"

using namespace Corvane;
using namespace Corvane::Trainer;

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: corvane_trainer train <data> <validation> <folder> [--epochs N] "
        "[--threads N] [--batch N] [--lr X] [--lr-decay X] [--lambda X] [--seed N] [--quiet]\n"
        "       corvane_trainer export <checkpoint> <network.nnue> [<data>]\n"
        "       corvane_trainer check <network.nnue> <data> [<checkpoint>]\n"
        "       corvane_trainer synthetic <count> <seed> <out>\n"
        "       corvane_trainer fixture small|overflowing <seed> <network.nnue>\n");
    return 2;
}

bool load_data(const std::string& path, std::vector<PackedPosition>& records) {
    std::string error;
    if (read_training_file(path, records, error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

bool write_net(const Eval::NNUE::RawNetwork& net, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    if (Eval::NNUE::write_network(net, out) && out.flush()) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

int train(int argc, char* argv[]) {
    if (argc < 5) return usage();
    TrainingSettings s;
    s.threads = int(std::thread::hardware_concurrency());
    for (int i = 5; i < argc; ++i) {
        std::string a = argv[i];
        auto next     = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
        if (a == "--epochs")
            s.epochs = std::atoi(next());
        else if (a == "--threads")
            s.threads = std::atoi(next());
        else if (a == "--batch")
            s.batchSize = std::max(1, std::atoi(next()));
        else if (a == "--lr")
            s.learningRate = std::strtof(next(), nullptr);
        else if (a == "--lr-decay")
            s.rateDecay = std::strtof(next(), nullptr);
        else if (a == "--lambda")
            s.lambda = std::strtof(next(), nullptr);
        else if (a == "--seed")
            s.seed = std::strtoull(next(), nullptr, 10);
        else if (a == "--quiet")
            s.progress = false;
        else
            return usage();
    }
    std::vector<PackedPosition> data, validation;
    if (!load_data(argv[2], data) || !load_data(argv[3], validation)) return 1;
    const std::string folder = argv[4];
    s.checkpointPath         = folder + "/checkpoint.bin";
    s.lossLogPath            = folder + "/loss.csv";
    Corvane::Trainer::Trainer trainer(s);
    if (trainer.load_checkpoint(s.checkpointPath))
        std::fprintf(stderr, "resuming after epoch %d\n", trainer.epoch);
    else
        std::ofstream(s.lossLogPath) << "epoch,positions,train_loss,validation_loss\n";
    trainer.train(data, validation);
    std::fprintf(stderr, "%.0f positions per second in the last epoch with %d threads\n",
                 trainer.lastPositionsPerSecond, s.threads);
    // About 100,000 training positions set the rounding correction of the biases.
    std::vector<PackedPosition> sample;
    for (std::size_t i = 0; i < data.size(); i += data.size() / 100000 + 1)
        sample.push_back(data[i]);
    return write_net(export_network(trainer.model, sample), folder + "/network.nnue") ? 0 : 1;
}

int export_checkpoint(int argc, char* argv[]) {
    if (argc != 4 && argc != 5) return usage();
    Corvane::Trainer::Trainer trainer(TrainingSettings{});
    if (!trainer.load_checkpoint(argv[2])) {
        std::fprintf(stderr, "cannot read checkpoint %s\n", argv[2]);
        return 1;
    }
    // The positions whose mean activations set the rounding correction of the biases.
    std::vector<PackedPosition> sample;
    if (argc == 5 && !load_data(argv[4], sample)) return 1;
    return write_net(export_network(trainer.model, sample), argv[3]) ? 0 : 1;
}

// The engine's score of every position must equal the plain integer evaluation of the
// same file exactly, and come close to the float model it was exported from.
int check(int argc, char* argv[]) {
    if (argc != 4 && argc != 5) return usage();
    std::ifstream file(argv[2], std::ios::binary);
    std::vector<PackedPosition> data;
    if (!Eval::NNUE::load_network(argv[2], file)) {
        std::fprintf(stderr, "%s is not a valid network file\n", argv[2]);
        return 1;
    }
    if (!load_data(argv[3], data)) return 1;
    // The plain evaluation reads the file's own layout.
    Eval::NNUE::RawNetwork raw;
    {
        std::ifstream in(argv[2], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::size_t at =
            12 + (std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8 |
                  std::uint8_t(bytes[10]) << 16 | std::size_t(std::uint8_t(bytes[11])) << 24);
        auto take = [&](auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            for (auto& x : v) {
                std::uint32_t u = 0;
                for (std::size_t b = 0; b < sizeof(T); ++b)
                    u |= std::uint32_t(std::uint8_t(bytes[at++])) << (8 * b);
                x = T(u);
            }
        };
        at += 4;
        take(raw.transformerBiases);
        take(raw.transformerWeights);
        at += 4;
        take(raw.hidden1Biases);
        take(raw.hidden1Weights);
        take(raw.hidden2Biases);
        take(raw.hidden2Weights);
        std::vector<std::int32_t> bias(1);
        take(bias);
        raw.outputBias = bias[0];
        take(raw.outputWeights);
    }
    Corvane::Trainer::Trainer trainer(TrainingSettings{});
    const bool haveModel = argc == 5 && trainer.load_checkpoint(argv[4]);
    std::size_t checked = 0, mismatches = 0;
    double floatError = 0;
    for (const PackedPosition& record : data) {
        TrainingPosition pos;
        if (!unpack(record, pos)) continue;
        const std::int32_t expected = Eval::NNUE::reference_score(raw, pos.board, pos.sideToMove);
        for (auto impl : {Eval::NNUE::Implementation::Scalar, Eval::NNUE::BestImplementation})
            if (Eval::NNUE::implementation_available(impl) &&
                Eval::NNUE::network_score(pos.board, pos.sideToMove, impl) != expected)
                ++mismatches;
        if (haveModel) {
            SampleFeatures f;
            collect_features(pos, f);
            float score = 0;
            forward_backward(trainer.model, f, pos.sideToMove, 0.5f, nullptr, nullptr, &score);
            floatError += std::abs(double(score) - expected);
        }
        ++checked;
    }
    std::printf("%zu positions, %zu mismatches", checked, mismatches);
    if (haveModel && checked)
        std::printf(", mean distance to the float model %.2f", floatError / double(checked));
    std::printf("\n");
    return mismatches == 0 && checked > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "train") return train(argc, argv);
    if (command == "export") return export_checkpoint(argc, argv);
    if (command == "check") return check(argc, argv);
    if (command == "synthetic" && argc == 5)
        return write_training_file(argv[4],
                                   synthetic_positions(std::strtoull(argv[2], nullptr, 10),
                                                       std::strtoull(argv[3], nullptr, 10)))
                   ? 0
                   : 1;
    if (command == "fixture" && argc == 5) {
        std::string kind = argv[2];
        if (kind != "small" && kind != "overflowing") return usage();
        return write_net(Eval::NNUE::make_fixture_network(
                             std::strtoull(argv[3], nullptr, 10),
                             kind == "small" ? Eval::NNUE::FixtureKind::Small
                                             : Eval::NNUE::FixtureKind::Overflowing),
                         argv[4])
                   ? 0
                   : 1;
    }
    return usage();
}

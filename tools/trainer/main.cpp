// corvane_trainer: trains the network from training files and writes network files.
//   train <data> <validation> <folder> [options]   train; resumes from <folder>/checkpoint.bin
//   export <checkpoint> <network.nnue> [<data>]    write the network file of a checkpoint
//   check <network.nnue> <data> [<checkpoint>] [--lambda X]
//                                                  engine against integer and float model
//   average <out.nnue> <data> <network.nnue>...    the mean of networks of one run
//   network-positions <data> <out>                 only what the engine gives the network
//   synthetic <count> <seed> <out>                 made-up positions for tests and timing
//   fixture small|overflowing <seed> <network.nnue> test networks for the engine
// train options: --epochs N --threads N --batch N --lr X --lr-decay X --lambda X --seed N
//                --win-scale X --weight-decay X --shuffle N --quiet --mirror --quantised
//                --init <network.nnue>
// --shuffle sets how many records are shuffled together (1,048,576 by default): a game's
// positions are spread over more batches the larger it is.
// --win-scale sets the score of the win probability sigmoid(1) that training compares;
// check always judges at the default, so losses of runs stay comparable.
// <data> and <validation> may be files, generator folders (their part-<k>.bin) or comma-separated
// lists.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/kpk_bitbase.h"
#include "eval/thread_data.h"
#include "nnue/network.h"
#include "nnue/network_fixture.h"
#include "nnue/network_score.h"
#include "trainer/network_positions.h"
#include "trainer/replace_file.h"
#include "trainer/synthetic_data.h"
#include "trainer/trainer.h"

using namespace Corvane;
using namespace Corvane::Trainer;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: corvane_trainer train <data> <validation> <folder> [--epochs N] "
                 "[--threads N] [--batch N] [--lr X] [--lr-decay X] [--lambda X] [--win-scale X] "
                 "[--weight-decay X] [--shuffle N] [--seed N] [--quiet] "
                 "[--mirror] [--quantised] [--init <network.nnue>]\n"
                 "       corvane_trainer export <checkpoint> <network.nnue> [<data>]\n"
                 "       corvane_trainer check <network.nnue> <data> [<checkpoint>] [--lambda X]\n"
                 "       corvane_trainer average <out.nnue> <data> <network.nnue>...\n"
                 "       corvane_trainer network-positions <data> <out>\n"
                 "       corvane_trainer synthetic <count> <seed> <out>\n"
                 "       corvane_trainer fixture small|overflowing <seed> <network.nnue>\n");
    return 2;
}

bool open_data(const std::string& list, TrainingFiles& files) {
    std::string error;
    if (!files.open(list, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    for (const std::string& note : files.notes()) std::fprintf(stderr, "%s\n", note.c_str());
    return true;
}

bool load_data(const std::string& list, std::vector<PackedPosition>& records) {
    TrainingFiles files;
    if (!open_data(list, files)) return false;
    if (files.read_all(records)) return true;
    std::fprintf(stderr, "cannot read %s\n", list.c_str());
    return false;
}

bool read_raw(const std::string& path, Eval::NNUE::RawNetwork& net) {
    std::ifstream in(path, std::ios::binary);
    if (in && Eval::NNUE::read_network(in, net)) return true;
    std::fprintf(stderr, "%s is not a network file of this architecture\n", path.c_str());
    return false;
}

// Whole-text numbers only: "x" or "12x" must not become 0 or 12 and start a long run.
bool parse_int(const char* text, long long low, long long high, long long& out) {
    char* end   = nullptr;
    errno       = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || errno || v < low || v > high) return false;
    out = v;
    return true;
}

bool parse_float(const char* text, float low, float high, float& out) {
    char* end = nullptr;
    float v   = std::strtof(text, &end);
    if (end == text || *end || !std::isfinite(v) || v < low || v > high) return false;
    out = v;
    return true;
}

// Never a truncated network under the final name: a run that finds one would take it.
bool write_net(const Eval::NNUE::RawNetwork& net, const std::string& path) {
    std::string error;
    if (replace_file(
            path, [&](std::ostream& out) { return Eval::NNUE::write_network(net, out); }, error))
        return true;
    std::fprintf(stderr, "%s\ncannot write %s\n", error.c_str(), path.c_str());
    return false;
}

bool network_loads(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Eval::NNUE::RawNetwork net;
    return in && Eval::NNUE::read_network(in, net);
}

const char* const LossHeader = "epoch,positions,train_loss,validation_loss\n";

// A resume keeps the rows of the epochs its checkpoint holds, the last of each: a run
// stopped between an epoch's row and its checkpoint trains that epoch again.
bool keep_loss_rows(const std::string& path, int epochs) {
    std::map<long long, std::string> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        long long n             = 0;
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos && parse_int(line.substr(0, comma).c_str(), 1, epochs, n))
            rows[n] = line;
    }
    std::string error;
    if (replace_file(
            path,
            [&](std::ostream& out) {
                out << LossHeader;
                for (const auto& row : rows) out << row.second << '\n';
                return bool(out);
            },
            error))
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

bool undecodable(const PackedPosition& record) {
    TrainingPosition pos;
    return !unpack(record, pos);
}

int bad_argument(const std::string& flag, const char* value) {
    std::fprintf(stderr, "%s needs %s, not '%s'\n", flag.c_str(),
                 flag == "--lr" || flag == "--lr-decay" || flag == "--lambda" ||
                         flag == "--win-scale" || flag == "--weight-decay"
                     ? "a number"
                     : "a positive whole number",
                 value);
    return usage();
}

int train(int argc, char* argv[]) {
    if (argc < 5) return usage();
    TrainingSettings s;
    s.threads = int(std::thread::hardware_concurrency());
    std::string initPath; // a network file to start from instead of random weights
    for (int i = 5; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quiet") {
            s.progress = false;
            continue;
        }
        if (a == "--mirror") {
            s.mirror = true;
            continue;
        }
        if (a == "--quantised") {
            s.quantised = true;
            continue;
        }
        if (a != "--epochs" && a != "--threads" && a != "--batch" && a != "--lr" &&
            a != "--lr-decay" && a != "--lambda" && a != "--win-scale" && a != "--seed" &&
            a != "--init" && a != "--weight-decay" && a != "--shuffle") {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return usage();
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", a.c_str());
            return usage();
        }
        const char* v = argv[++i];
        long long n   = 0;
        bool ok       = true;
        if (a == "--init")
            initPath = v;
        else if (a == "--epochs")
            ok = parse_int(v, 1, 1000000, n), s.epochs = int(n);
        else if (a == "--threads")
            ok = parse_int(v, 1, 1024, n), s.threads = int(n);
        else if (a == "--batch")
            ok = parse_int(v, 1, 1 << 24, n), s.batchSize = int(n);
        else if (a == "--seed")
            ok     = parse_int(v, 0, std::numeric_limits<long long>::max(), n),
            s.seed = std::uint64_t(n);
        else if (a == "--lr")
            ok = parse_float(v, 1e-12f, 1e3f, s.learningRate);
        else if (a == "--lr-decay")
            ok = parse_float(v, 1e-6f, 1.0f, s.rateDecay);
        else if (a == "--lambda")
            ok = parse_float(v, 0.0f, 1.0f, s.lambda);
        else if (a == "--win-scale")
            ok = parse_float(v, 10.0f, 10000.0f, s.winScale);
        else if (a == "--weight-decay")
            ok = parse_float(v, 0.0f, 1e6f, s.weightDecay);
        else if (a == "--shuffle")
            ok = parse_int(v, 1, 1 << 30, n), s.shuffleRecords = std::size_t(n);
        if (!ok) return bad_argument(a, v);
    }
    // Data that would teach nothing are refused before anything is made.
    TrainingFiles data;
    if (!open_data(argv[2], data)) return 1;
    if (data.size() == 0) {
        std::fprintf(stderr, "%s holds no training positions\n", argv[2]);
        return 1;
    }
    {
        std::vector<std::string> trainPaths, validationPaths;
        std::string error;
        if (!expand_training_paths(argv[2], trainPaths, error) ||
            !expand_training_paths(argv[3], validationPaths, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const std::string both = same_file(trainPaths, validationPaths);
        if (!both.empty()) {
            std::fprintf(stderr,
                         "%s is both training and validation data: the validation loss would "
                         "not show how the network does on positions it has not seen\n",
                         both.c_str());
            return 1;
        }
    }
    std::vector<PackedPosition> validation;
    if (!load_data(argv[3], validation)) return 1;
    const std::size_t badValidation =
        std::size_t(std::count_if(validation.begin(), validation.end(), undecodable));
    if (badValidation == validation.size()) {
        std::fprintf(stderr, "%s: %s\n", argv[3],
                     validation.empty() ? "the validation data hold no positions"
                                        : "no validation record decodes as a position");
        return 1;
    }
    if (badValidation)
        std::fprintf(stderr, "%s: %zu of %zu validation records do not decode and are left out\n",
                     argv[3], badValidation, validation.size());
    // About 100,000 training positions set the rounding correction of the biases (a model
    // trained through the rounding needs none); they also show whether the records decode.
    std::vector<PackedPosition> sample;
    if (!data.sample(100000, sample)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    if (std::all_of(sample.begin(), sample.end(), undecodable)) {
        std::fprintf(stderr, "%s: no training record decodes as a position (none of %zu tried)\n",
                     argv[2], sample.size());
        return 1;
    }
    if (s.quantised) sample.clear();

    // The folder is checked before anything long happens, so a typing error costs
    // seconds, not a whole run.
    const std::string folder = argv[4];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    s.checkpointPath = folder + "/checkpoint.bin";
    s.lossLogPath    = folder + "/loss.csv";
    if (error || !std::ofstream(s.lossLogPath, std::ios::app)) {
        std::fprintf(stderr, "cannot write into the folder %s%s%s\n", folder.c_str(),
                     error ? ": " : "", error ? error.message().c_str() : "");
        return 1;
    }
    Eval::NNUE::RawNetwork init;
    if (!initPath.empty() && !read_raw(initPath, init)) return 1;
    auto epochNetwork = [&](int epochsDone) {
        return folder + "/network-e" + std::to_string(epochsDone) + ".nnue";
    };
    // The best epoch is often not the last: every epoch's network stays, for the gate.
    const Corvane::Trainer::Trainer* running = nullptr;
    s.afterEpoch                             = [&](int epochsDone) {
        return write_net(export_network(running->model, sample), epochNetwork(epochsDone));
    };
    Corvane::Trainer::Trainer trainer(s);
    running                       = &trainer;
    const std::string networkPath = folder + "/network.nnue";
    std::string why;
    const CheckpointRead resumed = trainer.load_checkpoint(s.checkpointPath, why);
    if (resumed == CheckpointRead::Damaged) {
        // Starting afresh here would throw away the run's loss.csv and its epochs.
        std::fprintf(stderr,
                     "%s\ncannot resume the run in %s; move the checkpoint away to train from "
                     "the start\n",
                     why.c_str(), folder.c_str());
        return 1;
    }
    if (resumed == CheckpointRead::Loaded) {
        if (!keep_loss_rows(s.lossLogPath, trainer.epoch)) return 1;
        // A run stopped between the checkpoint and its epoch's network lacks the network.
        if (trainer.epoch > 0 && !network_loads(epochNetwork(trainer.epoch))) {
            if (!write_net(export_network(trainer.model, sample), epochNetwork(trainer.epoch)))
                return 1;
            std::fprintf(stderr, "wrote %s again from the checkpoint\n",
                         epochNetwork(trainer.epoch).c_str());
        }
        if (trainer.epoch >= s.epochs) {
            std::fprintf(stderr,
                         "the run in %s is complete: %d of %d epochs done (a larger --epochs "
                         "trains on)\n",
                         folder.c_str(), trainer.epoch, s.epochs);
            // Only a run stopped between its last checkpoint and the export lacks it.
            if (network_loads(networkPath)) return 0;
        } else
            std::fprintf(stderr, "resuming after epoch %d\n", trainer.epoch);
    } else {
        if (!keep_loss_rows(s.lossLogPath, 0)) return 1;
        if (!initPath.empty()) {
            import_network(init, trainer.model);
            std::fprintf(stderr, "starting from %s\n", initPath.c_str());
        }
    }
    if (trainer.epoch < s.epochs) {
        if (!trainer.train(data, validation)) return 1;
        std::fprintf(stderr, "%.0f positions per second in the last epoch with %d threads\n",
                     trainer.lastPositionsPerSecond, s.threads);
    }
    if (!write_net(export_network(trainer.model, sample), networkPath)) return 1;
    std::fprintf(stderr, "wrote %s\n", networkPath.c_str());
    return 0;
}

int export_checkpoint(int argc, char* argv[]) {
    if (argc != 4 && argc != 5) return usage();
    Corvane::Trainer::Trainer trainer(TrainingSettings{});
    std::string why;
    const CheckpointRead read = trainer.load_checkpoint(argv[2], why);
    if (read != CheckpointRead::Loaded) {
        std::fprintf(stderr, "%s\n",
                     why.empty() ? ("cannot read checkpoint " + std::string(argv[2])).c_str()
                                 : why.c_str());
        return 1;
    }
    // The positions whose mean activations set the rounding correction of the biases.
    std::vector<PackedPosition> sample;
    if (argc == 5 && !load_data(argv[4], sample)) return 1;
    if (!write_net(export_network(trainer.model, sample), argv[3])) return 1;
    std::fprintf(stderr, "wrote %s from %s (epoch %d)%s\n", argv[3], argv[2], trainer.epoch,
                 sample.empty() ? "" : ", biases corrected on the data's positions");
    return 0;
}

// The engine's score of every position must equal the plain integer evaluation of the
// same file exactly, and come close to the float model it was exported from.
// With --lambda 0 the losses measure how well each evaluation predicts the game results.
int check(int argc, char* argv[]) {
    float lambda = TrainingSettings{}.lambda;
    if (argc >= 6 && std::string(argv[argc - 2]) == "--lambda") {
        if (!parse_float(argv[argc - 1], 0.0f, 1.0f, lambda))
            return bad_argument("--lambda", argv[argc - 1]);
        argc -= 2;
    }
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
    if (!read_raw(argv[2], raw)) return 1;
    Corvane::Trainer::Trainer trainer(TrainingSettings{});
    std::string why;
    const bool haveModel = argc == 5;
    if (haveModel && trainer.load_checkpoint(argv[4], why) != CheckpointRead::Loaded) {
        std::fprintf(stderr, "%s\n",
                     why.empty() ? ("cannot read checkpoint " + std::string(argv[4])).c_str()
                                 : why.c_str());
        return 1;
    }
    std::size_t checked = 0, mismatches = 0;
    double floatError = 0, networkLoss = 0, floatLoss = 0;
    struct LossPair {
        double classical = 0, network = 0;
        std::size_t count = 0;
        void add(float c, float n) { classical += c, network += n, ++count; }
    } classical, balanced;
    // Each evaluation's values against the search scores on the network's positions whose
    // score is within a few pawns: the ratio of their spreads (below 1: values more timid
    // than the search) and their correlation (both taken through zero).
    struct Spread {
        double product = 0, values = 0, scores = 0;
        void add(double value, double score) {
            if (std::abs(score) < 1000)
                product += value * score, values += value * value, scores += score * score;
        }
        double ratio() const { return scores > 0 ? std::sqrt(values / scores) : 0; }
        double correlation() const {
            return values > 0 && scores > 0 ? product / std::sqrt(values * scores) : 0;
        }
    } networkSpread, classicalSpread;
    init_board_tables();
    Eval::init_kpk_bitbase();
    Eval::init_endgames();
    Position board;
    auto evalData = std::make_unique<Eval::ThreadData>();
    for (const PackedPosition& record : data) {
        TrainingPosition pos;
        if (!unpack(record, pos)) continue;
        const std::int32_t expected = Eval::NNUE::reference_score(raw, pos.board, pos.sideToMove);
        for (auto impl : {Eval::NNUE::Implementation::Scalar, Eval::NNUE::BestImplementation})
            if (Eval::NNUE::implementation_available(impl) &&
                Eval::NNUE::network_score(pos.board, pos.sideToMove, impl) != expected)
                ++mismatches;
        // The training loss of the integer scores shows what rounding costs the fit.
        SampleFeatures f;
        collect_features(pos, f);
        const float target       = training_target(pos, lambda);
        const float networkValue = float(expected) * f.scale + float(Eval::NetworkBonus);
        const float loss         = value_loss(networkValue, target);
        networkLoss += loss;
        // The classical evaluation on the same positions, and on those that the engine
        // hands to the network, is the mark a network has to beat.
        const std::string fen = to_fen(pos);
        if (fen_problem(fen).empty()) {
            PositionState st;
            board.set_from_fen(fen, false, &st);
            const Value v = Eval::evaluate_classical(board, *evalData);
            const float c = value_loss(float(v), target);
            classical.add(c, loss);
            if (!Eval::large_imbalance(board, 0)) {
                balanced.add(c, loss);
                networkSpread.add(networkValue, pos.score);
                classicalSpread.add(v, pos.score);
            }
        }
        if (haveModel) {
            float score = 0;
            floatLoss += forward_backward(trainer.model, f, pos.sideToMove, target, nullptr,
                                          nullptr, &score);
            floatError += std::abs(double(score) - expected);
        }
        ++checked;
    }
    std::printf("%zu positions, %zu mismatches", checked, mismatches);
    if (checked) std::printf(", loss %.6f", networkLoss / double(checked));
    if (haveModel && checked) {
        std::printf(" (float model %.6f)", floatLoss / double(checked));
        const double distance = floatError / double(checked);
        std::printf(", mean distance to the float model %.2f internal units (%.2f cp, 208 to "
                    "a pawn)",
                    distance, distance * 100 / 208);
    }
    std::printf("\n");
    for (const auto& [name, pair] : {std::pair{"all positions", classical},
                                     std::pair{"positions the engine gives the network", balanced}})
        if (pair.count)
            std::printf("%s (%zu): network loss %.6f, classical evaluation %.6f\n", name,
                        pair.count, pair.network / double(pair.count),
                        pair.classical / double(pair.count));
    if (balanced.count)
        std::printf("there, spread of the values over that of the search scores: network %.3f, "
                    "classical evaluation %.3f; correlation: network %.3f, classical "
                    "evaluation %.3f\n",
                    networkSpread.ratio(), classicalSpread.ratio(), networkSpread.correlation(),
                    classicalSpread.correlation());
    return mismatches == 0 && checked > 0 ? 0 : 1;
}

// About 100,000 positions of <data> correct the biases for the rounding of the mean.
int average(int argc, char* argv[]) {
    if (argc < 5) return usage();
    std::vector<Eval::NNUE::RawNetwork> networks(std::size_t(argc - 4));
    for (int i = 4; i < argc; ++i)
        if (!read_raw(argv[i], networks[std::size_t(i - 4)])) return 1;
    TrainingFiles data;
    std::vector<PackedPosition> sample;
    if (!open_data(argv[3], data)) return 1;
    if (!data.sample(100000, sample)) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 1;
    }
    if (!write_net(average_networks(networks, sample), argv[2])) return 1;
    std::fprintf(stderr, "wrote %s, the mean of %d networks\n", argv[2], argc - 4);
    return 0;
}

// Training on these alone leaves out the unbalanced positions the classical evaluation
// takes.
int keep_network_positions(int argc, char* argv[]) {
    if (argc != 4) return usage();
    std::vector<PackedPosition> records;
    if (!load_data(argv[2], records)) return 1;
    init_board_tables();
    const std::vector<PackedPosition> kept = network_positions(records);
    if (!write_training_file(argv[3], kept)) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    std::fprintf(stderr, "kept %zu of %zu positions in %s\n", kept.size(), records.size(), argv[3]);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "train") return train(argc, argv);
    if (command == "export") return export_checkpoint(argc, argv);
    if (command == "check") return check(argc, argv);
    if (command == "average") return average(argc, argv);
    if (command == "network-positions") return keep_network_positions(argc, argv);
    if (command == "synthetic") {
        long long count = 0, seed = 0;
        if (argc != 5) return usage();
        if (!parse_int(argv[2], 1, 1LL << 32, count)) return bad_argument("<count>", argv[2]);
        if (!parse_int(argv[3], 0, std::numeric_limits<long long>::max(), seed))
            return bad_argument("<seed>", argv[3]);
        if (!write_training_file(argv[4],
                                 synthetic_positions(std::uint64_t(count), std::uint64_t(seed)))) {
            std::fprintf(stderr, "cannot write %s\n", argv[4]);
            return 1;
        }
        std::fprintf(stderr, "wrote %lld positions to %s\n", count, argv[4]);
        return 0;
    }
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

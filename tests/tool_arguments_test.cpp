// The training tools run as a user runs them: mistakes in the arguments are refused at
// once with the usage and a failing status, and a run keeps its work epoch by epoch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each check starts a real executable through the shell and judges it from outside, by its exit
// status, its printed text and the files it leaves. The fixture gives every test an empty
// directory and a data file that the trainer itself generates, so the synthetic command has to
// work before anything else can be tested. Inside a test the order of commands matters, because
// later ones read the checkpoint and networks that earlier ones wrote.
struct ToolRun {
    // An exit code, 128 plus the signal number after a kill, or -1 when the pipe could not be
    // opened.
    int status;
    std::string output; // standard output and standard error together
};

ToolRun run_tool(const std::string& program, const std::string& args) {
    ToolRun r{-1, ""};
    // The arguments reach the shell unquoted, so a path with a space would split in two. Standard
    // error is merged because the pipe carries standard output alone, and the empty standard input
    // gives a tool that reads it an end of file instead of a wait on the terminal.
    std::FILE* pipe = ::popen((program + " " + args + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    // Reading runs until end of file before pclose, as closing early could kill a tool that is
    // still printing. The buffer has no terminator, hence the append by length.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.output.append(buf, n);
    const int status = ::pclose(pipe);
    // A segmentation fault, signal 11, becomes 139, so a crash never looks like success.
    r.status         = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

ToolRun trainer(const std::string& args) { return run_tool(CORVANE_TRAINER_PATH, args); }

// As on a disk that fills up: no file may grow past 2 to 4 MB (the shells count blocks of
// 512 or 1024 bytes), and the write that would fails instead of killing the program.
ToolRun trainer_on_a_small_disk(const std::string& args) {
    return run_tool(std::string("trap '' XFSZ; ulimit -f 4096; exec ") + CORVANE_TRAINER_PATH,
                    args);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names a write left behind: a temporary file must not outlive a failed write.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
    return names;
}

class ToolArguments : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("corvane-tool-args-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        data       = (dir / "data.bin").string();
        validation = (dir / "validation.bin").string();
        ASSERT_EQ(trainer("synthetic 300 1 " + data).status, 0);
        ASSERT_EQ(trainer("synthetic 100 2 " + validation).status, 0);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string data, validation;
};

TEST_F(ToolArguments, BadArgumentsAreRefusedWithTheUsage) {
    const std::string train = "train " + data + " " + validation + " " + (dir / "run").string();
    struct {
        std::string program, args, says;
    } cases[] = {
        {CORVANE_TRAINER_PATH, train + " --epochs x",
         "--epochs needs a positive whole number, not 'x'"},
        {CORVANE_TRAINER_PATH, train + " --epochs", "--epochs needs a value"},
        {CORVANE_TRAINER_PATH, train + " --threads 0", "--threads needs"},
        {CORVANE_TRAINER_PATH, train + " --batch 0", "--batch needs"},
        {CORVANE_TRAINER_PATH, train + " --batch 12k", "--batch needs"},
        {CORVANE_TRAINER_PATH, train + " --lambda 2", "--lambda needs a number"},
        {CORVANE_TRAINER_PATH, train + " --weight-decay -1", "--weight-decay needs a number"},
        {CORVANE_TRAINER_PATH, train + " --shuffle 0", "--shuffle needs"},
        {CORVANE_TRAINER_PATH, train + " --frobnicate", "unknown option --frobnicate"},
        {CORVANE_TRAINER_PATH, "check a.nnue " + data + " --lambda 2", "--lambda needs a number"},
        {CORVANE_TRAINER_PATH, "average " + (dir / "s.bin").string() + " " + data, ""},
        {CORVANE_TRAINER_PATH, "synthetic abc 1 " + (dir / "s.bin").string(), "<count> needs"},
        {CORVANE_TRAINER_PATH, "synthetic 10 -1 " + (dir / "s.bin").string(), "<seed> needs"},
        {CORVANE_TRAINER_PATH, "frobnicate", ""},
        {CORVANE_TRAINER_PATH, "", ""},
        {CORVANE_DATAGEN_PATH, "--positions 10x --openings a --out b",
         "--positions needs a number, not '10x'"},
        {CORVANE_DATAGEN_PATH, "--positions 10 --openings a --out b --jitter y", "--jitter needs"},
        {CORVANE_DATAGEN_PATH, "--positions 10 --openings a --out b --jitter nan", ""},
        {CORVANE_DATAGEN_PATH, "--positions 10 --openings a --out b --random-moves 1", ""},
        {CORVANE_DATAGEN_PATH, "--positions 10 --openings a --out b --random-moves nan", ""},
        {CORVANE_DATAGEN_PATH, "--positions 10 --openings a --out b --frobnicate 1",
         "unknown option"},
        {CORVANE_DATAGEN_PATH, "--positions 10 --openings a --out b --workers 0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun r = run_tool(c.program, c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find("usage: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir / "run")) << "a refused run must not start";
    EXPECT_FALSE(fs::exists(dir / "s.bin"));
}

TEST_F(ToolArguments, TrainingKeepsEveryEpochAndSaysWhenTheRunIsComplete) {
    // A folder that does not exist yet is made before the first batch.
    const std::string folder = (dir / "new" / "run").string();
    const std::string train =
        "train " + data + " " + validation + " " + folder + " --batch 64 --quiet";
    ToolRun r = trainer(train + " --epochs 2 --threads 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("wrote " + folder + "/network.nnue"), std::string::npos) << r.output;
    std::ifstream loss(folder + "/loss.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(loss, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("1,", 0), 0u);
    EXPECT_EQ(lines[2].rfind("2,", 0), 0u);
    EXPECT_TRUE(fs::exists(folder + "/checkpoint.bin"));
    // Every epoch leaves its network; the last is the final export itself.
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_GT(bytes(folder + "/network-e1.nnue").size(), 21000000u);
    EXPECT_TRUE(bytes(folder + "/network-e2.nnue") == bytes(folder + "/network.nnue"));

    r = trainer(train + " --epochs 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("the run in " + folder + " is complete: 2 of 2 epochs done"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("positions per second"), std::string::npos) << r.output;

    // A folder that cannot be made fails before any training.
    std::ofstream(dir / "file") << "x";
    r = trainer("train " + data + " " + validation + " " + (dir / "file" / "run").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot write into the folder"), std::string::npos) << r.output;

    // What export and check report.
    const std::string net = (dir / "exported.nnue").string();
    r                     = trainer("export " + folder + "/checkpoint.bin " + net);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("wrote " + net + " from " + folder + "/checkpoint.bin (epoch 2)"),
              std::string::npos)
        << r.output;
    r = trainer("check " + net + " " + data + " " + folder + "/checkpoint.bin");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("internal units ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" cp, 208 to a pawn)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(", loss 0."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" (float model 0."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("positions the engine gives the network ("), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("): network loss 0."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(", classical evaluation 0."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("spread of the values over that of the search scores: network "),
              std::string::npos)
        << r.output;
    // Another blend of score and result gives other losses.
    const ToolRun scoreOnly = trainer("check " + net + " " + data + " --lambda 1");
    EXPECT_EQ(scoreOnly.status, 0) << scoreOnly.output;
    EXPECT_NE(scoreOnly.output.substr(0, scoreOnly.output.find('\n')),
              r.output.substr(0, r.output.find('\n')));

    // The mean of the two epochs; a file that is no network is refused.
    const std::string mean = (dir / "mean.nnue").string();
    r = trainer("average " + mean + " " + data + " " + folder + "/network-e1.nnue " + folder +
                "/network-e2.nnue");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("wrote " + mean + ", the mean of 2 networks"), std::string::npos)
        << r.output;
    EXPECT_EQ(trainer("check " + mean + " " + data).status, 0);
    r = trainer("average " + mean + " " + data + " " + folder + "/network-e1.nnue " + data);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(data + " is not a network file"), std::string::npos) << r.output;
}

// A checkpoint that cannot be written stops the run at once instead of training on for
// hours that a restart could not resume.
TEST_F(ToolArguments, TrainingStopsWhenTheCheckpointCannotBeWritten) {
    const std::string folder = (dir / "run").string();
    fs::create_directories(folder + "/checkpoint.bin.tmp"); // in the way of the new file
    ToolRun r = trainer("train " + data + " " + validation + " " + folder +
                        " --batch 64 --quiet --epochs 3 --threads 1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot write the checkpoint " + folder +
                            "/checkpoint.bin; stopping after epoch 1"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(folder + "/network.nnue"));
}

// A run that could learn nothing, or whose validation loss would mean nothing, is refused
// before its folder is made.
TEST_F(ToolArguments, TrainingRefusesDataThatTeachNothing) {
    const std::string headerOnly = (dir / "header.bin").string(),
                      garbage = (dir / "garbage.bin").string(), link = (dir / "link.bin").string(),
                      folder = (dir / "parts").string(), other = validation;
    std::ofstream(headerOnly, std::ios::binary) << std::string("CVTD\1\0\0\0", 8);
    std::ofstream(garbage, std::ios::binary)
        << std::string("CVTD\1\0\0\0", 8) + std::string(32 * 40, '\xFF');
    fs::create_hard_link(data, link);
    fs::create_directories(folder);
    fs::create_hard_link(data, folder + "/part-0.bin");
    struct {
        std::string training, validation, says;
    } cases[] = {
        {headerOnly, other, headerOnly + " holds no training positions"},
        {data, data, data + " is both training and validation data"},
        {data, link, data + " is both training and validation data"},
        {data, (dir / "." / "data.bin").string(), " is both training and validation data"},
        {other + "," + data, folder, data + " is both training and validation data"},
        {garbage, other, garbage + ": no training record decodes as a position"},
        {data, headerOnly, headerOnly + ": the validation data hold no positions"},
        {data, garbage, garbage + ": no validation record decodes as a position"},
    };
    const std::string run = (dir / "run").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.training + " / " + c.validation);
        ToolRun r = trainer("train " + c.training + " " + c.validation + " " + run + " --quiet");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(run)) << "a refused run must not start";
    }

    // A copy of the training data is another file, so the run starts, but its epoch has
    // nothing left once the validation positions are left out, and must say so.
    const std::string copy = (dir / "copy.bin").string();
    fs::copy_file(data, copy);
    ToolRun r = trainer("train " + data + " " + copy + " " + run + " --quiet");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("every training position of epoch 1 is in the validation set"),
              std::string::npos)
        << r.output;
}

// A resume goes on from what the checkpoint holds: rows of loss.csv past it go, an epoch's
// network the stop left unwritten is written again, a final network that does not load is
// exported anew. A damaged checkpoint is refused and the run's files stay as they are.
TEST_F(ToolArguments, AResumeChecksWhatItResumesFrom) {
    const std::string folder = (dir / "run").string();
    const std::string train =
        "train " + data + " " + validation + " " + folder + " --batch 64 --quiet";
    ASSERT_EQ(trainer(train + " --epochs 1").status, 0);
    const std::string loss1 = file_bytes(folder + "/loss.csv"),
                      net1  = file_bytes(folder + "/network-e1.nnue");
    ASSERT_EQ(std::count(loss1.begin(), loss1.end(), '\n'), 2);

    // Stopped after epoch 2's row, before its checkpoint, with epoch 1's network gone.
    std::ofstream(folder + "/loss.csv", std::ios::app) << "2,600,0.5,0.5\n";
    fs::remove(folder + "/network-e1.nnue");
    ToolRun r = trainer(train + " --epochs 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("wrote " + folder + "/network-e1.nnue again from the checkpoint"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(file_bytes(folder + "/network-e1.nnue") == net1);
    const std::string loss2 = file_bytes(folder + "/loss.csv");
    EXPECT_EQ(loss2.rfind(loss1, 0), 0u) << loss2;
    EXPECT_EQ(std::count(loss2.begin(), loss2.end(), '\n'), 3) << loss2;
    EXPECT_EQ(loss2.find("2,600,0.5,0.5"), std::string::npos) << loss2;

    // A complete run whose network was cut short does not pass for complete as it is.
    const std::string net2 = file_bytes(folder + "/network-e2.nnue");
    fs::resize_file(folder + "/network.nnue", 1000);
    r = trainer(train + " --epochs 2");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(file_bytes(folder + "/network.nnue") == net2);

    const std::string checkpoint = folder + "/checkpoint.bin";
    const std::string saved      = file_bytes(checkpoint);
    std::string damaged          = saved;
    damaged[damaged.size() / 3] ^= 1;
    std::ofstream(checkpoint, std::ios::binary | std::ios::trunc) << damaged;
    const std::string damage = checkpoint + " is damaged: its checksum does not match";
    r                        = trainer(train + " --epochs 3");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(damage), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("cannot resume the run in " + folder), std::string::npos) << r.output;
    EXPECT_TRUE(file_bytes(folder + "/loss.csv") == loss2);
    EXPECT_TRUE(file_bytes(checkpoint) == damaged);
    EXPECT_FALSE(fs::exists(folder + "/network-e3.nnue"));
    for (const std::string& args :
         {"export " + checkpoint + " " + (dir / "x.nnue").string(),
          "check " + folder + "/network.nnue " + data + " " + checkpoint}) {
        r = trainer(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.output.find(damage), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir / "x.nnue"));
}

// Writes that fail midway, as on a full disk, stop the run with a failing status and leave
// the previous files whole, never a truncated one under the final name.
TEST_F(ToolArguments, AFullDiskLeavesNoHalfWrittenFile) {
    const std::string folder = (dir / "run").string();
    const std::string train =
        "train " + data + " " + validation + " " + folder + " --batch 64 --quiet";
    ToolRun r = trainer_on_a_small_disk(train + " --epochs 2");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot write the checkpoint " + folder +
                            "/checkpoint.bin; stopping after epoch 1"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(folder + "/checkpoint.bin"));
    EXPECT_FALSE(fs::exists(folder + "/network-e1.nnue"));
    EXPECT_TRUE(leftovers(folder).empty());

    // The export of a complete run fails rather than reporting it complete.
    ASSERT_EQ(trainer(train + " --epochs 1").status, 0);
    const std::string network = folder + "/network.nnue";
    fs::remove(network);
    r = trainer_on_a_small_disk(train + " --epochs 1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot write " + network), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(network));

    // A network written over an older one keeps the older one when the write fails.
    ASSERT_EQ(trainer("export " + folder + "/checkpoint.bin " + network).status, 0);
    const std::string saved = file_bytes(network);
    ASSERT_GT(saved.size(), 21000000u);
    r = trainer_on_a_small_disk("export " + folder + "/checkpoint.bin " + network);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(file_bytes(network) == saved);
    EXPECT_TRUE(leftovers(folder).empty());
}

// A network that does not load stops the generator before any game, whatever its name:
// "None" once passed for the loaded network, and the workers then ran without one.
TEST_F(ToolArguments, DatagenRefusesANetworkThatDoesNotLoad) {
    const std::string openings = (dir / "openings.epd").string();
    std::ofstream(openings) << "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n";
    ASSERT_EQ(::mkfifo((dir / "fifo.nnue").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.nnue");
    struct {
        const char *network, *content;
    } cases[] = {
        {"None", nullptr}, {"None", "damaged"}, {"fifo.nnue", nullptr}, {"folder.nnue", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.network) + (c.content ? " (damaged)" : ""));
        if (c.content) std::ofstream(dir / c.network) << c.content;
        const std::string out = (dir / "out").string();
        ToolRun r             = run_tool("cd " + dir.string() + " && " + CORVANE_DATAGEN_PATH,
                                         "--positions 4 --workers 1 --depth 1 --openings " + openings +
                                             " --out " + out + " --network " + c.network);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(
            r.output.find(std::string(c.network) + " is not a network file of this architecture"),
            std::string::npos)
            << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ToolArguments, SyntheticSaysWhatItWrote) {
    const std::string out = (dir / "s.bin").string();
    ToolRun r             = trainer("synthetic 25 7 " + out);
    EXPECT_EQ(r.status, 0);
    // Full equality also rules out stray warnings, as standard error is part of the output.
    EXPECT_EQ(r.output, "wrote 25 positions to " + out + "\n");
    // An 8-byte header and 32 bytes a record: 8 + 25 * 32 = 808.
    EXPECT_EQ(fs::file_size(out), 8u + 25u * 32u);
}

} // namespace

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datagen_process.h"
#include "trainer/training_data.h"

namespace Corvane {
namespace {

namespace fs = std::filesystem;
using Trainer::PackedPosition;

class DatagenShardTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("corvane-shard-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        openings = (dir / "openings.epd").string();
        std::ofstream(openings) << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs shard text of a run of positions into its own folder; the exit status.
    int generate(const std::string& shard, std::int64_t positions, const std::string& folder) {
        std::vector<std::string> args{
            "--openings", openings, "--out",       (dir / folder).string(),   "--workers",   "1",
            "--nodes",    "200",    "--positions", std::to_string(positions), "--max-plies", "60"};
        if (!shard.empty()) args.insert(args.end(), {"--shard", shard});
        return wait_status(start_datagen(args, (dir / "log.txt").string()));
    }

    // The count of positions the last run set out to add, from its first line.
    long long planned() const {
        std::ifstream in(dir / "log.txt");
        std::string line;
        std::getline(in, line);
        long long existing = -1, toGo = -1;
        char folder[512];
        if (std::sscanf(line.c_str(), "%lld positions already in %511s %lld to go", &existing,
                        folder, &toGo) != 3)
            ADD_FAILURE() << "unexpected first line: " << line;
        return toGo;
    }

    std::vector<PackedPosition> records(const std::string& folder) const {
        std::vector<PackedPosition> all;
        std::string error;
        EXPECT_TRUE(Trainer::read_training_file((dir / folder / "part-0.bin").string(), all, error))
            << error;
        return all;
    }

    fs::path dir;
    std::string openings;
};

// The shards of a run take shares that differ by at most one and add up to the run; a
// shard left with nothing to do succeeds at once.
TEST_F(DatagenShardTest, SharesAddUpToTheRun) {
    struct Case {
        std::int64_t positions, shards;
    };
    for (Case c : {Case{1000, 3}, Case{7, 4}, Case{3, 5}, Case{10, 1}}) {
        long long sum = 0;
        for (std::int64_t i = 0; i < c.shards; ++i) {
            const std::string shard = std::to_string(i) + "/" + std::to_string(c.shards);
            const std::string folder =
                "run-" + std::to_string(c.positions) + "-" + std::to_string(i);
            ASSERT_EQ(generate(shard, c.positions, folder), 0) << shard;
            const long long share = planned();
            EXPECT_GE(share, c.positions / c.shards) << shard;
            EXPECT_LE(share, c.positions / c.shards + 1) << shard;
            sum += share;
        }
        EXPECT_EQ(sum, c.positions) << c.positions << " positions in " << c.shards << " shards";
    }
}

// Shards of one run play different games, while a shard played again from scratch (a task
// re-run on another node) plays the same ones.
TEST_F(DatagenShardTest, ShardsPlayGamesOfTheirOwn) {
    ASSERT_EQ(generate("0/2", 200, "a0"), 0);
    ASSERT_EQ(generate("1/2", 200, "a1"), 0);
    ASSERT_EQ(generate("0/2", 200, "b0"), 0);
    const std::vector<PackedPosition> a0 = records("a0"), a1 = records("a1"), b0 = records("b0");
    ASSERT_GE(a0.size(), 20u);
    ASSERT_GE(a1.size(), 20u);
    EXPECT_EQ(a0, b0);
    EXPECT_FALSE(std::equal(a0.begin(), a0.begin() + 20, a1.begin()));
}

TEST_F(DatagenShardTest, RejectsMalformedShards) {
    for (const char* shard : {"2/2", "1/0", "0/0", "-1/2", "1", "a/3", "1/3x", "/3", "1/"}) {
        EXPECT_EQ(generate(shard, 100, "bad"), 2) << shard;
        EXPECT_FALSE(fs::exists(dir / "bad")) << shard;
    }
}

} // namespace
} // namespace Corvane

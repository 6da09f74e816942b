#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "datagen/balanced_openings.h"
#include "datagen_process.h"
#include "trainer/training_data.h"

namespace Corvane {
namespace {

namespace fs = std::filesystem;
using Trainer::PackedPosition;
using Trainer::TrainingPosition;

// A record the trainer can use: a legal position, not in check, with a search score.
void expect_sound_record(const TrainingPosition& t) {
    EXPECT_LT(std::abs(t.score), TablebaseWinThreshold);
    const std::string fen = Trainer::to_fen(t);
    ASSERT_EQ(fen_problem(fen), "") << fen;
    auto pos = std::make_unique<Position>();
    PositionState st;
    pos->set_from_fen(fen, false, &st);
    EXPECT_FALSE(pos->checkers()) << fen;
}

class DatagenTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_board_tables();
        dir = fs::temp_directory_path() / ("corvane-datagen-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Both openings start at ply 0, so every game's first record comes at a lower
        // ply than the previous game's last one.
        openings = (dir / "openings.epd").string();
        std::ofstream(openings)
            << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
               "not a position\n"
               "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - c0 x;\n";
        out = (dir / "out").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    int generate(std::int64_t positions, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{
            "--openings", openings, "--out",   out,   "--positions", std::to_string(positions),
            "--workers",  "2",      "--nodes", "300", "--max-plies", "120"};
        args.insert(args.end(), extra.begin(), extra.end());
        return wait_status(start_datagen(args, (dir / "log.txt").string()));
    }

    std::vector<PackedPosition> part(int k) const {
        std::vector<PackedPosition> records;
        std::string error;
        EXPECT_TRUE(Trainer::read_training_file(out + "/part-" + std::to_string(k) + ".bin",
                                                records, error))
            << error;
        return records;
    }

    std::string log() const {
        std::ifstream in(dir / "log.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    std::string openings, out;
};

// Every record is a legal quiet position with a search score, and every game's records
// agree on who won.
// Random moves within the games keep every record sound and take the games elsewhere.
TEST_F(DatagenTest, RandomMovesKeepRecordsSoundAndVaryTheGames) {
    auto boards = [&] {
        std::set<std::vector<std::uint8_t>> seen;
        for (const PackedPosition& r : part(0)) seen.insert({r.begin(), r.begin() + 28});
        return seen;
    };
    ASSERT_EQ(generate(300, {"--workers", "1", "--seed", "5"}), 0) << log();
    const auto plain = boards();
    fs::remove_all(out);
    ASSERT_EQ(generate(300, {"--workers", "1", "--seed", "5", "--random-moves", "0.3"}), 0)
        << log();
    const auto varied  = boards();
    std::size_t shared = 0;
    for (const auto& b : varied) shared += plain.count(b);
    EXPECT_LT(shared * 2, varied.size()) << shared << " of " << varied.size();
    for (const PackedPosition& r : part(0)) {
        TrainingPosition t;
        ASSERT_TRUE(Trainer::unpack(r, t));
        expect_sound_record(t);
    }
}

// A quiet game is called drawn once the score stays near 0 long enough; settings that leave
// no game a record stop the run instead of running for nothing.
TEST_F(DatagenTest, QuietGamesAreCalledDrawnAndBarrenSettingsFail) {
    ASSERT_EQ(generate(100, {"--workers", "1", "--seed", "5", "--random-plies", "0", "--skip-plies",
                             "0", "--draw-plies", "2", "--draw-score", "300"}),
              0)
        << log();
    const std::vector<PackedPosition> records = part(0);
    ASSERT_GE(records.size(), 100u);
    for (const PackedPosition& r : records) {
        TrainingPosition t;
        ASSERT_TRUE(Trainer::unpack(r, t));
        EXPECT_EQ(t.result, 1) << Trainer::to_fen(t);
        EXPECT_LE(t.ply, 1) << Trainer::to_fen(t); // both openings are at ply 0
    }

    fs::remove_all(out);
    EXPECT_EQ(generate(100, {"--draw-plies", "1", "--draw-score", "30000"}), 1) << log();
    EXPECT_NE(log().find("games in a row gave no records"), std::string::npos) << log();
}

// The network's search labels other games than the classical one from the same seed; a
// file that is no network stops the run before the folder exists.
TEST_F(DatagenTest, NetworkLabelsComeFromTheNetworksSearch) {
    ASSERT_EQ(generate(200, {"--workers", "1", "--seed", "3"}), 0) << log();
    const std::vector<PackedPosition> classical = part(0);
    fs::remove_all(out);
    ASSERT_EQ(generate(200, {"--workers", "1", "--seed", "3", "--network", "nn-62ef826d1a6d.nnue"}),
              0)
        << log();
    EXPECT_NE(log().find("network nn-62ef826d1a6d.nnue"), std::string::npos) << log();
    const std::vector<PackedPosition> network = part(0);
    ASSERT_GE(network.size(), 200u);
    EXPECT_NE(network, classical);
    for (const PackedPosition& r : network) {
        TrainingPosition t;
        ASSERT_TRUE(Trainer::unpack(r, t));
        expect_sound_record(t);
    }

    fs::remove_all(out);
    const std::string bad = (dir / "bad.nnue").string();
    std::ofstream(bad) << "not a network";
    for (const std::string& file : {bad, (dir / "missing.nnue").string()}) {
        EXPECT_EQ(generate(200, {"--network", file}), 1) << log();
        EXPECT_NE(log().find(file + " is not a network file"), std::string::npos) << log();
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(DatagenTest, WritesWholeGamesTheTrainerReads) {
    ASSERT_EQ(generate(400), 0) << log();
    std::size_t total = 0, games = 0;
    for (int k = 0; k < 2; ++k) {
        std::vector<PackedPosition> records = part(k);
        total += records.size();
        int lastPly = 1 << 20, lastPieces = 0, whiteResult = -1;
        for (const PackedPosition& r : records) {
            TrainingPosition t;
            ASSERT_TRUE(Trainer::unpack(r, t));
            int pieces = 0;
            for (Piece pc : t.board) pieces += pc != NoPiece;
            if (t.ply <= lastPly || pieces > lastPieces) {
                ++games;
                whiteResult = -1;
            }
            lastPly         = t.ply;
            lastPieces      = pieces;
            const int white = t.sideToMove == White ? t.result : 2 - t.result;
            if (whiteResult < 0) whiteResult = white;
            EXPECT_EQ(white, whiteResult) << "result changes within a game at ply " << t.ply;
            EXPECT_EQ(t.ply % 2, t.sideToMove);
            EXPECT_GE(t.ply, 4); // the first plies are skipped
            expect_sound_record(t);
        }
    }
    EXPECT_GE(total, 400u);
    EXPECT_GT(games, 2u);

    // Merging keeps every record in order, except a repeated board with the same side to
    // move (games from one opening meet the same positions).
    const std::string merged = (dir / "all.bin").string();
    ASSERT_EQ(wait_status(start_datagen({"merge", merged, out + "/part-0.bin", out + "/part-1.bin"},
                                        (dir / "log.txt").string())),
              0);
    std::vector<PackedPosition> all, expected, both = part(0), second = part(1);
    both.insert(both.end(), second.begin(), second.end());
    std::set<std::pair<std::vector<std::uint8_t>, int>> boards;
    for (const PackedPosition& r : both)
        if (boards.insert({{r.begin(), r.begin() + 24}, r[27]}).second) expected.push_back(r);
    std::string error;
    ASSERT_TRUE(Trainer::read_training_file(merged, all, error)) << error;
    EXPECT_EQ(all, expected);
}

// Crafted parts: the first of each board and side to move stays, whatever its labels;
// a half-written record at a part's end and the excluded file's boards are left out.
TEST_F(DatagenTest, MergeDropsRepeatedAndExcludedPositions) {
    auto record = [](Square whiteKing, Color side, int score) {
        TrainingPosition t{};
        for (Square s = 0; s < SquareCount; ++s) t.board[s] = NoPiece;
        t.board[whiteKing] = WhiteKing;
        t.board[SqH8]      = BlackKing;
        t.board[SqD4]      = WhitePawn;
        t.sideToMove       = side;
        t.score            = std::int16_t(score);
        t.result           = 1;
        return Trainer::pack(t);
    };
    const PackedPosition a = record(SqA1, White, 10), aAgain = record(SqA1, White, -40),
                         aBlack = record(SqA1, Black, 10), b = record(SqB1, White, 5),
                         c = record(SqC1, White, 7), d = record(SqE1, Black, 3);
    const std::string first = (dir / "first.bin").string(), second = (dir / "second.bin").string(),
                      held = (dir / "held.bin").string(), merged = (dir / "merged.bin").string();
    PackedPosition garbage;
    garbage.fill(0xFF);
    ASSERT_TRUE(Trainer::write_training_file(first, {a, b, garbage, aAgain, aBlack}));
    ASSERT_TRUE(Trainer::write_training_file(second, {b, c, d, a}));
    std::ofstream(second, std::ios::app | std::ios::binary) << std::string(20, '\x1');
    ASSERT_TRUE(Trainer::write_training_file(held, {record(SqC1, White, 99)}));

    struct Case {
        std::vector<std::string> extra;
        std::vector<PackedPosition> expected;
        std::string summary;
    };
    const Case cases[] = {
        {{}, {a, b, aBlack, c, d}, "5 positions in"},
        {{"--exclude", held}, {a, b, aBlack, d}, "4 positions in"},
        {{"--keep-duplicates"}, {a, b, aAgain, aBlack, b, c, d, a}, "8 positions in"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args{"merge", merged, first, second};
        args.insert(args.end(), k.extra.begin(), k.extra.end());
        ASSERT_EQ(wait_status(start_datagen(args, (dir / "log.txt").string())), 0) << log();
        std::vector<PackedPosition> back;
        std::string error;
        ASSERT_TRUE(Trainer::read_training_file(merged, back, error)) << error;
        EXPECT_EQ(back, k.expected) << log();
        EXPECT_NE(log().find("20 bytes of a half-written record"), std::string::npos) << log();
        EXPECT_NE(log().find(k.summary), std::string::npos) << log();
        EXPECT_NE(log().find(first + ": 5 records, "), std::string::npos) << log();
        EXPECT_NE(log().find("skipped 1 records that do not decode"), std::string::npos) << log();
    }

    // The output is none of the inputs, the excluded ones included, by any name.
    const std::string alias = (dir / "alias.bin").string();
    fs::create_symlink(merged, alias);
    const std::string before = std::to_string(fs::file_size(merged));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"merge", merged, first, "--exclude", merged},
          {"merge", merged, first, "--exclude", alias},
          {"merge", alias, merged, second}}) {
        EXPECT_EQ(wait_status(start_datagen(args, (dir / "log.txt").string())), 1) << log();
        EXPECT_NE(log().find(" is also an input"), std::string::npos) << log();
        EXPECT_EQ(std::to_string(fs::file_size(merged)), before);
    }

    // A damaged part stops the merge before anything is written.
    std::ofstream((dir / "bad.bin").string()) << "damaged";
    fs::remove(merged);
    EXPECT_EQ(wait_status(start_datagen({"merge", merged, first, (dir / "bad.bin").string()},
                                        (dir / "log.txt").string())),
              1);
    EXPECT_FALSE(fs::exists(merged));
}

// A restart adds new games after the old ones, cutting off a record a hard kill left
// half written; a finished folder is left alone; a file that is not training data is
// refused untouched.
TEST_F(DatagenTest, ResumesWithoutOverwriting) {
    ASSERT_EQ(generate(200), 0) << log();
    const std::vector<PackedPosition> before0 = part(0), before1 = part(1);
    std::ofstream(out + "/part-0.bin", std::ios::app) << "half";

    ASSERT_EQ(generate(400), 0) << log();
    const std::vector<PackedPosition> after0 = part(0), after1 = part(1);
    EXPECT_GE(after0.size() + after1.size(), 400u);
    ASSERT_GT(after0.size(), before0.size());
    EXPECT_TRUE(std::equal(before0.begin(), before0.end(), after0.begin()));
    EXPECT_TRUE(std::equal(before1.begin(), before1.end(), after1.begin()));
    // The resumed worker plays other games than the first run did.
    ASSERT_GE(before0.size(), 10u);
    ASSERT_GE(after0.size(), before0.size() + 10);
    EXPECT_FALSE(std::equal(after0.begin(), after0.begin() + 10, after0.begin() + before0.size()));

    ASSERT_EQ(generate(400), 0) << log();
    EXPECT_EQ(part(0).size(), after0.size());

    std::ofstream(out + "/part-7.bin") << "not a training file";
    EXPECT_NE(generate(1000), 0);
    EXPECT_EQ(fs::file_size(out + "/part-7.bin"), 19u);
    EXPECT_EQ(part(0).size(), after0.size());
}

// Part files the disk filled up while their header went in hold nothing to keep: the
// run starts them afresh instead of refusing the folder.
TEST_F(DatagenTest, PartsCutShortInTheirHeaderStartAfresh) {
    fs::create_directories(out);
    std::ofstream(out + "/part-0.bin");
    std::ofstream(out + "/part-1.bin", std::ios::binary) << std::string("CVTD\1", 5);
    ASSERT_EQ(generate(200), 0) << log();
    EXPECT_NE(log().find("0 positions already in " + out), std::string::npos) << log();
    EXPECT_GE(part(0).size() + part(1).size(), 200u);
}

// Stopping drops the game in progress and leaves whole records behind; the run says how far
// it got and fails, so that no script takes it for a finished one.
TEST_F(DatagenTest, StopsCleanlyOnASignalAndSaysHowFarItGot) {
    const struct {
        int signal, status;
        std::string name;
    } cases[] = {{SIGTERM, 128 + SIGTERM, "SIGTERM"}, {SIGINT, 128 + SIGINT, "SIGINT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        pid_t pid = start_datagen({"--openings", openings, "--out", out, "--positions", "100000000",
                                   "--workers", "2", "--nodes", "300"},
                                  (dir / "log.txt").string());
        const fs::path first = out + "/part-0.bin";
        int status           = 0;
        while (!fs::exists(first) || fs::file_size(first) < 8 + 32 * 50) {
            ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended before the stop: " << log();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, c.signal);
        EXPECT_EQ(wait_status(pid), c.status) << log();
        const std::size_t records = part(0).size() + part(1).size();
        EXPECT_FALSE(part(0).empty());
        EXPECT_NE(log().find("stopped by " + c.name + " with " + std::to_string(records) +
                             " of 100000000 positions in " + out),
                  std::string::npos)
            << log();
    }
}

// A second run on a folder another one writes into is refused before it touches a part;
// once the first has ended, the folder is free again.
TEST_F(DatagenTest, ASecondRunOnTheSameFolderIsRefused) {
    pid_t pid = start_datagen({"--openings", openings, "--out", out, "--positions", "100000000",
                               "--workers", "1", "--nodes", "300"},
                              (dir / "first.txt").string());
    const fs::path first = out + "/part-0.bin";
    int status           = 0;
    while (!fs::exists(first) || fs::file_size(first) < 8 + 32 * 20) {
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended before the second run";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // With two workers the second run would write into part-0 as well and add part-1.
    const auto there = std::int64_t(fs::file_size(first) - 8) / 32;
    EXPECT_EQ(generate(there + 300), 1) << log();
    EXPECT_NE(log().find("another corvane_datagen is writing into " + out +
                         "; not starting a second one there"),
              std::string::npos)
        << log();
    EXPECT_FALSE(fs::exists(out + "/part-1.bin"));
    kill(pid, SIGINT);
    EXPECT_EQ(wait_status(pid), 128 + SIGINT);
    const std::vector<PackedPosition> records = part(0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(generate(std::int64_t(records.size())), 0) << log();
    EXPECT_NE(
        log().find(std::to_string(records.size()) + " positions already in " + out + ", 0 to go"),
        std::string::npos)
        << log();
}

// Without an opening file the games start from openings made on the spot: every game's
// first record lies past the opening's random plies and the skipped plies, and no two games
// start alike. The folder's missing parents are made; a file in its place is refused.
TEST_F(DatagenTest, WithoutOpeningsMakesItsOwnAndCreatesTheFolder) {
    out      = (dir / "deeper" / "still" / "out").string();
    auto run = [&] {
        return wait_status(start_datagen({"--out", out, "--positions", "300", "--workers", "1",
                                          "--nodes", "300", "--max-plies", "120", "--seed", "9"},
                                         (dir / "log.txt").string()));
    };
    ASSERT_EQ(run(), 0) << log();
    std::set<std::vector<std::uint8_t>> firstBoards;
    int games         = 0;
    unsigned previous = ~0u;
    for (const PackedPosition& r : part(0)) {
        TrainingPosition t;
        ASSERT_TRUE(Trainer::unpack(r, t));
        expect_sound_record(t);
        EXPECT_GE(t.ply, Datagen::OpeningPlies + Datagen::GameSettings{}.skipPlies);
        if (t.ply < previous) {
            ++games;
            firstBoards.insert({r.begin(), r.begin() + 28});
        }
        previous = t.ply;
    }
    EXPECT_GE(games, 2);
    EXPECT_EQ(firstBoards.size(), std::size_t(games));

    out = openings;
    EXPECT_EQ(run(), 1) << log();
    EXPECT_NE(log().find("cannot create " + openings), std::string::npos) << log();
}

// The default worker count follows the processors the run may use (taskset), not the
// machine's.
TEST_F(DatagenTest, WorkersDefaultToTheProcessorsItMayRunOn) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 3) GTEST_SKIP() << "needs three processors";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
        if (CPU_ISSET(c, &saved)) CPU_SET(c, &two), ++taken;
    // The child inherits the forking thread's set; this thread gets its own back at once.
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const pid_t pid =
        start_datagen({"--openings", openings, "--out", out, "--positions", "20", "--nodes", "300"},
                      (dir / "log.txt").string());
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    ASSERT_EQ(wait_status(pid), 0) << log();
    EXPECT_NE(log().find(", 2 workers,"), std::string::npos) << log();
}

} // namespace
} // namespace Corvane

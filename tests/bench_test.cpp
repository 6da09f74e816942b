#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "board/position.h"
#include "uci/bench.h"

using namespace Corvane;

namespace {

std::vector<std::string> commands(const std::string& args, const std::string& fen = "") {
    std::istringstream is(args);
    return bench_commands(fen, is);
}

long count_prefix(const std::vector<std::string>& list, const std::string& prefix) {
    return std::count_if(list.begin(), list.end(),
                         [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

} // namespace

TEST(BenchCommands, DefaultsRunTheBuiltInListAtDepth13WithMixedEvaluation) {
    auto list = commands("");
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0], "setoption name Threads value 1");
    EXPECT_EQ(list[1], "setoption name Hash value 16");
    EXPECT_EQ(list[2], "ucinewgame");
    EXPECT_EQ(list.back(), "setoption name Use NNUE value true");
    EXPECT_EQ(count_prefix(list, "go depth 13"), 47);
    EXPECT_EQ(count_prefix(list, "position fen "), 47);
    // Classical on the first, third, ... position; the network on the others.
    EXPECT_EQ(list[3], "setoption name UCI_Chess960 value false");
    EXPECT_EQ(list[4], "setoption name Use NNUE value false");
    EXPECT_EQ(list[5], "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(list[6], "go depth 13");
    EXPECT_EQ(list[7], "setoption name Use NNUE value true");
    // The Chess960 position stays between its two switches.
    auto it = std::find(list.begin(), list.end(), "setoption name UCI_Chess960 value true");
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it[2].rfind("position fen bbqnnrkr/", 0), 0u);
    EXPECT_EQ(it[4], "setoption name UCI_Chess960 value false");
}

TEST(BenchCommands, ArgumentsChooseSizeThreadsLimitSourceAndEvaluation) {
    auto list = commands("32 4 1 current perft classical", "8/8/8/8/8/8/8/K1k5 w - - 0 1");
    std::vector<std::string> expected = {"setoption name Threads value 4",
                                         "setoption name Hash value 32",
                                         "ucinewgame",
                                         "setoption name Use NNUE value false",
                                         "position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1",
                                         "go perft 1",
                                         "setoption name Use NNUE value true"};
    EXPECT_EQ(list, expected);

    auto evals = commands("16 1 1 default eval NNUE");
    EXPECT_EQ(count_prefix(evals, "eval"), 47);
    EXPECT_EQ(count_prefix(evals, "go"), 0);
    EXPECT_EQ(count_prefix(evals, "setoption name Use NNUE value false"), 0);

    // An unknown evaluation type switches nothing.
    auto plain = commands("16 1 5 current nodes other", "k7/8/8/8/8/8/8/K7 w - - 0 1");
    EXPECT_EQ(count_prefix(plain, "setoption name Use NNUE"), 1);
    EXPECT_EQ(count_prefix(plain, "go nodes 5"), 1);
}

TEST(BenchCommands, PositionFileGivesOneSearchPerNonEmptyPlayableLine) {
    init_board_tables();
    std::string path = testing::TempDir() + "bench_positions.txt";
    {
        std::ofstream out(path);
        out << "k7/8/8/8/8/8/8/K7 w - - 0 1\n\nsetoption name Contempt value 0\n"
            << "8/8/8/8/8/8/8/K1k5 b - - 0 1\n"
            << "8/8/8/8/8/8/8/K7 w - - 0 1 moves a1a2\n"; // no black king
    }
    auto list = commands("16 1 3 " + path + " depth");
    EXPECT_EQ(count_prefix(list, "go depth 3"), 2);
    EXPECT_EQ(count_prefix(list, "setoption name Contempt value 0"), 1);
    EXPECT_EQ(count_prefix(list, "position fen k7/"), 1);
    EXPECT_EQ(count_prefix(list, "position fen 8/8/8/8/8/8/8/K7 "), 0);
}

TEST(BenchCommands, LimitThatIsNoNumberOrMissingFileRunsNothing) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(commands("16 1 x13").empty());
    EXPECT_TRUE(commands("16 1 -5 default depth").empty());
    EXPECT_TRUE(commands("16 1 3 /nonexistent/positions.epd").empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Bench limit is not a number: x13\n"
              "info string Bench limit is not a number: -5\n"
              "info string Unable to open file /nonexistent/positions.epd\n");
    // The evaluation limit type needs no number.
    EXPECT_EQ(count_prefix(commands("16 1 x default eval"), "eval"), 47);
}

// The loop is busy while the benchmark runs, so each of its searches must end by itself.
TEST(BenchCommands, LimitsThatCannotEndASearchRunNothing) {
    const struct {
        const char* args;
        const char* notice; // "" when the benchmark runs
    } cases[] = {
        {"16 1 0", "info string Bench limit 0 is not from 1 to 245 for depth\n"},
        {"16 1 99999999999",
         "info string Bench limit 99999999999 is not from 1 to 245 for depth\n"},
        {"16 1 246 current perft", "info string Bench limit 246 is not from 1 to 245 for perft\n"},
        {"16 1 1500 current perft",
         "info string Bench limit 1500 is not from 1 to 245 for perft\n"},
        {"16 1 0 current nodes",
         "info string Bench limit 0 is not from 1 to 9223372036854775807 for nodes\n"},
        {"16 1 9223372036854775808 current movetime",
         "info string Bench limit 9223372036854775808 is not from 1 to 9223372036854775807 for "
         "movetime\n"},
        {"16 1 99999999999999999999999 current wtime",
         "info string Bench limit 99999999999999999999999 is not from 1 to 9223372036854775807 "
         "for wtime\n"},
        {"16 1 13 default infinite",
         "info string Bench limit type infinite does not end a search; use depth, nodes, "
         "movetime, perft, wtime, btime or eval\n"},
        {"16 1 2 default mate",
         "info string Bench limit type mate does not end a search; use depth, nodes, movetime, "
         "perft, wtime, btime or eval\n"},
        {"16 1 13 default ponder",
         "info string Bench limit type ponder does not end a search; use depth, nodes, movetime, "
         "perft, wtime, btime or eval\n"},
        {"16 1 100 default winc",
         "info string Bench limit type winc does not end a search; use depth, nodes, movetime, "
         "perft, wtime, btime or eval\n"},
        // The ends of each range run.
        {"16 1 245 current depth", ""},
        {"16 1 0001 current perft", ""},
        {"16 1 9223372036854775807 current nodes", ""},
        {"16 1 1 current btime", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const auto list = commands(c.args, "k7/8/8/8/8/8/8/K7 w - - 0 1");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.notice) << c.args;
        EXPECT_EQ(list.empty(), *c.notice != 0) << c.args;
    }
}

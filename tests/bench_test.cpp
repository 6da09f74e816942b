/*
 * Checks the command lines that bench_commands builds from an argument string, without running a
 * search. The arguments are, in order, hash size, threads, limit, position source, limit type and
 * evaluation type; leaving off trailing ones selects defaults. The tests look at the list itself
 * and, where input is refused, at the notice captured from standard output. Those that write
 * position files put them under the test temporary directory and set up the board tables first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "board/position.h"
#include "uci/bench.h"

using namespace Corvane;

namespace {

// fen plays the part of the engine's current position, which the "current" source uses.
std::vector<std::string> commands(const std::string& args, const std::string& fen = "") {
    std::istringstream is(args);
    return bench_commands(fen, is);
}

// rfind with start 0 can match only at the very beginning, so this tests for a prefix. A longer
// number matches too: "go depth 1" would also count "go depth 13".
long count_prefix(const std::vector<std::string>& list, const std::string& prefix) {
    return std::count_if(list.begin(), list.end(),
                         [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

} // namespace

TEST(BenchCommands, DefaultsRunTheBuiltInListAtDepth13WithMixedEvaluation) {
    auto list = commands("");
    // Fatal, because the indexing below would read past the end of a shorter list.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0], "setoption name Threads value 1");
    EXPECT_EQ(list[1], "setoption name Hash value 16");
    EXPECT_EQ(list[2], "ucinewgame");
    // The list ends by switching the network on, whichever evaluation the last position used.
    EXPECT_EQ(list.back(), "setoption name Use NNUE value true");
    // One search for each of the 47 built-in positions.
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
    // Fatal too, since the iterator is used next. Counting from the switch at 0, the position is
    // at 2 and the switch back at 4, which leaves one entry on each side of the position, as in
    // list[4] to list[6].
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it[2].rfind("position fen bbqnnrkr/", 0), 0u);
    EXPECT_EQ(it[4], "setoption name UCI_Chess960 value false");
}

TEST(BenchCommands, ArgumentsChooseSizeThreadsLimitSourceAndEvaluation) {
    // Here 32 is the hash size, 4 the thread count and 1 the limit. The whole list is compared, so
    // a stray command or a changed order fails as well.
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
    // With "eval" as the limit type each position gets an eval command in place of a search, hence
    // 47 of one and none of the other.
    EXPECT_EQ(count_prefix(evals, "eval"), 47);
    EXPECT_EQ(count_prefix(evals, "go"), 0);
    EXPECT_EQ(count_prefix(evals, "setoption name Use NNUE value false"), 0);

    // An unknown evaluation type switches nothing.
    auto plain = commands("16 1 5 current nodes other", "k7/8/8/8/8/8/8/K7 w - - 0 1");
    // The one match left is the closing switch to the network, as at the end of the lists above.
    EXPECT_EQ(count_prefix(plain, "setoption name Use NNUE"), 1);
    EXPECT_EQ(count_prefix(plain, "go nodes 5"), 1);
}

TEST(BenchCommands, PositionFileGivesOneSearchPerNonEmptyPlayableLine) {
    init_board_tables();
    std::string path = testing::TempDir() + "bench_positions.txt";
    {
        // The inner block destroys the stream, which flushes the text to disk before commands
        // reads the file.
        std::ofstream out(path);
        out << "k7/8/8/8/8/8/8/K7 w - - 0 1\n\nsetoption name Contempt value 0\n"
            << "8/8/8/8/8/8/8/K1k5 b - - 0 1\n"
            << "8/8/8/8/8/8/8/K7 w - - 0 1 moves a1a2\n"; // no black king
    }
    auto list = commands("16 1 3 " + path + " depth");
    // Five lines give two searches: the blank one is dropped, the setoption line is passed on
    // without a search, and the line lacking a black king is left out.
    EXPECT_EQ(count_prefix(list, "go depth 3"), 2);
    EXPECT_EQ(count_prefix(list, "setoption name Contempt value 0"), 1);
    EXPECT_EQ(count_prefix(list, "position fen k7/"), 1);
    EXPECT_EQ(count_prefix(list, "position fen 8/8/8/8/8/8/8/K7 "), 0);
}

TEST(BenchCommands, LimitThatIsNoNumberOrMissingFileRunsNothing) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(commands("16 1 x13").empty());
    // The minus sign already makes this no number, so -5 gets the same notice as x13 and not the
    // one about the range.
    EXPECT_TRUE(commands("16 1 -5 default depth").empty());
    EXPECT_TRUE(commands("16 1 3 /nonexistent/positions.epd").empty());
    // One capture spans all three calls, so the notices must come in call order with nothing
    // between them.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Bench limit is not a number: x13\n"
              "info string Bench limit is not a number: -5\n"
              "info string Unable to open file /nonexistent/positions.epd\n");
    // The evaluation limit type needs no number.
    EXPECT_EQ(count_prefix(commands("16 1 x default eval"), "eval"), 47);
}

// The loop is busy while the benchmark runs, so each of its searches must end by itself.
TEST(BenchCommands, LimitsThatCannotEndASearchRunNothing) {
    // The edges are tried from both sides: 245 runs as a depth and 246 is refused for perft, while
    // 9223372036854775807, the largest signed 64-bit value, runs for nodes and its successor is
    // refused for movetime. Notices repeat the limit as typed, so a number too long for 64 bits
    // comes back unchanged. Leading zeros are allowed: 0001 runs.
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
        // *c.notice is the first character, which is zero for an empty notice, so the list must be
        // empty exactly when a notice is expected.
        EXPECT_EQ(list.empty(), *c.notice != 0) << c.args;
    }
}

// A positions file that gives no position is an error, not a run of nothing reported as
// "Nodes searched: 0"; a FIFO, a device or a directory is refused before it is opened,
// so it can neither block nor be read without end.
TEST(BenchCommands, PositionFilesThatGiveNoPositionRunNothing) {
    init_board_tables();
    namespace fs       = std::filesystem;
    // The process id keeps test runs that overlap in time out of each other's files.
    const fs::path dir = fs::path(testing::TempDir()) / ("bench_files_" + std::to_string(getpid()));
    const std::string at = dir.string() + "/";
    // Clears what an earlier run with the same id may have left; mkfifo fails if the name already
    // exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((at + "fifo").c_str(), 0600), 0);
    auto write = [&](const char* name, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, so the text is in the
        // file before the path is returned.
        std::ofstream(at + name, std::ios::binary) << text;
        return at + name;
    };
    // Sparse, so it costs no disk: one line of zero bytes, past the size read at most.
    const std::string huge = write("huge", "");
    // 64 << 20 is 67108864 bytes, the 64 MB of the notice; the extra byte puts the file just over
    // it.
    fs::resize_file(huge, (std::uintmax_t(64) << 20) + 1);
    // The write calls in the initialisers create their files while the table is built, so these
    // exist before the loop starts.
    struct Case {
        std::string path, says;
    } cases[] = {
        {write("empty", ""), "info string No usable position in file " + at + "empty"},
        {write("blank", "\n\r\n\n"), "info string No usable position in file " + at + "blank"},
        {write("options", "setoption name Contempt value 0\n"),
         "info string No usable position in file " + at + "options"},
        {write("broken", "8/8/8/8/8/8/8/K7 w - - 0 1\n"),
         "info string No usable position in file " + at + "broken"},
        {huge, "info string Bench file " + huge + " is larger than 64 MB"},
        {at + "fifo", "info string Unable to open file " + at + "fifo: not a regular file"},
        {at + "folder", "info string Unable to open file " + at + "folder: not a regular file"},
        {"/dev/zero", "info string Unable to open file /dev/zero: not a regular file"},
        {"/dev/urandom", "info string Unable to open file /dev/urandom: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(commands("16 1 3 " + c.path + " depth").empty());
        const std::string out = testing::internal::GetCapturedStdout();
        // Compares the last line only, so earlier notices do not matter. The search starts before
        // the final newline: in "a\nb\n" it starts at index 2, finds the newline at 1 and cuts out
        // "b\n". For a single line rfind returns npos, and npos + 1 wraps to 0, which takes the
        // whole output.
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), c.says + "\n") << out;
    }
    fs::remove_all(dir);
}

// Lines are read with a bounded buffer: an endless line is skipped with a notice, the
// lines after it still count, and CR LF line ends are read like LF.
TEST(BenchCommands, OverlongLinesAreSkippedAndTheRestRead) {
    init_board_tables();
    const std::string path = testing::TempDir() + "bench_long_lines.txt";
    {
        // Binary mode writes the line ends exactly as given. Both long lines exceed 65536
        // characters, one made of letters and one of zero bytes, and the last line has no line end
        // but must still count.
        std::ofstream out(path, std::ios::binary);
        out << std::string(200000, 'x') << "\n"
            << "k7/8/8/8/8/8/8/K7 w - - 0 1\r\n"
            << std::string(70000, '\0') << "\n"
            << "8/8/8/8/8/8/8/K1k5 b - - 0 1";
    }
    testing::internal::CaptureStdout();
    auto list             = commands("16 1 3 " + path + " depth");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_prefix(list, "go depth 3"), 2);
    // Compares entire entries, because count_prefix would not notice a "\r" left at the end of the
    // command.
    EXPECT_EQ(std::count(list.begin(), list.end(), "position fen k7/8/8/8/8/8/8/K7 w - - 0 1"), 1);
    EXPECT_EQ(std::count(list.begin(), list.end(), "position fen 8/8/8/8/8/8/8/K1k5 b - - 0 1"), 1);
    EXPECT_EQ(out, "info string Skipping line 1 of " + path + ": longer than 65536 characters\n" +
                       "info string Skipping line 3 of " + path +
                       ": longer than 65536 characters\n");
    std::remove(path.c_str());
}

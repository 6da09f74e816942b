// What a user's mistakes get from the engine run as a GUI runs it: one line saying what
// was wrong, the previous state kept, and an engine that still answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

namespace fs = std::filesystem;

// One conversation with a fresh engine. The expected line may be the complaint itself or, where
// the input ends with "d", the Fen line that shows which position was kept.
struct MistakeCase {
    std::string input;    // command lines, each ending in a newline
    std::string expected; // a whole line of standard output the input must produce
    std::string errText;  // text standard error must hold, if any
};

// Tells whether Linux grants any allocation without checking that memory exists, which is mode 1
// of this setting. If the file cannot be read the answer is false, the same as for the other
// modes.
bool memory_is_promised() {
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    return policy >> mode && mode == 1;
}

// Gives each test a scratch folder with one bad tablebase file in it, and removes the folder
// afterwards.
class Mistakes : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("corvane-mistakes-" + std::to_string(getpid()));
        // A folder left by an earlier process with the same id would otherwise bring its old files
        // into the test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A table the registry finds by name but whose size no real table has.
        std::ofstream((dir / "KQvK.rtbw").string(), std::ios::binary) << std::string(256, '\0');
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(Mistakes, EachIsReportedInOneLineAndTheEngineGoesOn) {
    // The path is used twice, as the SyzygyPath value and inside the error text expected back, so
    // both must come from the same string.
    const std::string tablebases   = dir.string();
    // Some inputs appear twice, once for the message and once for the resulting board. With "e2e4
    // xx e7e5" the Fen line shows e2e4 played and Black to move, so e7e5 was dropped. The
    // tablebase case needs its search: the file is counted by name when the path is set, and the
    // queen against king position is what calls for its contents.
    std::vector<MistakeCase> cases = {
        // Fatal until now.
        {"setoption name Debug Log File value /nonexistent/x.log\n",
         "info string Unable to open debug log file /nonexistent/x.log", ""},
        {"bench 16 1 5 /nonexistent.epd\n", "info string Unable to open file /nonexistent.epd", ""},
        {"setoption name SyzygyPath value " + tablebases +
             "\nposition fen 8/8/3k4/8/8/4K3/8/7Q w - - 0 1\ngo depth 3\n",
         "info string Found 1 tablebases", "Corrupt tablebase file " + tablebases + "/KQvK.rtbw"},
        // Silently misread until now.
        {"position startpos moves e2e5\nd\n",
         "info string Move e2e5 is not legal here; it and the moves after it were not played", ""},
        {"position startpos moves e2e4 xx e7e5\nd\n",
         "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", ""},
        {"position fen 8/8/8/8/8/8/8/K1k5 x - - 0 1\n",
         "info string Invalid FEN: the side to move must be w or b, not 'x'", ""},
        {"position startpos moves e2e4\nposition fen 8/8/8/8/8/8/8/K1k5 white - - 0 1\nd\n",
         "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", ""},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq\n",
         "info string Invalid FEN: rank 1 'RNBQKBN' has 7 squares, not 8", ""},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1\n",
         "info string Invalid FEN: rank 1 'RNBQKBNRR' has 9 squares, not 8", ""},
        {"position fen rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
         "info string Invalid FEN: the placement has 7 ranks, not 8", ""},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 e2e4\n",
         "info string Invalid FEN: unexpected text after the move number: 'e2e4'", ""},
        {"position fen rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\nd\n",
         "info string Castling right k dropped: no king or rook where the right needs it", ""},
        {"position fen rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\nd\n",
         "Fen: rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQq - 0 1", ""},
        {"position frn 8/8/8/8/8/8/8/K1k5 w - - 0 1\n",
         "info string Unknown position command frn: use startpos or fen", ""},
        {"bench 16 1 0\n", "info string Bench limit 0 is not from 1 to 245 for depth", ""},
        {"bench 16 1 5 default infinite\n",
         "info string Bench limit type infinite does not end a search; use depth, nodes, "
         "movetime, perft, wtime, btime or eval",
         ""},
        {"setoption name Hash value 0\n",
         "info string Option Hash needs a number from 1 to 33554432, not 0", ""},
        {"setoption name Threads value 600\n",
         "info string Option Threads needs a number from 1 to 512, not 600", ""},
        {"setoption name UCI_Elo value 3000\n",
         "info string Option UCI_Elo needs a number from 1350 to 2850, not 3000", ""},
        {"setoption name Skill Level value 25\n",
         "info string Option Skill Level needs a number from 0 to 20, not 25", ""},
        {"setoption name Hash value abc\n", "info string Option Hash needs a number, not abc", ""},
        {"setoption name Foo value 1\n", "info string No such option: Foo", ""},
        {"foo\n", "info string Unknown command: foo", ""},
        {"help\n", "info string Commands (UCI on standard input, one per line):", ""},
    };
    // 33554432 is the highest Hash value the option takes, so it passes the range check and has to
    // fail at the allocation, which is 32 TiB. Where the system promises any amount of memory that
    // failure cannot be relied on, so the case is left out.
    if (!memory_is_promised())
        cases.push_back({"setoption name Hash value 33554432\n",
                         "info string Failed to allocate 33554432MB for the transposition "
                         "table; keeping 16MB",
                         ""});

    // Each case gets its own process, so no setting or position carries over from one mistake to
    // the next.
    for (const MistakeCase& c : cases) {
        SCOPED_TRACE(c.input);
        EngineProcess engine;
        ASSERT_TRUE(engine.running());
        // The input already ends in a newline, so isready stands on its own line. Its readyok
        // shows that the engine still answers after the mistake and marks where to stop reading.
        engine.send(c.input + "isready");
        std::vector<std::string> lines = engine.read_until("readyok", 60000);
        ASSERT_FALSE(lines.empty()) << "no readyok";
        // The whole line has to match, but other lines may come before or after it, such as the
        // board printed by "d".
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.expected), lines.end())
            << "lines: " << testing::PrintToString(lines);
        engine.send("quit");
        // A mistake must not show in the exit status either: after "quit" the engine has to end
        // with 0.
        EXPECT_EQ(engine.finish(30000), 0);
        // Looked at once the process has ended, when nothing more can be added to standard error.
        if (!c.errText.empty()) {
            EXPECT_NE(engine.error_text().find(c.errText), std::string::npos);
        }
    }
}

// After the refusals the listing shows the empty log as the default and the engine
// still searches.
TEST_F(Mistakes, TheEngineStillWorksAfterwards) {
    EngineProcess engine;
    // Two refused settings come first, so the listing that "uci" asks for shows the state they
    // left behind.
    engine.send("setoption name Hash value 0\n"
                "setoption name Debug Log File value /nonexistent/x.log\nuci");
    std::vector<std::string> lines = engine.read_until("uciok", 60000);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "option name Debug Log File type string default <empty>"),
              lines.end());
    // "quit" would end the benchmark: it is sent only once the totals are out.
    engine.send("bench 8 1 1 current depth");
    // The totals go to standard error, so there is no line on standard output to wait for. The
    // text is polled every 10 ms until they appear, or until 60000 ms of sleeping have been
    // counted.
    for (int waited = 0;
         waited < 60000 && engine.error_text().find("Nodes searched") == std::string::npos;
         waited += 10)
        usleep(10000);
    engine.send("quit");
    EXPECT_EQ(engine.finish(60000), 0);
    // The loop also ends when its time runs out, so the text has to be checked again here.
    EXPECT_NE(engine.error_text().find("Nodes searched"), std::string::npos);
}

// These options need no scratch folder, hence no fixture.
TEST(CommandLine, HelpAndVersionAnswerWithoutStartingTheEngine) {
    struct {
        const char* word;
        const char* firstLineStart;
        const char* contains;
    } cases[] = {
        {"--version", "Corvane ", " by the Corvane developers"},
        {"--help", "Corvane ", "README.md"},
        {"-h", "Corvane ", "README.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EngineProcess engine({c.word});
        // Collects lines until no further one comes. No command is sent, "quit" included, so the
        // process has to finish on its own after its answer.
        std::vector<std::string> lines;
        while (auto line = engine.read_line(30000)) lines.push_back(*line);
        EXPECT_EQ(engine.finish(30000), 0);
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 can match only at the start of the line, which makes this a test
        // for a prefix.
        EXPECT_EQ(lines[0].rfind(c.firstLineStart, 0), 0u);
        // The lines are joined so that the wanted text may stand on any of them, and so that a
        // failure prints the full answer.
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        EXPECT_NE(all.find(c.contains), std::string::npos) << all;
        // The version answer must be a single line; for the help texts the number of lines is left
        // open.
        if (std::string(c.word) == "--version") {
            EXPECT_EQ(lines.size(), 1u) << all;
        }
    }
}

} // namespace

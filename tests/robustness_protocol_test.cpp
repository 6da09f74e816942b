// Hostile and careless controllers, against the built engine: every conversation must
// end as expected, without a hang, a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_process.h"

namespace {

// With position 0, rfind tries the start of the line alone, so a prefix further along the line
// does not count.
bool starts_with(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

long count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return starts_with(l, prefix); });
}

// The macro has to be a string literal, since the two parts are joined at compile time.
std::string shared_tables() { return CORVANE_SHARED_DIR "/syzygy"; }

// One conversation with an engine process of its own. Each expected prefix uses up one line, and
// other lines may stand between them; absent prefixes are looked for in the whole output.
struct Script {
    const char* what;
    // Sent in order; "@sleep N" pauses N ms, "@wait P" waits for a line starting with P.
    std::vector<std::string> input;
    // Line prefixes that must appear in this order, and prefixes that must not appear.
    std::vector<std::string> expected, absent = {};
    // What finish() must return. Scripts whose network cannot be loaded expect 1, because the
    // engine then ends by itself.
    int exitStatus = 0;
    // The child's address space in bytes, 0 for no limit.
    std::size_t addressLimit = 0;
};

// AddressSanitizer and ThreadSanitizer reserve far more address space than any limit
// that would test the engine, so the limited runs are left to the other builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AddressLimitsWork = false;
#else
// Guards both the scripts with an address limit and the whole start-up test.
constexpr bool AddressLimitsWork = true;
#endif

// Runs the script, closes the input and checks the whole conversation.
void check(const Script& s) {
    EngineProcess engine({}, s.addressLimit);
    // A failed ASSERT leaves check() only, so the test goes on with its next script.
    ASSERT_TRUE(engine.running()) << s.what;
    std::vector<std::string> lines;
    for (const std::string& in : s.input) {
        // The number starts after the seven characters of the directive: "@sleep 200" gives 200.
        // For "@wait " it is six, and a blank at the end of the awaited text is kept, so that
        // "info depth 8 " does not match "info depth 80".
        if (starts_with(in, "@sleep "))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(in.substr(7))));
        else if (starts_with(in, "@wait ")) {
            auto got = engine.read_until(in.substr(6), 60000);
            // An empty result means the line did not come within 60 seconds. EXPECT lets the rest
            // of the script run, so the engine is still brought to its end.
            EXPECT_FALSE(got.empty()) << s.what << ": no " << in.substr(6);
            // Lines read while waiting are kept, because the checks below cover the conversation
            // from its first line.
            lines.insert(lines.end(), got.begin(), got.end());
        } else
            engine.send(in);
    }
    // A script without quit ends here through the end of its input. The engine has 30 seconds to
    // finish, so a search that does not stop fails the status check.
    EXPECT_EQ(engine.finish(30000), s.exitStatus) << s.what;
    // Whatever came after the last wait is added behind the lines already read, which keeps the
    // order the engine wrote them in.
    for (auto& l : engine.pending_lines()) lines.push_back(l);

    // The search resumes one line after each match, so two "bestmove" entries need two separate
    // lines, and a line that came too early cannot fill a later entry.
    auto at = lines.begin();
    for (const std::string& prefix : s.expected) {
        at = std::find_if(at, lines.end(),
                          [&](const std::string& l) { return starts_with(l, prefix); });
        ASSERT_NE(at, lines.end()) << s.what << ": missing (in order) " << prefix;
        ++at;
    }
    for (const std::string& prefix : s.absent)
        EXPECT_EQ(count_prefix(lines, prefix), 0) << s.what << ": unexpected " << prefix;
    const std::string err = engine.error_text();
    // Looked for in the error text as well, since a sanitizer may report a problem and still let
    // the program end with the expected status.
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << s.what << "\n" << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << s.what << "\n" << err;
}

} // namespace

// Prepares the unusual files, collects the scripts, runs them one after another and then clears
// up. The files have to exist before the scripts are built, because their paths are part of the
// commands and of the expected messages.
TEST(ProtocolRobustness, ConversationsEndAsExpected) {
    // Without the shared tables the first script sets the path to <empty>, and its thread changes
    // and searches still run.
    const bool tables      = std::filesystem::exists(shared_tables() + "/KQvK.rtbw");
    // The process id keeps test runs that share a temporary directory from using each other's
    // files.
    const std::string fifo = testing::TempDir() + "corvane_fifo_" + std::to_string(getpid());
    // mkfifo fails if the path exists, so a leftover from an earlier process with the same id has
    // to go first.
    std::remove(fifo.c_str());
    // Nothing ever writes to this FIFO. An ordinary open for reading would wait for a writer
    // without end, so an engine that does not check the file type hangs and runs into the time
    // limits of check().
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Table files that are no regular files, and one whose mapping needs 2 GB of address
    // space (sparse: it costs no disk).
    namespace fs           = std::filesystem;
    const std::string odd  = testing::TempDir() + "corvane_odd_tables_" + std::to_string(getpid());
    const std::string huge = testing::TempDir() + "corvane_huge_table_" + std::to_string(getpid());
    // Both trees are cleared for the same reason: the mkfifo inside odd needs a free name, and
    // huge must hold just the one table.
    fs::remove_all(odd);
    fs::remove_all(huge);
    // Makes odd itself and, inside it, a directory with the name of a table file. It has to come
    // before the mkfifo, which needs the parent directory.
    fs::create_directories(odd + "/KRvK.rtbw");
    ASSERT_EQ(mkfifo((odd + "/KQvK.rtbw").c_str(), 0600), 0);
    fs::create_directories(huge);
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before resize_file changes its length.
    std::fstream(huge + "/KQvK.rtbw", std::ios::out | std::ios::binary) << "\x71\xE8\x23\x5D";
    // The cast comes before the shift because 2 << 30 does not fit a 32-bit int. The result is
    // 2147483664 bytes, twice the 1 GB limit of the script that uses the file.
    fs::resize_file(huge + "/KQvK.rtbw", (std::uintmax_t(2) << 30) + 16);
    const std::string notRegular = ": not a regular file";

    // Fields left off an entry mean nothing forbidden, status 0 and no limit. Perft counts can be
    // checked by hand. In the en-passant script the king on a4 is checked down the a-file and has
    // b3, b4 and b5, so 3 moves, and g5f6 must not be among them. With the king on d1, it has five
    // steps, and the rook on b1, pinned by the one on a1, can take it or go to c1: 7 moves, with
    // d1c1 an ordinary king step.
    std::vector<Script> scripts = {
        {"a Threads change without a new position, then a ranked root",
         {"setoption name SyzygyPath value " + (tables ? shared_tables() : std::string("<empty>")),
          "position fen 8/8/8/4k3/8/8/Q7/4K3 w - - 0 1", "setoption name Threads value 2",
          "go depth 5", "@wait bestmove", "setoption name Threads value 1", "go depth 5",
          "@wait bestmove"},
         {"bestmove", "bestmove"}},
        {"an en-passant square while in check from a rook",
         {"position fen r3k3/8/8/5pP1/K7/8/8/8 w - f6 0 1", "go perft 1", "@wait Nodes searched",
          "go depth 12", "@wait bestmove"},
         {"Nodes searched: 3", "bestmove"},
         {"g5f6"}},
        {"castling rights for a king off its home square",
         {"position fen 4k3/8/8/8/8/8/8/rR1K4 w Q - 0 1", "go perft 1", "@wait Nodes searched",
          "position fen 4k3/8/8/8/8/8/8/rR1K4 w Q - 0 1 moves d1c1", "go depth 10",
          "@wait bestmove"},
         {"d1c1: 1", "Nodes searched: 7", "bestmove"}},
        {"a network that fails at go while several threads exist",
         {"setoption name Threads value 4", "setoption name EvalFile value /nonexistent/x.nnue",
          "position startpos", "go infinite", "isready"},
         {"info string ERROR: The engine will be terminated now."},
         {"readyok", "bestmove"},
         1},
        {"quit during a search with several threads",
         {"setoption name Threads value 4", "go infinite", "@sleep 200", "quit"},
         {"bestmove"}},
        {"end of input while pondering with several threads",
         {"setoption name Threads value 3", "go ponder", "@sleep 200"},
         {"bestmove"}},
        {"a mate distance whose double overflows",
         {"go mate 1073741824", "@sleep 200", "stop"},
         {"bestmove"}},
        {"a node budget fed a huge increment",
         {"setoption name nodestime value 10000",
          "go wtime 1000 btime 1000 winc 9223372036854775807 binc 9223372036854775807",
          "@sleep 300", "stop", "@wait bestmove",
          "go wtime 1000 btime 1000 winc 9223372036854775807 binc 9223372036854775807",
          "@sleep 300", "stop", "@wait bestmove"},
         {"bestmove", "bestmove"}},
        {"infinite with a movetime",
         {"go infinite movetime 300", "@sleep 1000", "isready", "stop"},
         {"readyok", "bestmove"}},
        {"infinite with a node limit",
         {"go infinite nodes 1000", "@sleep 1000", "isready", "stop"},
         {"readyok", "bestmove"}},
        {"infinite with a clock",
         {"go infinite wtime 100 btime 100", "@sleep 1000", "isready", "stop"},
         {"readyok", "bestmove"}},
        // Depth 3 finds the mate in two, which used to end the search.
        {"infinite with a mate limit",
         {"position fen 2r3k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", "go infinite mate 2",
          "@wait info depth 3 ", "isready", "stop"},
         {"readyok", "bestmove e2e8"}},
        {"a deep perft stopped",
         {"go perft 9", "@sleep 300", "stop", "@wait info string perft", "isready"},
         {"info string perft stopped", "readyok"},
         {"Nodes searched"}},
        {"a deep perft ended by a new search",
         {"go perft 9", "@sleep 300", "go depth 1"},
         {"info string perft stopped", "bestmove"},
         {"Nodes searched"}},
        {"EvalFile naming a FIFO",
         {"setoption name EvalFile value " + fifo, "isready"},
         {"readyok"}},
        {"searchmoves without a legal move",
         {"go depth 5 searchmoves e2e5 zz"},
         {"info string searchmoves names no legal move", "bestmove (none)"}},
        // It used to stop the search at once; a long clock must give it time.
        {"a negative movestogo",
         {"go wtime 100000 btime 100000 movestogo -5", "@sleep 300", "isready", "stop"},
         {"readyok", "bestmove"}},
        {"go perft without a usable depth",
         {"go perft", "go perft 0", "go perft abc", "go perft -3", "isready"},
         {"info string Refused go: perft needs a number",
          "info string Refused go: perft 0 is not from 1 to 245",
          "info string Refused go: perft abc is not a number",
          "info string Refused go: perft -3 is not from 1 to 245", "readyok"},
         {"bestmove", "info depth"}},
        // Deeper than the stack allows; it used to crash.
        {"a perft deeper than the maximum",
         {"go perft 1500", "bench 16 1 1500 current perft", "go perft 245", "@sleep 100", "stop",
          "@wait info string perft", "isready"},
         {"info string Refused go: perft 1500 is not from 1 to 245",
          "info string Bench limit 1500 is not from 1 to 245 for perft",
          "info string perft stopped", "readyok"},
         {"bestmove", "Nodes searched"}},
        // Each used to become a search without a limit, or with the wrong one.
        {"go values that do not parse or ask for nothing",
         {"go depth abc", "go nodes -1", "go wtime 100 btime x depth 3", "go mate 0", "go depth",
          "isready"},
         {"info string Refused go: depth abc is not a number", "bestmove (none)",
          "info string Refused go: nodes -1 is not from 1 to", "bestmove (none)",
          "info string Refused go: btime x is not a number", "bestmove (none)",
          "info string Refused go: mate 0 is not from 1 to 123", "bestmove (none)",
          "info string Refused go: depth needs a number", "bestmove (none)", "readyok"},
         {"info depth"}},
        // The protocol allows the move of ponder and infinite only after stop or ponderhit.
        {"a refused go ponder or go infinite answers at stop or ponderhit",
         {"go ponder depth x", "isready", "@wait readyok", "ponderhit", "go infinite nodes -5",
          "isready", "@wait readyok", "stop", "isready"},
         {"info string Refused go: depth x", "readyok", "bestmove (none)",
          "info string Refused go: nodes -5", "readyok", "bestmove (none)", "readyok"},
         {"info depth"}},
        {"values past their range are clamped and searched",
         {"go wtime 99999999999999999999 btime 100 depth 3", "@wait bestmove",
          "go depth 99999999999", "@wait info depth 2 ", "stop"},
         {"info string go wtime 99999999999999999999 is out of range; using 9223372036854775807",
          "info depth 3 ", "bestmove",
          "info string go depth 99999999999 is out of range; using 245", "bestmove"},
         {"bestmove (none)"}},
        // Each used to answer at once with a move never searched.
        {"no time left still searches one real iteration",
         {"go movetime -1", "@wait bestmove", "go wtime 1 btime 1 movestogo 1", "@wait bestmove",
          "go wtime 0 btime 0 winc 100 binc 100", "@wait bestmove",
          "setoption name Move Overhead value 5000", "go wtime 2000 btime 2000", "@wait bestmove",
          "position fen 7k/8/8/8/8/8/8/K7 w - - 0 1", "go nodes 1", "@wait bestmove"},
         {"info depth 1 seldepth", "bestmove", "info depth 1 seldepth", "bestmove",
          "info depth 1 seldepth", "bestmove", "info depth 1 seldepth", "bestmove",
          "info depth 1 seldepth", "bestmove"},
         {"bestmove (none)", "info depth 0"}},
        {"stop and isready while the benchmark searches",
         {"bench 16 1 40", "@wait info depth 8 ", "isready", "@wait readyok", "stop",
          "@wait info string Bench stopped", "isready"},
         {"readyok", "bestmove", "info string Bench stopped at position 1 of 47; no totals",
          "readyok"}},
        // Most likely read in one piece with the bench line, before any search starts.
        {"stop right behind bench",
         {"bench 16 1 40", "stop", "isready"},
         {"info string Bench stopped", "readyok"}},
        {"quit while the benchmark searches",
         {"bench 16 1 40", "@wait info depth 8 ", "quit", "position fen 7k/8/8/8/8/8/8/K7 w", "d"},
         {"bestmove", "info string Bench stopped at position 1 of 47; no totals"},
         {"Fen: 7k"}},
        // Input closed while the benchmark searches, with a line kept for after it.
        {"end of input while the benchmark searches",
         {"bench 16 1 40", "@wait info depth 8 ", "d"},
         {"bestmove", "info string Bench stopped at position 1 of 47; no totals"},
         {" +---+"}},
        {"CR and CRLF line ends",
         {"isready\risready\r\nposition startpos moves e2e4\rd"},
         {"readyok", "readyok", "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"}},
        {"SyzygyPath with a FIFO and a directory for tables",
         {"setoption name SyzygyPath value " + odd, "position fen 8/8/3k4/8/8/4K3/8/7Q w - - 0 1",
          "go depth 3", "@wait bestmove"},
         {"info string Tablebase file " + odd + "/KRvK.rtbw is not a regular file; it is skipped",
          "info string Tablebase file " + odd + "/KQvK.rtbw is not a regular file; it is skipped",
          "info string Found 0 tablebases", "bestmove"}},
        {"Debug Log File naming a FIFO or a directory",
         {"setoption name Debug Log File value " + fifo,
          "setoption name Debug Log File value " + odd, "isready"},
         {"info string Unable to open debug log file " + fifo + notRegular,
          "info string Unable to open debug log file " + odd + notRegular, "readyok"}},
        {"bench positions from devices, a directory or a FIFO",
         {"bench 16 1 1 /dev/zero", "bench 16 1 1 /dev/urandom", "bench 16 1 1 " + odd,
          "bench 16 1 1 " + fifo, "isready"},
         {"info string Unable to open file /dev/zero" + notRegular,
          "info string Unable to open file /dev/urandom" + notRegular,
          "info string Unable to open file " + odd + notRegular,
          "info string Unable to open file " + fifo + notRegular, "readyok"},
         {"bestmove"}},
        {"EvalFile named like the loader's old marker for nothing loaded",
         {"setoption name EvalFile value None", "go depth 1"},
         {"info string ERROR: The option is set to true, but the network file None was not "
          "loaded successfully."},
         {"info string NNUE evaluation using", "bestmove"},
         1},
    };
    if (AddressLimitsWork) {
        // 512 MB has to be enough for two threads but not for 100. Each failed change must leave
        // the earlier two in place, which is why both messages say "keeping 2" and the search
        // after them still gives a move.
        scripts.push_back(
            {"more threads than the address space holds",
             {"setoption name Threads value 2", "setoption name Threads value 100",
              "setoption name Threads value 512", "go depth 3", "@wait bestmove"},
             {"info string Failed to create 100 search threads; keeping 2",
              "info string Failed to create 512 search threads; keeping 2", "bestmove"},
             {},
             0,
             std::size_t(512) << 20});
        // Under 1 GB the engine itself can run, but a file of over 2 GB cannot be mapped. The
        // table is first counted as found, the mapping error has to follow, and the search must
        // still end with a move.
        scripts.push_back(
            {"a tablebase file the address space cannot map",
             {"setoption name SyzygyPath value " + huge,
              "position fen 8/8/3k4/8/8/4K3/8/7Q w - - 0 1", "go depth 3", "@wait bestmove"},
             {"info string Found 1 tablebases",
              "info string Tablebase file " + huge +
                  "/KQvK.rtbw could not be mapped into memory (system error ",
              "bestmove"},
             {},
             0,
             std::size_t(1) << 30});
    }
    // Run one at a time, each with a new engine. A script that fails does not end the loop, so the
    // removal below is still reached, and the files stay in place until the last script is done.
    for (const Script& s : scripts) check(s);
    std::remove(fifo.c_str());
    fs::remove_all(odd);
    fs::remove_all(huge);
}

// Start-up under address limits from barely enough to load the program up to enough to
// play: each run either plays or ends with one line and status 1, never by a signal
// (an uncaught bad_alloc used to abort it).
TEST(ProtocolRobustness, StartUpShortOfMemoryEndsWithOneLine) {
    if (!AddressLimitsWork) GTEST_SKIP() << "the sanitizers need more address space";
    // Every size gets a new engine, and the shift by 20 turns megabytes into bytes: 32 becomes
    // 33554432. Which sizes are enough to play is left open, as either outcome is accepted.
    for (std::size_t megabytes : {32, 40, 48, 64, 80, 128, 256}) {
        SCOPED_TRACE(megabytes);
        EngineProcess engine({}, megabytes << 20);
        engine.send("isready");
        engine.send("go depth 1");
        // finish() comes before the lines are collected, so they include everything written up to
        // the end of the process.
        const int status                     = engine.finish(30000);
        const std::vector<std::string> lines = engine.pending_lines();
        EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << engine.error_text();
        // The last line has to be the explanation. The ASSERT before it is needed because back()
        // on an empty vector is undefined.
        if (status == 1) {
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(starts_with(lines.back(), "info string ")) << lines.back();
        }
        // Status 0 has to mean that the engine really played: the one go must have its one answer,
        // although the input was closed right behind it.
        if (status == 0) {
            EXPECT_EQ(count_prefix(lines, "bestmove"), 1);
        }
    }
}

// Every command that needs the search ended meets every kind of search that would never
// end by itself: the command stops it (one bestmove per go), then takes effect, and the
// loop still answers at once.
TEST(ProtocolRobustness, CommandsThatNeedTheSearchEndedStopItFirst) {
    // One engine serves all 40 pairs of five searches and eight commands. Settings carry over from
    // pair to pair, and a search left running or a surplus bestmove would upset the counts of a
    // later pair.
    EngineProcess engine;
    ASSERT_TRUE(engine.running());
    // The lines of one entry are sent in order. Pondering needs its ponderhit to become a normal
    // search, which here has no clock to end it.
    const std::vector<std::vector<std::string>> searches = {
        {"go"},
        {"go depth 40"},
        {"go movetime 9223372036854775807"},
        {"go ponder", "ponderhit"},
        {"go infinite"},
    };
    // The first command is itself a search and so adds a bestmove of its own; the others only
    // change settings or state.
    const char* commands[] = {
        "go depth 1",
        "ucinewgame",
        "setoption name Threads value 2",
        "setoption name Hash value 2",
        "setoption name Clear Hash",
        "setoption name SyzygyPath value <empty>",
        "setoption name Use NNUE value true",
        "setoption name EvalFile value nn-62ef826d1a6d.nnue",
    };
    for (const auto& search : searches)
        for (const char* command : commands) {
            const std::string what = search.front() + " then " + command;
            // Sent before each search so that all pairs start from the same position.
            engine.send("position startpos");
            for (const std::string& line : search) engine.send(line);
            engine.send(command);
            engine.send("isready");
            // isready goes out last, so its answer shows that the loop has got past the command.
            // No stop is sent, so the command itself has to end the search.
            auto lines = engine.read_until("readyok", 20000);
            ASSERT_FALSE(lines.empty()) << what << ": the loop is stuck";
            // Two for "go depth 1", its own answer and that of the search it replaced; one for
            // every other command.
            const long expected = starts_with(command, "go") ? 2 : 1;
            // The new search may still be running when readyok arrives, so its bestmove can come
            // later. One more read covers it, and the count below then decides.
            if (count_prefix(lines, "bestmove") < expected) {
                auto rest = engine.read_until("bestmove", 20000);
                lines.insert(lines.end(), rest.begin(), rest.end());
            }
            EXPECT_EQ(count_prefix(lines, "bestmove"), expected) << what;
            // Counts the information lines that are not of the three permitted kinds. No line can
            // start with two of these prefixes, so none is subtracted twice: one NNUE line and one
            // Found line give 2 - 1 - 0 - 1 = 0, while a refusal would leave 1.
            EXPECT_EQ(count_prefix(lines, "info string") - count_prefix(lines, "info string NNUE") -
                          count_prefix(lines, "info string classical") -
                          count_prefix(lines, "info string Found"),
                      0)
                << what;
        }
    // After all the pairs the engine must still obey quit and end with status 0 within ten
    // seconds.
    engine.send("quit");
    EXPECT_EQ(engine.finish(10000), 0);
}

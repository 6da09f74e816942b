/*
 * Sends single command lines to the UCI layer and compares all that reaches standard output with
 * the expected text, character for character. Both tests call init_options first and then go
 * through one helper, which captures the output of a call and can also pass back its result. One
 * test covers the long reply to "uci"; the other walks a table of lines, their output and whether
 * the command loop should go on.
 */
#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "uci/engine_info.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace Corvane {
namespace {

// Written from the option table, not from the engine's output.
const char* const UciReplyAfterName = R"(id author the Corvane developers

option name Debug Log File type string default <empty>
option name Contempt type spin default 24 min -100 max 100
option name Analysis Contempt type combo default Both var Off var White var Black var Both
option name Threads type spin default 1 min 1 max 512
option name Hash type spin default 16 min 1 max 33554432
option name Clear Hash type button
option name Ponder type check default false
option name MultiPV type spin default 1 min 1 max 500
option name Skill Level type spin default 20 min 0 max 20
option name Move Overhead type spin default 10 min 0 max 5000
option name Slow Mover type spin default 100 min 10 max 1000
option name nodestime type spin default 0 min 0 max 10000
option name UCI_Chess960 type check default false
option name UCI_AnalyseMode type check default false
option name UCI_LimitStrength type check default false
option name UCI_Elo type spin default 1350 min 1350 max 2850
option name UCI_ShowWDL type check default false
option name SyzygyPath type string default <empty>
option name SyzygyProbeDepth type spin default 1 min 1 max 100
option name Syzygy50MoveRule type check default true
option name SyzygyProbeLimit type spin default 7 min 0 max 7
option name Use NNUE type check default true
option name EvalFile type string default nn-62ef826d1a6d.nnue
uciok
)";

// The capture is set up before the command runs, so the returned text holds this line's output.
// keepGoing may be null when the caller wants only the text.
std::string run(const std::string& line, bool* keepGoing = nullptr) {
    Testing::CaptureStdout out;
    bool more = UCI::execute(line);
    if (keepGoing) *keepGoing = more;
    return out.text();
}

TEST(Uci, ReplyListsEveryOptionInCreationOrder) {
    init_options();
    // Values set since start-up do not change the listed defaults.
    ASSERT_TRUE(option("Hash").assign("64"));
    std::string reply        = run("uci");
    std::size_t firstLineEnd = reply.find('\n');
    // Must stop the test here: npos + 1 wraps to 0, and the comparison below would then run on the
    // whole reply.
    ASSERT_NE(firstLineEnd, std::string::npos);
    const std::string name = reply.substr(0, firstLineEnd);
    // The identification's own form is checked in engine_info_test.cpp.
    EXPECT_EQ(name, "id name " + engine_id(true).substr(0, engine_id(true).find('\n')));
    EXPECT_EQ(reply.substr(firstLineEnd + 1), UciReplyAfterName);
}

TEST(Uci, AnswersCommandsAndIgnoresCommentsAndEmptyLines) {
    init_options();
    // Extra words after a known command are ignored, case matters, and an unknown line is echoed
    // with its spaces untouched.
    struct {
        const char* line;
        const char* output;
        bool keepGoing;
    } cases[] = {
        {"isready", "readyok\n", true},
        {"isready now", "readyok\n", true},
        {"", "", true},
        {"   \t ", "", true},
        {"# a comment", "", true},
        {"#isready", "", true},
        {"foo bar", "info string Unknown command: foo bar\n", true},
        {"  foo   bar ", "info string Unknown command:   foo   bar \n", true},
        {"Isready", "info string Unknown command: Isready\n", true},
        {"stop", "", true},
        {"ponderhit", "", true},
        {"quit", "", false},
        {"quit now", "", false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a result that was never written cannot
        // pass: for "quit" it starts true and has to come back false.
        bool keepGoing = !c.keepGoing;
        EXPECT_EQ(run(c.line, &keepGoing), c.output) << '"' << c.line << '"';
        EXPECT_EQ(keepGoing, c.keepGoing) << '"' << c.line << '"';
    }
}

} // namespace
} // namespace Corvane

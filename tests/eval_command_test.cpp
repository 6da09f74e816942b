/*
 * Checks what the eval command prints by capturing standard output, either while calling it
 * directly on a Position or while feeding it through the command interpreter. Options and the
 * choice of the classical evaluation are global state, so each test sets them up before it prints
 * anything.
 */
#include <gtest/gtest.h>

#include "classical_evaluation.h"

#include <string>

#include "capture_stdout.h"
#include "eval/evaluate.h"
#include "eval_test_support.h"
#include "uci/eval_command.h"
#include "uci/options.h"
#include "uci/uci.h"

using namespace Corvane;
using Corvane::EvalTest::TestPosition;

namespace {

std::string eval_output(const Position& pos) {
    Testing::CaptureStdout out;
    UCI::eval_command(pos);
    return out.text();
}

} // namespace

TEST(EvalCommand, ReportsTheEvaluationInUseThenTheBreakdown) {
    init_options();
    Testing::use_classical_evaluation();
    TestPosition t(Position::StartFen);
    auto td = EvalTest::fresh_thread_data();
    // The breakdown is computed here with fresh thread data and compared in full, so the command
    // may add just the header, a blank line and a closing newline.
    EXPECT_EQ(eval_output(t.pos), "info string classical evaluation enabled\n\n" +
                                      Eval::trace_evaluation(t.pos, *td, 0) + "\n");
}

TEST(EvalCommand, TakesChess960ModeFromTheOption) {
    // Corner bishops behind their own pawns count against their side only in Chess960.
    init_options();
    Testing::use_classical_evaluation();
    TestPosition t("bnrqkrnb/pppppppp/8/8/8/1N6/PPPPPPPP/B1RQKRNB w - - 0 1");
    std::string standard = eval_output(t.pos);
    ASSERT_TRUE(option("UCI_Chess960").assign("true"));
    std::string chess960 = eval_output(t.pos);
    // Reset before the last comparison, which needs standard mode again; the option outlives this
    // test.
    ASSERT_TRUE(option("UCI_Chess960").assign("false"));
    EXPECT_NE(standard, chess960);
    EXPECT_EQ(standard, eval_output(t.pos));
}

TEST(EvalCommand, RunsOnTheLoopsPosition) {
    init_options();
    Testing::use_classical_evaluation();
    EvalTest::init_eval_once();
    Testing::CaptureStdout out;
    // The rook on h1 checks the king on e1, which gives the fixed text without a score.
    UCI::execute("position fen 4k3/8/8/8/8/8/8/R3K2r w - - 0 1");
    UCI::execute("eval");
    EXPECT_EQ(out.text(),
              "info string classical evaluation enabled\n\nFinal evaluation: none (in check)\n");
}

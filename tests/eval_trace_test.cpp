/*
 * Pins the text of the evaluation trace for a balanced start, a sharp middlegame, a won ending and
 * a check. trace_of sets up the position and hands it to trace_evaluation with new thread data;
 * the tests compare the returned string in full or search it for whole lines. A changed weight or
 * column width therefore needs new expected text.
 */
#include <gtest/gtest.h>

#include <string>

#include "eval/evaluate.h"
#include "eval_test_support.h"

using namespace Corvane;
using namespace Corvane::Eval;
using Corvane::EvalTest::TestPosition;

namespace {

std::string trace_of(const std::string& fen) {
    TestPosition t(fen);
    // Empty caches for each trace, so the text cannot depend on which test ran before.
    auto td = EvalTest::fresh_thread_data();
    return trace_evaluation(t.pos, *td, 0);
}

} // namespace

TEST(EvaluationTrace, StartPosition) {
    // Every row balances; the only value left is the side-to-move bonus of 28.
    const std::string expected = "     Term    |    White    |    Black    |    Total   \n"
                                 "             |   MG    EG  |   MG    EG  |   MG    EG \n"
                                 " ------------+-------------+-------------+------------\n"
                                 "    Material |  ----  ---- |  ----  ---- |  0.00  0.00\n"
                                 "   Imbalance |  ----  ---- |  ----  ---- |  0.00  0.00\n"
                                 "       Pawns |  0.38 -0.08 |  0.38 -0.08 |  0.00  0.00\n"
                                 "     Knights | -0.02 -0.19 | -0.02 -0.19 |  0.00  0.00\n"
                                 "     Bishops |  0.01 -0.41 |  0.01 -0.41 |  0.00  0.00\n"
                                 "       Rooks | -0.26 -0.06 | -0.26 -0.06 |  0.00  0.00\n"
                                 "      Queens |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"
                                 "    Mobility | -0.88 -1.15 | -0.88 -1.15 |  0.00  0.00\n"
                                 " King safety |  0.91 -0.10 |  0.91 -0.10 |  0.00  0.00\n"
                                 "     Threats |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"
                                 "      Passed |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"
                                 "       Space |  0.40  0.00 |  0.40  0.00 |  0.00  0.00\n"
                                 "    Winnable |  ----  ---- |  ----  ---- |  0.00  0.00\n"
                                 " ------------+-------------+-------------+------------\n"
                                 "       Total |  ----  ---- |  ----  ---- |  0.00  0.00\n"
                                 "\n"
                                 "Classical evaluation: 0.13 (white side)\n"
                                 "\n"
                                 "Final evaluation:     0.13 (white side)\n";
    // Each side's cells are from its own view and the Total column is White minus Black, so equal
    // columns cancel. Spaces and line ends count in the comparison too.
    EXPECT_EQ(trace_of(Position::StartFen), expected);
}

TEST(EvaluationTrace, MiddlegamePosition) {
    // Cells are rounded one by one, so the columns need not subtract exactly: Pawns show 0.50 and
    // 0.44 but a total of 0.07. Material is 0.41 although both sides have the same men, so that
    // row holds more than piece counts. The rows add up to 0.28 and -0.75.
    const std::string expected = "     Term    |    White    |    Black    |    Total   \n"
                                 "             |   MG    EG  |   MG    EG  |   MG    EG \n"
                                 " ------------+-------------+-------------+------------\n"
                                 "    Material |  ----  ---- |  ----  ---- |  0.41  0.07\n"
                                 "   Imbalance |  ----  ---- |  ----  ---- |  0.00  0.00\n"
                                 "       Pawns |  0.50  0.05 |  0.44 -0.01 |  0.07  0.06\n"
                                 "     Knights | -0.14 -0.25 | -0.19 -0.22 |  0.05 -0.03\n"
                                 "     Bishops | -0.54 -1.34 | -0.24 -1.24 | -0.30 -0.11\n"
                                 "       Rooks | -0.31 -0.09 | -0.10 -0.05 | -0.22 -0.04\n"
                                 "      Queens |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"
                                 "    Mobility |  0.87  1.25 |  0.74  1.37 |  0.13 -0.12\n"
                                 " King safety |  0.18 -0.10 | -0.41 -0.21 |  0.59  0.11\n"
                                 "     Threats |  0.97  0.71 |  1.80  1.21 | -0.83 -0.50\n"
                                 "      Passed |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"
                                 "       Space |  0.85  0.00 |  0.46  0.00 |  0.38  0.00\n"
                                 "    Winnable |  ----  ---- |  ----  ---- |  0.00 -0.19\n"
                                 " ------------+-------------+-------------+------------\n"
                                 "       Total |  ----  ---- |  ----  ---- |  0.28 -0.75\n"
                                 "\n"
                                 "Classical evaluation: 0.37 (white side)\n"
                                 "\n"
                                 "Final evaluation:     0.37 (white side)\n";
    // Taking the 0.13 side-to-move bonus off 0.37 leaves 0.24, between the totals of 0.28 and
    // -0.75 and close to the middlegame one, as fits a full board.
    EXPECT_EQ(trace_of("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10"),
              expected);
}

TEST(EvaluationTrace, ValuesAreFromWhitesSideAndDamped) {
    // A rook up for Black with Black to move, the fifty-move counter at 50.
    std::string text = trace_of("r3k3/8/8/8/8/8/8/4K3 b - - 50 80");
    // Black is ahead and to move, so the minus sign shows the switch from the mover's view to
    // White's. The newlines tie the match to a whole line.
    EXPECT_NE(text.find("\nClassical evaluation: -54.50 (white side)\n"), std::string::npos)
        << text;
    // Only this line is damped: with the counter at 50 it is half of the one above, -54.50 / 2 =
    // -27.25.
    EXPECT_NE(text.find("\nFinal evaluation:     -27.25 (white side)\n"), std::string::npos)
        << text;
}

TEST(EvaluationTrace, InCheck) {
    // The rook on h1 checks the king through the empty f1 and g1. The answer is this one phrase,
    // with no table and no line end.
    EXPECT_EQ(trace_of("4k3/8/8/8/8/8/8/R3K2r w - - 0 1"), "Final evaluation: none (in check)");
}

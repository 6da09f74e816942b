#include <gtest/gtest.h>

#include "eval/classical.h"
#include "eval_test_support.h"

using namespace Corvane;
using namespace Corvane::Eval;
using Corvane::EvalTest::TestPosition;

namespace {

EvalTrace traced(const char* fen, Value* value = nullptr, bool chess960 = false) {
    TestPosition t(fen, chess960);
    auto td = EvalTest::fresh_thread_data();
    EvalTrace trace{};
    Value v = evaluate_classical_traced(t.pos, *td, trace);
    EXPECT_EQ(v, evaluate_classical(t.pos, *td)) << fen;
    if (value) *value = v;
    return trace;
}

} // namespace

TEST(ClassicalEvaluation, TrappedRook) {
    struct Case {
        const char* name;
        const char* fen;
        Score rooks;
        bool chess960 = false; // the only mode with rights for a king on g1
    } cases[] = {
        // h1 rook: trapped (55, 13), doubled without castling rights; a1 rook: open file.
        {"king g1, queen-side right kept", "r3k2r/8/8/8/8/8/6PP/R5KR w Q - 0 1",
         pack_score(47 - 55, 26 - 13), true},
        {"king g1, no rights", "r3k2r/8/8/8/8/8/6PP/R5KR w - - 0 1", pack_score(47 - 110, 26 - 26)},
        {"king f1, no rights", "r3k2r/8/8/8/8/8/6PP/R4K1R w - - 0 1",
         pack_score(47 - 110, 26 - 26)},
        {"queen side, king b1", "r3k2r/8/8/8/8/8/PP6/RK5R w - - 0 1",
         pack_score(47 - 110, 26 - 26)},
        // The king on d1 does not shut in a rook on h1.
        {"king d1", "r3k2r/8/8/8/8/8/6PP/R2K3R w - - 0 1", pack_score(47, 26)},
    };
    for (const auto& c : cases) {
        EvalTrace trace = traced(c.fen, nullptr, c.chess960);
        EXPECT_EQ(trace.scores[Rook][White], c.rooks)
            << c.name << ": " << score_mg(trace.scores[Rook][White]) << ","
            << score_eg(trace.scores[Rook][White]);
    }
}

TEST(ClassicalEvaluation, GeneralScaleFactors) {
    struct Case {
        const char* name;
        const char* fen;
        int scaleFactor;
    } cases[] = {
        // Rook ending, pawns on one flank, the defending king away from its pawns:
        // min(64, 36 + 7 * 3) - 8.
        {"rook ending, king away", "1k4r1/5pp1/8/8/8/8/5PPP/R5K1 w - - 0 1", 49},
        {"rook ending, king by its pawns", "6k1/r4pp1/8/8/8/8/5PPP/R5K1 w - - 0 1", 32},
        // Opposite bishops only: 18 + 4 * (passed a- and b-pawns), pawns on both flanks.
        {"opposite bishops, both flanks", "2b1k3/7p/8/8/8/8/PP5P/2B1K3 w - - 0 1", 26},
        {"opposite bishops, one flank", "2b1k3/8/8/8/8/8/PP6/2B1K3 w - - 0 1", 18 + 8 - 4},
        // One queen: 37 + 3 * the minor pieces of the side without it.
        {"single queen", "2b1k3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - - 0 1", 40},
    };
    for (const auto& c : cases) EXPECT_EQ(traced(c.fen).scaleFactor, c.scaleFactor) << c.name;
}

TEST(ClassicalEvaluation, LazyExitLeavesDetailTermsEmpty) {
    EvalTrace trace = traced("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (int term : {int(Knight), int(Bishop), int(Rook), int(Queen), int(King), int(MobilityTerm),
                     int(ThreatTerm), int(PassedTerm), int(SpaceTerm)})
        for (Color c : {White, Black}) EXPECT_EQ(trace.scores[term][c], 0) << term;
    EXPECT_NE(trace.scores[MaterialTerm][White], 0);
    EXPECT_NE(trace.scores[Pawn][White], 0);
    EXPECT_NE(trace.scores[TotalTerm][White], 0);
}

TEST(ClassicalEvaluation, SpaceNeedsMaterial) {
    EvalTrace full = traced(Position::StartFen);
    EXPECT_NE(full.scores[SpaceTerm][White], 0);
    // Without queens and rooks the non-pawn material is below the space threshold.
    EvalTrace light = traced("1nb1kbn1/pppppppp/8/8/8/8/PPPPPPPP/1NB1KBN1 w - - 0 1");
    EXPECT_EQ(light.scores[SpaceTerm][White], 0);
    EXPECT_EQ(light.scores[SpaceTerm][Black], 0);
}

TEST(ClassicalEvaluation, StartPositionIsTheTempoBonus) {
    Value v;
    EvalTrace trace = traced(Position::StartFen, &v);
    EXPECT_EQ(v, 28);
    EXPECT_EQ(trace.scores[TotalTerm][White], 0);
}

TEST(ClassicalEvaluation, HandComputedTerms) {
    // A passed e-pawn with a rook each; every value below was worked out by hand.
    EvalTrace t = traced("r3k3/8/4P3/8/8/8/8/R3K3 w - - 0 1");
    struct Case {
        const char* name;
        int term;
        Color c;
        Score expected;
    } cases[] = {
        // (170, 174) for the sixth rank, king proximity (0, -72 - 60), minus 3 * (11, 8).
        {"passed", PassedTerm, White, pack_score(137, 18)},
        // Rook on the undefended rook: (0, 39) + hanging (69, 36) + 8 restricted squares.
        {"white threats", ThreatTerm, White, pack_score(125, 131)},
        // The same, but only 6 restricted squares: the pawn guards d7 and f7.
        {"black threats", ThreatTerm, Black, pack_score(111, 117)},
        // Shelter (-64, -76) and a danger of 271: 1087 for Rxa1+, -873 without a queen.
        {"white king", King, White, pack_score(-81, -92)},
        {"white rooks", Rook, White, pack_score(47, 26)},
        {"white mobility", MobilityTerm, White, pack_score(41, 153)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.scores[c.term][c.c], c.expected)
            << c.name << ": " << score_mg(t.scores[c.term][c.c]) << ","
            << score_eg(t.scores[c.term][c.c]);
    // Rook ending, one flank, no defender pawns: min(64, 36 + 7) - 8.
    EXPECT_EQ(t.scaleFactor, 35);
}

/*
 * Pins down the endgame knowledge at three levels: the edge_pull helper alone, exact values
 * through evaluate_classical, and scale factors through the material table. The material of a
 * position selects the evaluator or scaling rule, so one piece more or less in a FEN would test
 * something else. Values are seen from the side to move, while a scale factor belongs to the side
 * named as strong.
 */
#include <gtest/gtest.h>

#include "eval/classical.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval_test_support.h"

using namespace Corvane;
using namespace Corvane::Eval;
using Corvane::EvalTest::TestPosition;

// Corners give 90. The pull drops by 31 when either file or rank reaches the centre, to 59 on d1,
// and by 31 again when both do, to 28 on d4.
TEST(Endgames, EdgePull) {
    struct Case {
        Square s;
        int pull;
    } cases[] = {{SqA1, 90}, {SqH1, 90}, {SqA8, 90}, {SqH8, 90}, {SqD1, 59}, {SqE1, 59},
                 {SqD8, 59}, {SqE8, 59}, {SqD4, 28}, {SqE4, 28}, {SqD5, 28}, {SqE5, 28}};
    for (const Case& c : cases) EXPECT_EQ(edge_pull(c.s), c.pull) << c.s;
}

// Swapping the side to move in KRK only flips the sign. In KBNK the bare king stands on h8, a dark
// corner: the dark bishop can control it and earns 16460, the light one only 13520. In the queen
// stalemate Black has no move, so the usual win score must give way to 0.
TEST(Endgames, SpecialisedValues) {
    struct Case {
        const char* name;
        const char* fen;
        Value value;
    } cases[] = {
        // 1276 + edge_pull(e8) 59 + closeness 0, plus the known-win bonus for a rook.
        {"KRK black to move", "4k3/8/8/8/8/8/8/R3K3 b - - 0 1", -11335},
        {"KRK white to move", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 11335},
        {"KQK stalemate", "k7/8/1Q6/8/8/8/8/7K b - - 0 1", 0},
        {"KNNK", "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", 0},
        {"KNNK black to move", "4k3/8/8/8/8/8/8/1N2KN2 b - - 0 1", 0},
        {"KPK opposition", "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 10212},
        {"KPK opposition, defender to move", "4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -10212},
        {"KPK black pawn", "8/8/8/8/4p3/4k3/8/4K3 b - - 0 1", 10212},
        {"KPK king behind pawn", "8/4k3/8/4P3/4K3/8/8/8 w - - 0 1", 0},
        {"KPK rook pawn corner", "k7/8/1K6/P7/8/8/8/8 w - - 0 1", 0},
        {"KQKR", "4k3/8/8/8/8/8/r7/3QK3 w - - 0 1", 1361},
        // Rook king in front of the pawn: 1380 - distance(e2, e5).
        {"KRKP king ahead", "7k/8/8/4p3/8/8/4K3/R7 w - - 0 1", 1377},
        // The race: 200 - 8 * (distance(a1, d2) - distance(d4, d2) - distance(d3, d1)).
        {"KRKP race", "8/8/8/8/3k4/3p4/8/K6R w - - 0 1", 208},
        // A defended rook pawn on the seventh: only the closeness bonus, 140 - 20 * 6.
        {"KQKP rook pawn", "7K/8/8/8/8/8/pk6/7Q w - - 0 1", 20},
        {"KQKP centre pawn", "7K/8/8/8/8/8/3pk3/7Q w - - 0 1", 2474 + 20},
        // 208 + 2 * edge_pull(e8) - 10 * 5.
        {"KNNKP", "4k3/8/8/8/8/4p3/8/1N2KN2 w - - 0 1", 276},
        // edge_pull(e8) + distance_bonus(e8, a2).
        {"KRKN", "4k3/8/8/8/8/8/n7/R3K3 w - - 0 1", 159},
        {"KRKB", "4k3/8/8/8/8/8/b7/R3K3 w - - 0 1", 59},
        {"KBNK light bishop", "7k/8/8/8/8/8/8/4KBN1 w - - 0 1", 13520},
        {"KBNK dark bishop", "7k/8/8/8/8/8/8/2B1K1N1 w - - 0 1", 16460},
    };
    auto td = EvalTest::fresh_thread_data();
    for (const auto& c : cases) {
        TestPosition t(c.fen);
        EXPECT_EQ(evaluate_classical(t.pos, *td), c.value) << c.name;
    }
}

// The expected factor is 0 where a draw rule applies and ScaleNormal where it does not. With the
// pawn on h4 the bishop decides: on d1 it is light and can never cover h8, on c1 it is dark and
// can.
TEST(Endgames, ScalingRules) {
    struct Case {
        const char* name;
        const char* fen;
        Color strong;
        int scaleFactor;
    } cases[] = {
        // Defending king on the queening square, rook on the sixth rank.
        {"KRPKR Philidor", "3k4/8/7r/8/3P4/3K4/8/R7 w - - 0 1", White, 0},
        {"KRPKR Philidor, black pawn", "r7/8/3k4/3p4/8/7R/8/3K4 b - - 0 1", Black, 0},
        {"KRPKR far from the pawn", "8/8/8/8/3P4/3K4/8/R1r3k1 w - - 0 1", White, ScaleNormal},
        {"KBPKB opposite bishops", "4k3/8/8/3b4/3P4/8/8/2B1K3 w - - 0 1", White, 0},
        {"KBPKB same bishops", "4k3/8/8/2b5/3P4/8/8/2B1K3 w - - 0 1", White, ScaleNormal},
        {"KBPawnsK wrong rook pawn", "7k/8/8/8/7P/8/8/3BK3 w - - 0 1", White, 0},
        {"KBPawnsK right rook pawn", "7k/8/8/8/7P/8/8/2B1K3 w - - 0 1", White, ScaleNormal},
        {"KPawnsK rook pawns", "k7/8/8/8/P7/P7/8/4K3 w - - 0 1", White, 0},
        {"KPKP drawn", "8/8/8/8/4k3/4p3/4P3/4K3 w - - 0 1", White, 0},
        {"KNK", "4k3/8/8/8/8/8/8/N3K3 w - - 0 1", White, 0},
    };
    auto td = EvalTest::fresh_thread_data();
    for (const auto& c : cases) {
        TestPosition t(c.fen);
        // The probe comes first because the entry carries the scaling functions and stored factors
        // for this material.
        MaterialEntry* e = probe_material(t.pos, td->materialTable);
        EXPECT_EQ(e->scale_factor(t.pos, c.strong), c.scaleFactor) << c.name;
    }
}

TEST(Endgames, RegisteringAgainReplacesTheEvaluators) {
    TestPosition t("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    init_endgames();
    // Looked up after the registration, because a pointer taken before it could refer to an
    // evaluator that has been replaced.
    const EndgameBase<Value>* kpk = find_value_endgame(t.pos.material_key());
    // Fatal, since the next line dereferences the result.
    ASSERT_NE(kpk, nullptr);
    EXPECT_EQ(kpk->strong_side, White);
    // A fresh table cannot hold an entry that still points to an earlier evaluator. White is both
    // strong and to move, so the two values agree without a change of sign.
    auto td = EvalTest::fresh_thread_data();
    EXPECT_EQ(evaluate_classical(t.pos, *td), kpk->evaluate(t.pos));
}

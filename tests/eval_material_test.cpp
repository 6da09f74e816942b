/*
 * Tests the material table, which turns the piece counts of a position into a cached entry with
 * phase, imbalance, scale factors and links to endgame functions. The first tests compare entries
 * with worked numbers and check which function a piece set attaches. The last one makes two
 * signatures compete for one slot and compares the results with those of a fresh table. An entry
 * pointer refers into the table, so it is read or copied before the next probe.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "eval/material.h"
#include "eval_test_support.h"

using namespace Corvane;
using namespace Corvane::Eval;
using Corvane::EvalTest::TestPosition;

namespace {

// Phase is 128 in the start position and already 0 with two bishops still on the board. Imbalance
// is signed for White, so White's bishop pair gives (115, 113). The scale factors are kept per
// side.
struct MaterialCase {
    const char* name;
    const char* fen;
    int phase;
    Score imbalance;
    int factorWhite, factorBlack;
};

const MaterialCase MaterialCases[] = {
    {"start", Position::StartFen, 128, 0, 64, 64},
    {"queens and rooks", "r2qk2r/pppppppp/8/8/8/8/PPPPPPPP/R2QK2R w - - 0 1", 70, 0, 64, 64},
    // Both pawnless, within a bishop of each other, above a rook, opponent above a bishop.
    {"queen against rooks", "r3k2r/8/8/8/8/8/8/3QK3 w - - 0 1", 13, pack_score(95, 87), 14, 14},
    // The bishop pair counts once; each bishop values own and enemy pawns.
    {"bishop pair and pawn", "4k3/4p3/8/8/8/8/4P3/2B1KB2 w - - 0 1", 0, pack_score(115, 113), 64,
     64},
    {"knight only", "4k3/8/8/8/8/8/8/N3K3 w - - 0 1", 0, pack_score(-3, -3), 0, 0},
};

} // namespace

TEST(MaterialTable, WorkedEntries) {
    auto td = EvalTest::fresh_thread_data();
    for (const MaterialCase& c : MaterialCases) {
        TestPosition t(c.fen);
        MaterialEntry* e = probe_material(t.pos, td->materialTable);
        EXPECT_EQ(e->phase, c.phase) << c.name;
        EXPECT_EQ(e->imbalance, c.imbalance)
            << c.name << " " << score_mg(e->imbalance) << "," << score_eg(e->imbalance);
        EXPECT_EQ(e->factor[White], c.factorWhite) << c.name;
        EXPECT_EQ(e->factor[Black], c.factorBlack) << c.name;
        // The rows test the computed fields, so none of them may use a piece set with an evaluator
        // of its own.
        EXPECT_FALSE(e->has_evaluation_function()) << c.name;
    }
}

TEST(MaterialTable, AttachesEvaluators) {
    auto td = EvalTest::fresh_thread_data();

    TestPosition krk("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    MaterialEntry* e = probe_material(krk.pos, td->materialTable);
    EXPECT_EQ(e->evaluation_function, kxk_endgame(White));
    // With an evaluator attached the imbalance stays 0, unlike the lone knight above with its (-3,
    // -3).
    EXPECT_EQ(e->imbalance, 0);

    // Here the bare king is White's, so the evaluator must be the one with Black as the strong
    // side.
    TestPosition kkq("4k3/8/8/8/8/8/8/q3K3 w - - 0 1");
    EXPECT_EQ(probe_material(kkq.pos, td->materialTable)->evaluation_function, kxk_endgame(Black));

    // A lone bishop with pawns gets its scaling rule whatever the opponent holds.
    TestPosition kbp("3rk3/4p3/8/8/8/8/3BP3/4K3 w - - 0 1");
    e = probe_material(kbp.pos, td->materialTable);
    EXPECT_EQ(e->scaling_function[White], kbpawnsk_endgame(White));
    EXPECT_EQ(e->scaling_function[Black], nullptr);

    TestPosition kqkrp("4k3/4p3/3r4/8/8/8/8/3QK3 w - - 0 1");
    EXPECT_EQ(probe_material(kqkrp.pos, td->materialTable)->scaling_function[White],
              kqkrpawns_endgame(White));

    // A single extra pawn has an evaluator that gives the value outright, while two pawns, below,
    // get a rule that scales it.
    TestPosition kpk("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    e = probe_material(kpk.pos, td->materialTable);
    EXPECT_TRUE(e->has_evaluation_function());
    EXPECT_EQ(e->evaluation_function->strong_side, White);

    TestPosition kppk("4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1");
    EXPECT_EQ(probe_material(kppk.pos, td->materialTable)->scaling_function[White],
              kpawnsk_endgame(White));

    // With a pawn each, either side may turn out to be the stronger one, so both get the rule.
    TestPosition kpkp("4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1");
    e = probe_material(kpkp.pos, td->materialTable);
    EXPECT_EQ(e->scaling_function[White], kpkp_endgame(White));
    EXPECT_EQ(e->scaling_function[Black], kpkp_endgame(Black));

    TestPosition krpkr("4k3/r7/8/8/8/8/4P3/R3K3 w - - 0 1");
    e = probe_material(krpkr.pos, td->materialTable);
    // Two null pointers would compare equal below, so this check has to come first.
    ASSERT_NE(e->scaling_function[White], nullptr);
    EXPECT_EQ(e->scaling_function[White], find_scaling_endgame(krpkr.pos.material_key()));
}

namespace {

// One FEN rank holding the given letters from file a on.
std::string rank_text(const std::string& letters) {
    // The number counts the empty squares, so "QN" becomes "QN6". A full rank must skip it, since
    // an appended 0 is not valid in a FEN; two pieces with six pawns reach that case.
    return letters.empty()       ? "8"
           : letters.size() == 8 ? letters
                                 : letters + std::to_string(8 - letters.size());
}

} // namespace

TEST(MaterialTable, CollidingSignaturesEvictEachOther) {
    // Find two signatures that share a slot, then alternate between them.
    EvalTest::init_eval_once();
    // Remembers the first FEN seen in each slot. The loops never repeat a set of pieces, so a slot
    // met twice means two different signatures.
    std::map<Key, std::string> bySlot;
    std::string first, second;
    const char* pieceSets[] = {"", "N", "B", "R", "Q", "NN", "BN", "RB", "QN", "RR", "QR"};
    for (const char* w : pieceSets)
        for (const char* b : pieceSets)
            for (int pawns = 0; pawns <= 6 && second.empty(); ++pawns) {
                std::string black = b;
                for (char& ch : black) ch = char(ch - 'A' + 'a');
                std::string fen = "4k3/" + rank_text(black) + "/8/8/8/8/" +
                                  rank_text(w + std::string(pawns, 'P')) + "/4K3 w - - 0 1";
                TestPosition t(fen);
                auto [it, inserted] =
                    bySlot.emplace(t.pos.material_key() & (MaterialTable::Size - 1), fen);
                // Filling second also ends the search, because the loop condition tests it.
                if (!inserted) first = it->second, second = fen;
            }
    ASSERT_FALSE(second.empty());

    auto warm = EvalTest::fresh_thread_data();
    // In the shared table each probe after the first finds the other signature in the slot and has
    // to replace it.
    for (int round = 0; round < 3; ++round)
        for (const std::string& fen : {first, second}) {
            TestPosition t(fen);
            MaterialEntry hit = *probe_material(t.pos, warm->materialTable);
            // A new table has nothing to evict, so its entry shows what a full computation gives;
            // a field left over from the other signature would differ from it.
            auto cold         = EvalTest::fresh_thread_data();
            MaterialEntry ref = *probe_material(t.pos, cold->materialTable);
            EXPECT_EQ(hit.key, t.pos.material_key());
            EXPECT_EQ(hit.phase, ref.phase);
            EXPECT_EQ(hit.imbalance, ref.imbalance);
            EXPECT_EQ(hit.evaluation_function, ref.evaluation_function);
            EXPECT_EQ(hit.factor[White], ref.factor[White]);
            EXPECT_EQ(hit.factor[Black], ref.factor[Black]);
        }
}

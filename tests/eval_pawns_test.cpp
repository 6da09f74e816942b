/*
 * Checks the pawn table: structure scores, passed and blocked pawns, and the king shelter and
 * safety worked out on top of an entry. Safety uses the best shelter among the king's square and
 * those it may still castle to, less an endgame penalty for the distance to its own pawns.
 * Positions with the same pawns share an entry, so the last test varies king and rights on one.
 */
#include <gtest/gtest.h>

#include "eval/pawns.h"
#include "eval_test_support.h"

using namespace Corvane;
using namespace Corvane::Eval;
using Corvane::EvalTest::TestPosition;

namespace {

// Scores are kept per side, not as a difference. Blocked pawns are counted for both colours
// together: pawns facing each other on e5 and e6 give 2.
struct PawnCase {
    const char* name;
    const char* fen;
    Score white, black;
    Bitboard passedWhite;
    int blockedCount;
};

// The eight start pawns get (10, -2) each, which makes (80, -16). In the doubled row only the
// front pawn on e3 is passed, and the pair scores worse than twice the lone pawn's (-16, -39).
const PawnCase PawnCases[] = {
    // Every start pawn is opposed with a phalanx: ConnectedBase[1] * 2 each.
    {"start", Position::StartFen, pack_score(80, -16), pack_score(80, -16), 0, 0},
    {"lone pawn", "k7/8/8/8/4P3/8/8/7K w - - 0 1", pack_score(-16, -39), 0, square_bb(SqE4), 0},
    {"doubled", "k7/8/8/8/8/4P3/4P3/7K w - - 0 1", pack_score(-65, -136), 0, square_bb(SqE3), 0},
    {"blocked on fifth", "k7/8/4p3/4P3/8/8/8/7K w - - 0 1", pack_score(-20, -21),
     pack_score(-3, -15), 0, 2},
    {"blocked on sixth", "k7/4p3/4P3/8/8/8/8/7K w - - 0 1", pack_score(-12, -13),
     pack_score(-3, -15), 0, 2},
};

} // namespace

TEST(PawnTable, StructureScores) {
    auto td = EvalTest::fresh_thread_data();
    for (const PawnCase& c : PawnCases) {
        TestPosition t(c.fen);
        PawnEntry* e = probe_pawns(t.pos, td->pawnTable);
        EXPECT_EQ(e->pawn_score(White), c.white) << c.name;
        EXPECT_EQ(e->pawn_score(Black), c.black) << c.name;
        EXPECT_EQ(e->passed_pawns[White], c.passedWhite) << c.name;
        EXPECT_EQ(e->blocked_count, c.blockedCount) << c.name;
    }
}

TEST(PawnTable, StartPositionShelter) {
    auto td = EvalTest::fresh_thread_data();
    TestPosition t(Position::StartFen);
    PawnEntry* e = probe_pawns(t.pos, td->pawnTable);
    // With both castling rights, 190 on g1 beats 173 on c1 and 153 on e1. The endgame part then
    // falls from -5 to -21, which is 16 for a distance of 1.
    EXPECT_EQ(king_shelter(*e, t.pos, White, SqE1), pack_score(153, -5));
    EXPECT_EQ(king_shelter(*e, t.pos, White, SqG1), pack_score(190, -5));
    EXPECT_EQ(king_shelter(*e, t.pos, White, SqC1), pack_score(173, -5));
    // The king may castle into the better shelter; its pawns are adjacent.
    EXPECT_EQ(king_safety(*e, t.pos, White), pack_score(190, -21));
    EXPECT_EQ(king_safety(*e, t.pos, Black), pack_score(190, -21));
}

TEST(PawnTable, KingSafetyWithoutCastling) {
    auto td = EvalTest::fresh_thread_data();
    TestPosition castled("k7/8/8/8/8/8/5PPP/6K1 w - - 0 1");
    PawnEntry* e = probe_pawns(castled.pos, td->pawnTable);
    EXPECT_EQ(king_shelter(*e, castled.pos, White, SqG1), pack_score(113, 4));
    // Without rights only the shelter on g1 counts, and the endgame part is 4 - 16 * 1 = -12.
    EXPECT_EQ(king_safety(*e, castled.pos, White), pack_score(113, -12));

    // Without own pawns the distance term is at its maximum of 6.
    TestPosition bare("4k3/pppppppp/8/8/8/8/8/4K3 w - - 0 1");
    e = probe_pawns(bare.pos, td->pawnTable);
    // Subtracting the shelter leaves the distance term alone, 16 * 6 = 96, in the endgame half
    // only.
    EXPECT_EQ(score_sub(king_safety(*e, bare.pos, White), king_shelter(*e, bare.pos, White, SqE1)),
              pack_score(0, -96));
}

TEST(PawnTable, KingSafetyFollowsKingAndCastlingRights) {
    // The same pawns with a different king square or rights must not reuse the cached value.
    auto td            = EvalTest::fresh_thread_data();
    // Each FEN changes one thing for White: first the king-side right goes, then the queen-side
    // right, then the king moves to f1. A cached value from the row before is therefore out of
    // date each time.
    const char* fens[] = {
        "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",
        "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w Qkq - 0 1",
        "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w kq - 0 1",
        "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R4K1R w kq - 0 1",
    };
    for (const char* fen : fens) {
        TestPosition t(fen);
        PawnEntry* warm = probe_pawns(t.pos, td->pawnTable);
        Score cached    = king_safety(*warm, t.pos, White);

        // The cold table has to compute the value, so a stale one kept in the warm entry would
        // show up as a difference.
        auto cold    = EvalTest::fresh_thread_data();
        PawnEntry* e = probe_pawns(t.pos, cold->pawnTable);
        EXPECT_EQ(cached, king_safety(*e, t.pos, White)) << fen;
    }
}

/*
 * Checks the king and pawn against king table by its total number of wins, by single positions and
 * by one drawn family. The table must be built before the first probe, so every test calls
 * built_passes. Positions are normalised: the pawn moves up the board on files a to d, and the
 * last probe argument is the side to move.
 */
#include <gtest/gtest.h>

#include "eval/kpk_bitbase.h"

using namespace Corvane;
using namespace Corvane::Eval;

namespace {

int built_passes() {
    // The static local runs the initialisation once per process and keeps its pass count, so the
    // tests can run alone or in any order.
    static const int passes = init_kpk_bitbase();
    return passes;
}

} // namespace

TEST(KpkBitbase, SettlesAfterFifteenPassesWithKnownWinCount) {
    EXPECT_EQ(built_passes(), 15);
    // Counts the wins among 2 * 64 * 64 * 24 = 196608 probes. Illegal placements, such as both
    // kings on one square, are probed too, so a change in how they are answered can also move the
    // total.
    int wins = 0;
    for (Color us : {White, Black})
        for (Square sk = SqA1; sk <= SqH8; ++sk)
            for (Square wk = SqA1; wk <= SqH8; ++wk)
                for (File f = FileA; f <= FileD; ++f)
                    for (Rank r = Rank2; r <= Rank7; ++r)
                        wins += probe_kpk(sk, make_square(f, r), wk, us);
    EXPECT_EQ(wins, 111282);
}

TEST(KpkBitbase, KnownPositions) {
    built_passes();
    struct Case {
        Square strongKing, pawn, weakKing;
        Color us;
        bool win;
    } cases[] = {
        // Opposition in front of the pawn wins whoever moves (mirrored from the e-file).
        {SqD6, SqD5, SqD8, White, true},
        {SqD6, SqD5, SqD8, Black, true},
        {SqD4, SqD5, SqD7, White, false},
        {SqD4, SqD5, SqD7, Black, false},
        // Rook pawn with the defender in the corner ahead of it.
        {SqC6, SqA5, SqA8, White, false},
        {SqB6, SqA6, SqA8, Black, false},
        {SqC3, SqA2, SqB8, White, false},
        // Pawn promotes unhindered.
        {SqA1, SqD7, SqH1, White, true},
        // Lone king takes the undefended pawn.
        {SqA1, SqD4, SqD5, Black, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe_kpk(c.strongKing, c.pawn, c.weakKing, c.us), c.win)
            << c.strongKing << " " << c.pawn << " " << c.weakKing << " " << c.us;
}

TEST(KpkBitbase, RookPawnWithDefenderInTheCornerNeverWins) {
    built_passes();
    // These 768 probes include strong kings on or beside a8; such illegal placements must read as
    // not won too.
    for (Color us : {White, Black})
        for (Square sk = SqA1; sk <= SqH8; ++sk)
            for (Rank r = Rank2; r <= Rank7; ++r)
                EXPECT_FALSE(probe_kpk(sk, make_square(FileA, r), SqA8, us))
                    << sk << " " << r << " " << us;
}

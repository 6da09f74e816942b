/*
 * Checks the classical evaluation against itself over positions from seeded random games. Two
 * tests compare a position with its colour-flipped twin, by final value and by the fields of the
 * pawn and material cache entries; the third compares warm caches with caches made to miss. They
 * share one list of FENs, built on first use, but each test makes its own thread data.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "eval/classical.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval_test_support.h"

using namespace Corvane;
using namespace Corvane::Eval;
using Corvane::EvalTest::TestPosition;

namespace {

// Swapping the bytes reverses the ranks and keeps the files: bit 12 (e2) moves to bit 52 (e7).
Bitboard mirror(Bitboard b) { return __builtin_bswap64(b); }

// Positions from random legal games, seeded so failures reproduce.
std::vector<std::string> random_game_fens(int games, int maxPlies) {
    EvalTest::init_eval_once();
    std::mt19937 rng(20261220);
    std::vector<std::string> fens;
    for (int g = 0; g < games; ++g) {
        // The position keeps pointing at these records, so the container must not move them: a
        // deque leaves them in place on emplace_back, while a growing vector would not.
        std::deque<PositionState> states(1);
        Position pos;
        pos.set_from_fen(Position::StartFen, false, &states.back());
        for (int ply = 0; ply < maxPlies; ++ply) {
            MoveList<Legal> moves(pos);
            if (moves.size() == 0) break;
            // mt19937 with a plain remainder picks the same move with every standard library,
            // which uniform_int_distribution does not promise.
            Move m = moves.begin()[rng() % moves.size()].move;
            states.emplace_back();
            pos.make_move(m, states.back());
            fens.push_back(pos.to_fen());
        }
    }
    return fens;
}

const std::vector<std::string>& game_fens() {
    static const std::vector<std::string> fens = random_game_fens(40, 120);
    return fens;
}

} // namespace

TEST(EvaluationSymmetry, FlippedPositionHasTheSameValue) {
    auto td = EvalTest::fresh_thread_data();
    // At most 40 * 120 = 4800 positions exist; the floor keeps the loops from passing on a list
    // cut short by early mates.
    ASSERT_GT(game_fens().size(), 2000u);
    for (const std::string& fen : game_fens()) {
        TestPosition t(fen), flipped(fen);
        flipped.pos.flip();

        Value v = evaluate_classical(t.pos, *td);
        // No sign change is needed: the value is from the mover's view, and flip() swaps the mover
        // along with the colours.
        ASSERT_EQ(v, evaluate_classical(flipped.pos, *td)) << fen;

        // Without a specialised evaluator the blend is a multiple of 16 plus the tempo bonus.
        if (!probe_material(t.pos, td->materialTable)->has_evaluation_function()) {
            ASSERT_EQ((v - 28) % 16, 0) << fen;
        }
    }
}

TEST(EvaluationSymmetry, CacheEntriesMirror) {
    auto td        = EvalTest::fresh_thread_data();
    // A second set of tables keeps q valid: probes of the unflipped position cannot overwrite the
    // entry it points to.
    auto tdFlipped = EvalTest::fresh_thread_data();
    for (const std::string& fen : game_fens()) {
        TestPosition t(fen), flipped(fen);
        flipped.pos.flip();

        PawnEntry p  = *probe_pawns(t.pos, td->pawnTable);
        PawnEntry* q = probe_pawns(flipped.pos, tdFlipped->pawnTable);
        for (Color c : {White, Black}) {
            Color o = opposite(c);
            ASSERT_EQ(p.scores[c], q->scores[o]) << fen;
            ASSERT_EQ(mirror(p.passed_pawns[c]), q->passed_pawns[o]) << fen;
            ASSERT_EQ(mirror(p.pawn_attacks[c]), q->pawn_attacks[o]) << fen;
            ASSERT_EQ(mirror(p.pawn_attacks_span[c]), q->pawn_attacks_span[o]) << fen;
            ASSERT_EQ(king_safety(*probe_pawns(t.pos, td->pawnTable), t.pos, c),
                      king_safety(*q, flipped.pos, o))
                << fen;
        }
        ASSERT_EQ(p.blocked_count, q->blocked_count) << fen;

        MaterialEntry m  = *probe_material(t.pos, td->materialTable);
        MaterialEntry* n = probe_material(flipped.pos, tdFlipped->materialTable);
        ASSERT_EQ(m.phase, n->phase) << fen;
        // Imbalance is one figure for both sides, so a flip negates it; the per-colour fields swap
        // their index instead.
        ASSERT_EQ(m.imbalance, score_sub(0, n->imbalance)) << fen;
        ASSERT_EQ(m.evaluation_function == nullptr, n->evaluation_function == nullptr) << fen;
        if (m.evaluation_function) {
            ASSERT_EQ(m.evaluation_function->strong_side,
                      opposite(n->evaluation_function->strong_side));
        }
        for (Color c : {White, Black}) {
            Color o = opposite(c);
            ASSERT_EQ(m.factor[c], n->factor[o]) << fen;
            ASSERT_EQ(m.scaling_function[c] == nullptr, n->scaling_function[o] == nullptr) << fen;
        }
    }
}

TEST(EvaluationCaches, HitsEqualFreshComputation) {
    // The warm tables see the games in order; the cold ones are forced to miss every time.
    auto warm = EvalTest::fresh_thread_data();
    auto cold = EvalTest::fresh_thread_data();
    for (const std::string& fen : game_fens()) {
        TestPosition t(fen);
        Value hit                                      = evaluate_classical(t.pos, *warm);
        // A key never equals its own complement, so the cold evaluation below has to recompute
        // both entries.
        cold->materialTable[t.pos.material_key()]->key = ~t.pos.material_key();
        cold->pawnTable[t.pos.pawn_key()]->key         = ~t.pos.pawn_key();
        ASSERT_EQ(hit, evaluate_classical(t.pos, *cold)) << fen;
        ASSERT_EQ(hit, evaluate_classical(t.pos, *warm)) << fen;
    }
}

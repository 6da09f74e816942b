/*
 * Works out what the evaluation can know from piece counts alone and caches it in a table keyed by
 * material. probe_material() fills an entry from the most to the least specific knowledge: a
 * dedicated evaluator, an exact scaling function, pattern-based scaling, then scale factors and
 * the imbalance score. A match in either of the first two steps ends the work, so the later fields
 * keep their reset values. init_endgames() has to run before the first probe, because a failed
 * lookup is cached with the entry.
 */
#include "eval/material.h"

#include <algorithm>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"

namespace Corvane::Eval {

namespace {

constexpr Score S(int mg, int eg) { return pack_score(mg, eg); }

// Slots: bishop pair, pawn, knight, bishop, rook, queen; lower triangles only.
constexpr Score ImbalanceOwn[6][6] = {
    {S(1419, 1455)},
    {S(101, 28), S(37, 39)},
    {S(57, 64), S(249, 187), S(-49, -62)},
    {S(0, 0), S(118, 137), S(10, 27), S(0, 0)},
    {S(-63, -68), S(-5, 3), S(100, 81), S(132, 118), S(-246, -244)},
    {S(-210, -211), S(37, 14), S(147, 141), S(161, 105), S(-158, -174), S(-9, -31)},
};

// No diagonal is needed: a term for equal piece types would be the same for both sides and cancel
// when one side's bonus is subtracted from the other's.
constexpr Score ImbalanceOpponent[6][6] = {
    {},
    {S(33, 30)},
    {S(46, 18), S(106, 84)},
    {S(75, 35), S(59, 44), S(60, 15)},
    {S(26, 35), S(6, 22), S(38, 39), S(-12, -2)},
    {S(97, 93), S(100, 163), S(-58, -91), S(112, 192), S(276, 225)},
};

// Each count multiplies a sum that itself depends on counts, so same-type terms are quadratic.
// With three pawns, two knights and empty enemy slots, the midgame half is 37*3*3 = 333 for the
// pawns plus (249*3 - 49*2)*2 = 1298 for the knights.
Score imbalance_of(const int us[6], const int them[6]) {
    Score bonus = ZeroScore;
    for (int p1 = 0; p1 < 6; ++p1) {
        if (!us[p1]) continue;
        Score v = score_mul(ImbalanceOwn[p1][p1], us[p1]);
        for (int p2 = 0; p2 < p1; ++p2)
            v = score_add(v, score_add(score_mul(ImbalanceOwn[p1][p2], us[p2]),
                                       score_mul(ImbalanceOpponent[p1][p2], them[p2])));
        bonus = score_add(bonus, score_mul(v, us[p1]));
    }
    return bonus;
}

void piece_slots(const Position& pos, Color c, int slots[6]) {
    // A flag, not a count: three bishops still give 1.
    slots[0] = pos.count(c, Bishop) > 1;
    for (PieceType pt = Pawn; pt <= Queen; ++pt) slots[pt] = pos.count(c, pt);
}

} // namespace

MaterialEntry* probe_material(const Position& pos, MaterialTable& table) {
    Key key          = pos.material_key();
    MaterialEntry* e = table[key];
    if (e->key == key) return e;

    *e               = MaterialEntry();
    e->key           = key;
    e->factor[White] = e->factor[Black] = ScaleNormal;

    Value npmW = pos.non_pawn_material(White), npmB = pos.non_pawn_material(Black);
    Value npm = std::clamp(npmW + npmB, EndgameLimit, MidgameLimit);
    e->phase  = std::int16_t((npm - EndgameLimit) * MidgamePhase / (MidgameLimit - EndgameLimit));

    if ((e->evaluation_function = find_value_endgame(key))) return e;

    // A lone king against enough material to mate: the pattern covers every such signature.
    if (pos.count_all(Black) == 1 && npmW >= RookValueMg) {
        e->evaluation_function = kxk_endgame(White);
        return e;
    }
    if (pos.count_all(White) == 1 && npmB >= RookValueMg) {
        e->evaluation_function = kxk_endgame(Black);
        return e;
    }

    if (const EndgameBase<ScaleFactor>* sf = find_scaling_endgame(key)) {
        e->scaling_function[sf->strong_side] = sf;
        return e;
    }

    for (Color c : {White, Black}) {
        Color o = opposite(c);
        if (pos.non_pawn_material(c) == BishopValueMg && pos.count(c, Pawn) >= 1)
            e->scaling_function[c] = kbpawnsk_endgame(c);
        else if (!pos.count(c, Pawn) && pos.non_pawn_material(c) == QueenValueMg &&
                 pos.count(o, Rook) == 1 && pos.count(o, Pawn) >= 1)
            e->scaling_function[c] = kqkrpawns_endgame(c);
    }

    // With no pieces on the board the bishop and queen patterns above cannot have matched, so
    // nothing is overwritten. One pawn each fills both slots, as material alone does not tell
    // which side is better.
    if (npmW + npmB == 0 && pos.pieces(Pawn)) {
        if (!pos.count(Black, Pawn))
            e->scaling_function[White] = kpawnsk_endgame(White);
        else if (!pos.count(White, Pawn))
            e->scaling_function[Black] = kpawnsk_endgame(Black);
        else if (pos.count(White, Pawn) == 1 && pos.count(Black, Pawn) == 1) {
            e->scaling_function[White] = kpkp_endgame(White);
            e->scaling_function[Black] = kpkp_endgame(Black);
        }
    }

    // Without pawns a small material edge rarely wins.
    for (Color c : {White, Black}) {
        // The lead is signed, so a pawnless side that is behind gets a reduced factor too. A lone
        // bishop against a bishop gets 0, a rook against a rook 14 out of 64.
        Color o = opposite(c);
        if (!pos.count(c, Pawn) &&
            pos.non_pawn_material(c) - pos.non_pawn_material(o) <= BishopValueMg)
            e->factor[c] = std::uint8_t(pos.non_pawn_material(c) < RookValueMg      ? ScaleDraw
                                        : pos.non_pawn_material(o) <= BishopValueMg ? 4
                                                                                    : 14);
    }

    int slots[ColorCount][6];
    piece_slots(pos, White, slots[White]);
    piece_slots(pos, Black, slots[Black]);
    Score diff   = score_sub(imbalance_of(slots[White], slots[Black]),
                             imbalance_of(slots[Black], slots[White]));
    // The tables are in sixteenths, and the stored score is from White's view.
    e->imbalance = score_div(diff, 16);
    return e;
}

} // namespace Corvane::Eval

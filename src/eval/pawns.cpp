/*
 * Scores pawn structure and king shelter, caching both in an entry found by pawn key. On a miss
 * probe_pawns() runs evaluate_side() for each colour, which fills that colour's bitboards and
 * returns its score. king_safety() works later on the same entry, because it also depends on the
 * king square and castling rights, and stores its result beside them. It reads the enemy's pawn
 * attacks from the entry, so both colours must be filled before it is called.
 */
#include "eval/pawns.h"

#include <algorithm>

#include "board/position.h"

namespace Corvane::Eval {

namespace {

constexpr Score S(int mg, int eg) { return pack_score(mg, eg); }

// Penalties are stored as positive numbers and subtracted where they apply.
constexpr Score IsolatedPenalty      = S(3, 15);
constexpr Score WeakUnopposedPenalty = S(13, 24);
constexpr Score BackwardPenalty      = S(9, 22);
constexpr Score DoubledPenalty       = S(13, 51);
constexpr Score WeakLeverPenalty     = S(4, 58);
constexpr Score DoubledEarlyPenalty  = S(20, 7);

// By relative rank, counted from 0; the end entries are 0 since no pawn stands there.
constexpr int ConnectedBase[8] = {0, 5, 7, 11, 23, 48, 87, 0};

// By relative rank; only the fifth and sixth can hold a pawn blocked by a pawn.
constexpr Score BlockedPawnBonus[8] = {0, 0, 0, 0, S(-17, -6), S(-9, 2), 0, 0};

// [file edge distance][relative rank of the pawn, 0 = none]
constexpr int ShelterBonus[4][8] = {
    {-5, 82, 92, 54, 36, 22, 28, 0},
    {-44, 63, 33, -50, -30, -12, -62, 0},
    {-11, 77, 22, -6, 31, 8, -45, 0},
    {-39, -12, -29, -50, -43, -68, -164, 0},
};

// Indexed like the shelter table, but by the enemy pawn's rank as the defender sees it. The values
// are subtracted, so a negative entry such as -288 raises the king's score.
constexpr int StormPenalty[4][8] = {
    {87, -288, -168, 96, 47, 44, 46, 0},
    {42, -25, 120, 45, 34, -9, 24, 0},
    {-8, 51, 167, 35, -4, -16, -12, 0},
    {-17, -13, 100, 4, 9, -16, -31, 0},
};

constexpr Score BlockedStormPenalty[8] = {S(0, 0),   S(0, 0),  S(75, 78), S(-8, 16),
                                          S(-6, 10), S(-6, 6), S(0, 2),   S(0, 0)};

// [no own pawn on the king's file][no enemy pawn on it]
constexpr Score KingFilePenalty[2][2] = {{S(-21, 10), S(-7, 1)}, {S(0, -3), S(9, -4)}};

template <Color Us> Score evaluate_side(const Position& pos, PawnEntry* e) {
    constexpr Color Them     = opposite(Us);
    constexpr Direction Up   = pawn_push(Us);
    constexpr Direction Down = -Up;

    Bitboard ourPawns     = pos.pieces_of(Us, Pawn);
    Bitboard theirPawns   = pos.pieces_of(Them, Pawn);
    Bitboard theirAttacks = pawn_attacks_bb<Them>(theirPawns);
    Bitboard doubleThem   = pawn_double_attacks_bb<Them>(theirPawns);

    e->passed_pawns[Us] = 0;
    // No real king square matches this, so king_safety() recomputes after the slot is refilled for
    // other pawns.
    e->king_squares[Us] = NoSquare;
    e->pawn_attacks[Us] = e->pawn_attacks_span[Us] = pawn_attacks_bb<Us>(ourPawns);
    // Counts pawns whose next square holds an enemy pawn or is attacked by two of them. Both
    // colours add to the same total.
    e->blocked_count += popcount(shift<Up>(ourPawns) & (theirPawns | doubleThem));

    // Own pawns whose next square is occupied or attacked by an enemy pawn. If there is even one,
    // the early doubled penalty below is off for the whole side.
    Bitboard stoppedOwn = ourPawns & shift<Down>(theirPawns | theirAttacks);
    Score score         = ZeroScore;

    for (Bitboard b = ourPawns; b;) {
        Square s = pop_lsb(b);
        Rank r   = relative_rank_of(Us, s);

        Bitboard opposed    = theirPawns & forward_file_bb(Us, s);
        Bitboard blocked    = theirPawns & square_bb(s + Up);
        Bitboard stoppers   = theirPawns & passed_pawn_span(Us, s);
        Bitboard lever      = theirPawns & pawn_attacks(Us, s);
        Bitboard leverPush  = theirPawns & pawn_attacks(Us, s + Up);
        // Looks only at the square directly behind, so doubled pawns with a gap between them do
        // not count here.
        Bitboard doubled    = ourPawns & square_bb(s - Up);
        Bitboard neighbours = ourPawns & adjacent_files_bb(s);
        Bitboard phalanx    = neighbours & rank_bb_of(s);
        Bitboard support    = neighbours & rank_bb_of(s - Up);

        if (doubled && !stoppedOwn) score = score_sub(score, DoubledEarlyPenalty);

        // Backward means no neighbour level with or behind the pawn to support its advance, while
        // the next square is blocked or attacked by an enemy pawn.
        bool backward = !(neighbours & forward_ranks_bb(Them, s + Up)) && (leverPush | blocked);

        // The span estimates squares the pawn may attack as it advances; a backward or blocked
        // pawn adds just its present attacks, set above.
        if (!backward && !blocked) e->pawn_attacks_span[Us] |= pawn_attack_span(Us, s);

        // Three ways to pass: every stopper can be captured now; the stoppers all guard the next
        // square and are matched by pawns alongside; or the sole stopper is the blocker ahead and
        // a supporter can step up to a square free of enemy pawns and not attacked twice.
        bool passed = (stoppers == lever) ||
                      (stoppers == leverPush && popcount(phalanx) >= popcount(leverPush)) ||
                      (stoppers == blocked && r >= Rank5 &&
                       (shift<Up>(support) & ~(theirPawns | doubleThem)));
        // Of several own pawns on a file, just the foremost may count as passed.
        passed = passed && !(ourPawns & forward_file_bb(Us, s));
        if (passed) e->passed_pawns[Us] |= square_bb(s);

        if (support | phalanx) {
            // On relative rank index 4, a pawn with a phalanx, one supporter and no opponent gets
            // 23 * 3 + 22 = 91, and 91 * 2 / 4 = 45 for the endgame. On index 1 the factor r - 2
            // is negative, so the endgame half becomes a small penalty.
            int v = ConnectedBase[r] * (2 + bool(phalanx) - bool(opposed)) + 22 * popcount(support);
            score = score_add(score, S(v, v * (r - 2) / 4));
        } else if (!neighbours) {
            // An isolated pawn that is opposed, has an own pawn behind it and faces no enemy pawns
            // on adjacent files pays the doubled penalty in place of the isolated one. The
            // unsupported case further down can charge it again.
            if (opposed && (ourPawns & forward_file_bb(Them, s)) &&
                !(theirPawns & adjacent_files_bb(s)))
                score = score_sub(score, DoubledPenalty);
            else {
                score = score_sub(score, IsolatedPenalty);
                if (!opposed) score = score_sub(score, WeakUnopposedPenalty);
            }
        } else if (backward) {
            score = score_sub(score, BackwardPenalty);
            // Pawns on the a and h files are spared the extra charge.
            if (!opposed && (square_bb(s) & ~(FileABB | FileHBB)))
                score = score_sub(score, WeakUnopposedPenalty);
        }

        if (!support) {
            if (doubled) score = score_sub(score, DoubledPenalty);
            if (more_than_one(lever)) score = score_sub(score, WeakLeverPenalty);
        }

        if (blocked && r >= Rank5) score = score_add(score, BlockedPawnBonus[r]);
    }
    return score;
}

} // namespace

PawnEntry* probe_pawns(const Position& pos, PawnTable& table) {
    Key key      = pos.pawn_key();
    PawnEntry* e = table[key];
    if (e->key == key) return e;

    e->key           = key;
    // evaluate_side() adds to this count, so it must be cleared before the first call.
    e->blocked_count = 0;
    e->scores[White] = evaluate_side<White>(pos, e);
    e->scores[Black] = evaluate_side<Black>(pos, e);
    return e;
}

Score king_shelter(const PawnEntry& e, const Position& pos, Color us, Square ksq) {
    Color them          = opposite(us);
    // Keeps pawns on the king's own rank and beyond; those behind it neither shelter nor storm.
    Bitboard inFront    = pos.pieces(Pawn) & ~forward_ranks_bb(them, ksq);
    // A pawn the enemy's pawns attack is not counted as cover.
    Bitboard ourPawns   = inFront & pos.pieces_of(us) & ~e.pawn_attacks[them];
    Bitboard theirPawns = inFront & pos.pieces_of(them);

    Score bonus = pack_score(5, 5);
    // Clamped so that three files always exist: a king on the a-file is judged on files a to c.
    File centre = std::clamp(file_of(ksq), File(FileB), File(FileG));
    for (File f = centre - 1; f <= centre + 1; ++f) {
        Bitboard b    = ourPawns & file_bb(f);
        int ourRank   = b ? relative_rank_of(us, backmost_square(us, b)) : 0;
        b             = theirPawns & file_bb(f);
        // The enemy pawn nearest to our back rank, with its rank seen from our side.
        int theirRank = b ? relative_rank_of(us, frontmost_square(them, b)) : 0;

        int d = std::min(f, FileH - f);
        bonus = score_add(bonus, pack_score(ShelterBonus[d][ourRank], 0));
        // The first test keeps rank 0, meaning no pawn, from pairing with an enemy pawn on rank 1.
        // Own pawn on index 1 facing one on index 2 costs S(75, 78) instead of the storm entry.
        if (ourRank && ourRank + 1 == theirRank)
            bonus = score_sub(bonus, BlockedStormPenalty[theirRank]);
        else
            bonus = score_sub(bonus, pack_score(StormPenalty[d][theirRank], 0));
    }

    Bitboard kingFile = file_bb_of(ksq);
    // Each index is 1 when that side has no pawn on the file. All pawns count here, even those
    // filtered out above.
    bonus             = score_sub(bonus, KingFilePenalty[!(pos.pieces_of(us, Pawn) & kingFile)]
                                                        [!(pos.pieces_of(them, Pawn) & kingFile)]);
    return bonus;
}

Score king_safety(PawnEntry& e, const Position& pos, Color us) {
    Square ksq = pos.king_square(us);
    int rights = pos.castling_rights(us);
    // The pawns need no check, since a refilled entry has its king squares reset.
    if (e.king_squares[us] == ksq && e.castling_rights[us] == rights) return e.king_safety[us];

    e.king_squares[us]    = ksq;
    e.castling_rights[us] = rights;

    Score shelter = king_shelter(e, pos, us, ksq);
    // A king that may still castle is judged by the better of its shelters.
    if (pos.can_castle(rights & KingSide)) {
        Score s = king_shelter(e, pos, us, relative_square(us, SqG1));
        // Compared by the midgame half, but the whole score is taken over, endgame half included.
        if (score_mg(s) > score_mg(shelter)) shelter = s;
    }
    if (pos.can_castle(rights & QueenSide)) {
        Score s = king_shelter(e, pos, us, relative_square(us, SqC1));
        if (score_mg(s) > score_mg(shelter)) shelter = s;
    }

    Bitboard ourPawns = pos.pieces_of(us, Pawn);
    // Serves as both cap and default: with no pawns at all the king is charged as if the nearest
    // were 6 away.
    int minDist       = 6;
    if (ourPawns & attacks_of<King>(ksq))
        minDist = 1;
    else
        for (Bitboard b = ourPawns; b;) minDist = std::min(minDist, distance(ksq, pop_lsb(b)));

    // Draws the king towards its pawns in the endgame: a nearest pawn at distance 3 costs 48, an
    // adjacent one 16.
    e.king_safety[us] = score_sub(shelter, pack_score(0, 16 * minDist));
    return e.king_safety[us];
}

} // namespace Corvane::Eval

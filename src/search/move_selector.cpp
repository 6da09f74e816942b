/*
 * Yields a node's moves in stages, so that a cut-off on an early move spares generating and
 * scoring the later kinds. A constructor picks the first stage from the kind of search and whether
 * the king is in check; next_move then walks on, and both rely on the numeric order of MoveStage.
 * Captures, rejected captures and quiet moves share one array, divided by cur, endMoves and
 * endBadCaptures. The table move is handed out first and select skips it later. The search still
 * tests the moves for legality.
 */
#include "search/move_selector.h"

#include <algorithm>

#include "board/psqt.h"

namespace Corvane {

namespace {

bool by_value(const ScoredMove& a, const ScoredMove& b) { return a.value < b.value; }

} // namespace

MoveSelector::MoveSelector(const Position& p, Move tm, Depth d, const FromToHistory* mh,
                           const EarlyPlyHistory* eph, const CaptureHistory* ch, FollowUpList fu,
                           Move counterMove, const Move* killers, int pl)
    : pos(p), mainHistory(mh), earlyPlyHistory(eph), captureHistory(ch), followUps(fu),
      tableMove(tm), refutations{{killers[0], 0}, {killers[1], 0}, {counterMove, 0}}, cur(moves),
      endMoves(moves), endBadCaptures(moves), depth(d), ply(pl) {
    // The negated test adds 1 when the table move is missing or does not fit this position, which
    // skips the table stage and starts at generation.
    currentStage = (pos.checkers() ? StageEvasionTableMove : StageTableMove) +
                   !(tableMove && pos.is_pseudo_legal(tableMove));
}

MoveSelector::MoveSelector(const Position& p, Move tm, Depth d, const FromToHistory* mh,
                           const CaptureHistory* ch, FollowUpList fu, Square rs)
    : pos(p), mainHistory(mh), captureHistory(ch), followUps(fu), tableMove(tm), cur(moves),
      endMoves(moves), endBadCaptures(moves), recaptureSquare(rs), depth(d) {
    // Out of check, a table move at low depth must land on the recapture square, the same rule
    // that StageQuiescenceCaptures applies to generated moves.
    if (pos.checkers())
        currentStage = StageEvasionTableMove + !(tableMove && pos.is_pseudo_legal(tableMove));
    else
        currentStage = StageQuiescenceTableMove +
                       !(tableMove && (depth > QsRecapturesDepth || move_to(tableMove) == rs) &&
                         pos.is_pseudo_legal(tableMove));
}

MoveSelector::MoveSelector(const Position& p, Move tm, Value t, const CaptureHistory* ch)
    : pos(p), captureHistory(ch), tableMove(tm), cur(moves), endMoves(moves), endBadCaptures(moves),
      threshold(t) {
    // The table move must pass the same exchange threshold as the generated captures. The other
    // history pointers stay null, as the probcut stages use only captureHistory.
    currentStage = StageProbeCutTableMove + !(tableMove && pos.is_capture(tableMove) &&
                                              pos.is_pseudo_legal(tableMove) &&
                                              pos.see_at_least(tableMove, threshold));
}

void MoveSelector::score_captures() {
    for (ScoredMove* m = cur; m != endMoves; ++m) {
        const Square to    = move_to(m->move);
        const Piece victim = pos.piece_on(to);
        // The victim's value dominates and history adjusts it: a victim worth 800 with history
        // -300 scores 4500.
        m->value           = 6 * PieceValueTable[MidgameIndex][victim] +
                   captureHistory->cells[pos.moved_piece(m->move)][to][type_of(victim)];
    }
}

void MoveSelector::score_quiets() {
    const Color us = pos.side_to_move();
    for (ScoredMove* m = cur; m != endMoves; ++m) {
        const Piece pc  = pos.moved_piece(m->move);
        const Square to = move_to(m->move);
        m->value = mainHistory->cells[us][from_to(m->move)] + 2 * followUps[0]->cells[pc][to] +
                   followUps[1]->cells[pc][to] + followUps[3]->cells[pc][to] +
                   followUps[5]->cells[pc][to];
        // The table has rows for the first plies only, so the test guards the index. The weight is
        // 2 at depth 7 and reaches its cap of 4 at depth 12.
        if (ply < EarlyPlies)
            m->value += std::min(4, depth / 3) * earlyPlyHistory->cells[ply][from_to(m->move)];
    }
}

void MoveSelector::score_evasions() {
    const Color us = pos.side_to_move();
    for (ScoredMove* m = cur; m != endMoves; ++m) {
        const Piece pc = pos.moved_piece(m->move);
        // Quiet evasions are shifted down by 1 << 28 so that they follow the captures. Among equal
        // victims, the moving piece with the lower type code goes first.
        if (pos.is_capture(m->move))
            m->value = PieceValueTable[MidgameIndex][pos.piece_on(move_to(m->move))] - type_of(pc);
        else
            m->value = mainHistory->cells[us][from_to(m->move)] +
                       2 * followUps[0]->cells[pc][move_to(m->move)] - (1 << 28);
    }
}

// Only moves scoring at least limit are ordered, so shallow nodes pay for few.
void MoveSelector::sort_quiets(int limit) {
    if (endMoves - cur < 2) return;
    ScoredMove* sortedEnd = cur;
    for (ScoredMove* p = cur + 1; p < endMoves; ++p) {
        if (p->value < limit) continue;
        // The first unsorted entry moves into the gap before the insertion. Values 5, -900, 8 with
        // limit 0 become 8, 5, -900.
        const ScoredMove moving = *p;
        *p                      = *++sortedEnd;
        ScoredMove* q           = sortedEnd;
        for (; q != cur && (q - 1)->value < moving.value; --q) *q = *(q - 1);
        *q = moving;
    }
}

template <MoveSelector::SelectRule Rule, typename Filter> Move MoveSelector::select(Filter filter) {
    while (cur < endMoves) {
        // Bringing the best to the front costs one pass per move, which beats a full sort when a
        // cut-off comes early.
        if (Rule == SelectBest) std::iter_swap(cur, std::max_element(cur, endMoves, by_value));
        const ScoredMove& m = *cur++;
        if (m.move != tableMove && filter(m)) return m.move;
    }
    return NoMove;
}

Move MoveSelector::next_move(bool skipQuiets) {
    auto any = [](const ScoredMove&) { return true; };

    switch (currentStage) {
    case StageTableMove:
    case StageEvasionTableMove:
    case StageProbeCutTableMove:
    case StageQuiescenceTableMove: ++currentStage; return tableMove;

    case StageCaptureGen:
    case StageProbeCutGen:
    case StageQuiescenceCaptureGen:
        cur = endBadCaptures = moves;
        endMoves             = generate<Captures>(pos, cur);
        score_captures();
        ++currentStage;
        return next_move(skipQuiets);

    case StageGoodCaptures:
        if (Move m = select<SelectBest>([this](const ScoredMove& sm) {
                // A higher score tolerates a larger loss: 1024 allows 69, 4096 allows 276.
                // Rejected captures are packed into slots already consumed, so no unread move is
                // overwritten.
                if (pos.see_at_least(sm.move, -69 * sm.value / 1024)) return true;
                *endBadCaptures++ = sm;
                return false;
            }))
            return m;
        // Killers and the counter move come from other positions, so the filter below checks that
        // they are quiet and playable here. A counter move equal to a killer is dropped.
        cur      = refutations;
        endMoves = refutations + 3;
        if (refutations[2].move == refutations[0].move ||
            refutations[2].move == refutations[1].move)
            --endMoves;
        ++currentStage;
        [[fallthrough]];

    case StageRefutations:
        if (Move m = select<SelectNext>([this](const ScoredMove& sm) {
                return sm.move != NoMove && !pos.is_capture(sm.move) &&
                       pos.is_pseudo_legal(sm.move);
            }))
            return m;
        ++currentStage;
        [[fallthrough]];

    case StageQuietGen:
        if (!skipQuiets) {
            // Quiet moves are generated behind the rejected captures, which must survive until
            // StageBadCaptures.
            cur      = endBadCaptures;
            endMoves = generate<Quiets>(pos, cur);
            score_quiets();
            // At depth 5, moves scoring below -15000 stay unsorted.
            sort_quiets(-3000 * depth);
        }
        ++currentStage;
        [[fallthrough]];

    case StageQuiets:
        if (!skipQuiets)
            if (Move m = select<SelectNext>([this](const ScoredMove& sm) {
                    // These three were already offered in StageRefutations.
                    return sm.move != refutations[0].move && sm.move != refutations[1].move &&
                           sm.move != refutations[2].move;
                }))
                return m;
        cur      = moves;
        endMoves = endBadCaptures;
        ++currentStage;
        [[fallthrough]];

    case StageBadCaptures: return select<SelectNext>(any);

    case StageEvasionGen:
        cur      = moves;
        endMoves = generate<Evasions>(pos, cur);
        score_evasions();
        ++currentStage;
        [[fallthrough]];

    case StageEvasions: return select<SelectBest>(any);

    case StageProbeCutCaptures:
        return select<SelectBest>(
            [this](const ScoredMove& sm) { return pos.see_at_least(sm.move, threshold); });

    case StageQuiescenceCaptures:
        if (Move m = select<SelectBest>([this](const ScoredMove& sm) {
                return depth > QsRecapturesDepth || move_to(sm.move) == recaptureSquare;
            }))
            return m;
        // The stage does not advance here, so further calls also return NoMove. Quiet checks are
        // tried only at QsChecksDepth.
        if (depth != QsChecksDepth) return NoMove;
        ++currentStage;
        [[fallthrough]];

    case StageQuietCheckGen:
        cur      = moves;
        endMoves = generate<QuietChecks>(pos, cur);
        ++currentStage;
        [[fallthrough]];

    case StageQuietChecks: return select<SelectNext>(any);
    }
    return NoMove;
}

} // namespace Corvane

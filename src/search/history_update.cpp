/*
 * Feeds the result of a searched node back into the move-ordering tables of the thread that owns
 * the position. update_node_statistics is the entry for a whole node: it rewards the best move,
 * punishes the other tried moves it is given and may punish the opponent's previous move. The
 * board must stand as it did before the best move was made, because moving and captured pieces are
 * read from it.
 */
#include "search/history_update.h"

#include <algorithm>

#include "search/thread.h"

namespace Corvane {

namespace {

void update_capture(Thread& th, const Position& pos, Move m, int bonus) {
    const Square to = move_to(m);
    th.captureStats.cells[pos.moved_piece(m)][to][type_of(pos.piece_on(to))].update(bonus);
}

} // namespace

void update_followup_histories(SearchFrame* ss, Piece pc, Square to, int bonus) {
    // Reaches back up to six frames, and seven when update_node_statistics passes ss - 1, so those
    // frames must exist even near the root.
    for (int i : {1, 2, 4, 6}) {
        // In check only the closest moves say something about the reply.
        if (i > 2 && ss->inCheck) break;
        if (is_real_move((ss - i)->currentMove))
            (ss - i)->followUpHistory->cells[pc][to].update(bonus);
    }
}

void reward_quiet_move(const Position& pos, SearchFrame* ss, Move m, int bonus, Depth depth) {
    // The test keeps the two slots different; repeating the first killer would otherwise push out
    // the second.
    if (ss->killers[0] != m) {
        ss->killers[1] = ss->killers[0];
        ss->killers[0] = m;
    }

    Thread& th     = *pos.this_thread();
    const Color us = pos.side_to_move();
    const Piece pc = pos.moved_piece(m);
    th.fromToHistory.cells[us][from_to(m)].update(bonus);
    update_followup_histories(ss, pc, move_to(m), bonus);

    // Moving straight back is rarely as good; pawns cannot.
    if (type_of(pc) != Pawn)
        th.fromToHistory.cells[us][move_to(m) * 64 + move_from(m)].update(-bonus);

    if (is_real_move((ss - 1)->currentMove)) {
        const Square prevSq                               = move_to((ss - 1)->currentMove);
        // The opponent's piece still stands on prevSq, so the reply is filed under that piece and
        // square.
        th.replyMoves.moves[pos.piece_on(prevSq)][prevSq] = m;
    }

    // Starts at depth 12, where the bonus is history_bonus(5) = 1099. The ply test also keeps the
    // index inside the table.
    if (depth > 11 && ss->ply < EarlyPlies)
        th.earlyPlyHistory.cells[ss->ply][from_to(m)].update(history_bonus(depth - 7));
}

void update_node_statistics(const Position& pos, SearchFrame* ss, Move bestMove, Value bestValue,
                            Value beta, Square prevSq, const Move* quietsTried, int quietCount,
                            const Move* capturesTried, int captureCount, Depth depth) {
    Thread& th       = *pos.this_thread();
    const Color us   = pos.side_to_move();
    const int bonus1 = history_bonus(depth + 1);
    // At depth 5, bonus1 is 1396 and bonus2 is 1099, unless bestValue beats beta by more than 126.
    // The minimum matters at depth 14, where history_bonus(15) drops to 66 while history_bonus(14)
    // is 4204.
    const int bonus2 = bestValue > beta + 126 ? bonus1 : std::min(bonus1, history_bonus(depth));

    if (!pos.is_capture_or_promotion(bestMove)) {
        reward_quiet_move(pos, ss, bestMove, bonus2, depth);
        // quietsTried must not contain bestMove, or its reward would be taken back here.
        for (int i = 0; i < quietCount; ++i) {
            const Move q = quietsTried[i];
            th.fromToHistory.cells[us][from_to(q)].update(-bonus2);
            update_followup_histories(ss, pos.moved_piece(q), move_to(q), -bonus2);
        }
    } else
        update_capture(th, pos, bestMove, bonus1);

    // The opponent's quiet move was refuted early: it was probably a poor try.
    SearchFrame* prev = ss - 1;
    // tableHit adds one to the count, so after a table hit the second move qualifies instead of
    // the first.
    if ((prev->moveCount == 1 + prev->tableHit || prev->currentMove == prev->killers[0]) &&
        pos.captured_piece() == NoPiece)
        update_followup_histories(prev, pos.piece_on(prevSq), prevSq, -bonus1);

    // Tried captures are punished whatever kind the best move was, while tried quiet moves are
    // punished only when a quiet move won.
    for (int i = 0; i < captureCount; ++i) update_capture(th, pos, capturesTried[i], -bonus1);
}

} // namespace Corvane

/*
 * Searches the game tree by alpha-beta, giving a child the negated and swapped window and negating
 * its result. alpha_beta tries the transposition table, tablebases and static evaluation for an
 * early answer, then loops over the moves of a MoveSelector with pruning, extensions and
 * reductions, and passes to quiescence when depth runs out. Nodes communicate through the
 * SearchFrame array, so a frame's current move and history table must be set before the child is
 * searched. History tables carry experience between nodes of a thread, while the transposition
 * table and the thread markers are shared between threads.
 */
#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "board/move_text.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/evaluate.h"
#include "platform/sync_output.h"
#include "search/history_update.h"
#include "search/move_selector.h"
#include "search/search_frame.h"
#include "search/tablebase_hooks.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "search/transposition.h"

namespace Corvane {

int ReductionTable[256];
ThreadMarker ThreadMarkers[ThreadMarkerCount];

// Entry 0 is set by hand because log(0) is not finite. With one thread, entry 10 is 21.3 *
// log(10.58), cut to 50. The values depend on threadCount, so another count needs a new call.
void init_reductions(std::size_t threadCount) {
    ReductionTable[0] = 0;
    for (int i = 1; i < 256; ++i)
        ReductionTable[i] = int((21.3 + 2 * std::log(double(threadCount))) *
                                std::log(i + 0.25 * std::log(double(i))));
}

namespace {

// The follow-up histories of the moves 1, 2, 4 and 6 plies back, at the slots the move
// selector and the history updates read; 3 and 5 plies back are not used.
struct FollowUpTables {
    const PieceSquareHistory* at[6];
};

FollowUpTables follow_up_tables(const SearchFrame* ss) {
    return {{(ss - 1)->followUpHistory, (ss - 2)->followUpHistory, nullptr,
             (ss - 4)->followUpHistory, nullptr, (ss - 6)->followUpHistory}};
}

// A draw scored slightly off zero, varying by node, so that the search does not
// steer into repetitions blindly.
Value draw_value(const Thread* th) {
    // An odd node count gives 1, an even one -1.
    return (th->nodes.load(std::memory_order_relaxed) & 1) ? 1 : -1;
}

Value evaluate(const Position& pos) {
    Thread* th = pos.this_thread();
    return Eval::evaluate(pos, th->evalData, th->nodes.load(std::memory_order_relaxed));
}

// Spreads a small move number over 64 bits, so that XOR with a position key leads to an unrelated
// table slot.
Key mix(Move m) {
    return std::uint64_t(std::int64_t(m)) * 6364136223846793005ULL + 1442695040888963407ULL;
}

// Used after a normal move has been made: if going back would lose material, the piece was under
// attack where it stood, and the move deserves less reduction.
Move reversed(Move m) { return encode_move(move_to(m), move_from(m)); }

// The child line must end with NoMove. A null childPv leaves a line of one move, and the buffers
// of MaxPly + 1 have room for the terminator.
void update_pv(Move* pv, Move m, const Move* childPv) {
    *pv++ = m;
    if (childPv)
        while (*childPv != NoMove) *pv++ = *childPv++;
    *pv = NoMove;
}

bool stopped() { return threadPool.stop.load(std::memory_order_relaxed); }

// Releases a claimed thread marker on every way out of a node.
struct MarkerClaim {
    // Stays null in a node that found the slot taken, so the destructor leaves another holder's
    // claim alone.
    ThreadMarker* marker = nullptr;
    ~MarkerClaim() {
        if (marker) marker->thread.store(nullptr, std::memory_order_relaxed);
    }
};

} // namespace

// The result is from the view of the side to move and may lie outside alpha and beta. NonPv calls
// use a window one point wide, which asks only whether the value reaches a bound. cutNode marks a
// node expected to fail high; it adds reduction and lets probcut try more moves.
template <NodeKind Kind>
Value alpha_beta(Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth,
                 bool cutNode) {
    constexpr bool PvNode = Kind == Pv;
    const bool rootNode   = PvNode && ss->ply == 0;
    Thread* thisThread    = pos.this_thread();

    // An upcoming repetition is a draw we can force: raise alpha to it.
    if (!rootNode && pos.fifty_move_counter() >= 3 && alpha < DrawValue &&
        pos.has_upcoming_repetition(ss->ply)) {
        alpha = draw_value(thisThread);
        if (alpha >= beta) return alpha;
    }

    // Depth may be negative here: at depth 3 the null move reduces by at least 4.
    if (depth <= 0) return quiescence<Kind>(pos, ss, alpha, beta, 0);

    Move pv[PvNode ? MaxPly + 1 : 1];
    PositionState st;
    Move capturesTried[32], quietsTried[64];

    ss->inCheck              = pos.checkers() != 0;
    // No move has been made at this node yet, so this is what the opponent's last move captured.
    // It is read now because make_move changes it.
    const Piece lastCaptured = pos.captured_piece();
    const Color us           = pos.side_to_move();
    ss->moveCount            = 0;
    int moveCount            = 0;
    Value bestValue          = -InfiniteValue;
    Value maxValue           = InfiniteValue;

    if (thisThread == threadPool.main()) static_cast<MainThread*>(thisThread)->poll_clock();

    if (PvNode && thisThread->maxPlyReached < ss->ply + 1) thisThread->maxPlyReached = ss->ply + 1;

    if (!rootNode) {
        // A stopped search leaves before it does any further work. At MaxPly the evaluation stands
        // in for a search, except in check, where this code takes a draw score instead.
        if (stopped() || pos.is_draw(ss->ply) || ss->ply >= MaxPly)
            return (ss->ply >= MaxPly && !ss->inCheck) ? evaluate(pos) : draw_value(thisThread);

        // Mate distance pruning: no line from here can beat a shorter mate found already.
        alpha = std::max(mated_in(ss->ply), alpha);
        beta  = std::min(mate_in(ss->ply + 1), beta);
        if (alpha >= beta) return alpha;
    }

    (ss + 1)->ply         = ss->ply + 1;
    (ss + 1)->pvFlag      = false;
    (ss + 1)->skippedMove = NoMove;
    (ss + 2)->killers[0] = (ss + 2)->killers[1] = NoMove;
    // The frame two plies ahead is reset by its grandparent rather than by itself, so that the
    // grandchildren of this node can share killers.
    if (!rootNode) (ss + 2)->historyScore = 0;
    const Square lastTo = move_to((ss - 1)->currentMove);

    // Table probe.
    const Move skippedMove = ss->skippedMove;
    // A search without its best move must not answer for the real position, so it probes and
    // stores under a different key.
    const Key nodeKey      = skippedMove ? pos.table_key() ^ mix(skippedMove) : pos.table_key();
    bool found;
    HashEntry* tte = transpositionTable.probe(nodeKey, found);
    ss->tableHit   = found;
    // Stored mate scores count from the node, not from the root, so the ply is needed to convert
    // them.
    const Value tableValue =
        found ? value_from_table(tte->value(), ss->ply, pos.fifty_move_counter()) : NoneValue;
    // At the root the move comes from the list, since with several lines the table may hold the
    // best move of an earlier line.
    const Move tableMove = rootNode ? thisThread->rootMoveList[thisThread->currentLine].pv[0]
                           : found  ? tte->move()
                                    : NoMove;
    // Once stored as part of a principal line, a position keeps the flag in later NonPv visits. A
    // search with a skipped move keeps the flag of the node it belongs to.
    if (!skippedMove) ss->pvFlag = PvNode || (found && tte->is_pv());
    const bool wasPvNode = !PvNode && ss->pvFlag;

    // The opponent's quiet move is credited in the row of the ply where it was played, so a node
    // at ply 1 updates row 0. The test for a real move also excludes the root, where the row would
    // be -1.
    if (ss->pvFlag && depth > 12 && ss->ply - 1 < 4 && !lastCaptured &&
        is_real_move((ss - 1)->currentMove))
        thisThread->earlyPlyHistory.cells[ss->ply - 1][from_to((ss - 1)->currentMove)].update(
            history_bonus(depth - 5));

    // A moving average over about 4096 probes: if half of them hit, it settles near 2097152.
    thisThread->tableHitRate =
        (4095 * thisThread->tableHitRate) / 4096 + 1024 * std::uint64_t(found);

    // Table cut-off at non-PV nodes.
    if (!PvNode && found && tte->depth() >= depth && tableValue != NoneValue &&
        (tte->bound() & (tableValue >= beta ? LowerBound : UpperBound))) {
        // The histories learn from a table cut-off as they would from a search. A quiet move that
        // reached beta is rewarded, and one that failed low is marked down.
        if (tableMove) {
            if (tableValue >= beta) {
                if (!pos.is_capture_or_promotion(tableMove))
                    reward_quiet_move(pos, ss, tableMove, history_bonus(depth), depth);
                // The opponent's move was quiet and among the first two tried, yet it is refuted
                // here, so its follow-up score drops.
                if ((ss - 1)->moveCount <= 2 && !lastCaptured)
                    update_followup_histories(ss - 1, pos.piece_on(lastTo), lastTo,
                                              -history_bonus(depth + 1));
            } else if (!pos.is_capture_or_promotion(tableMove)) {
                thisThread->fromToHistory.cells[us][from_to(tableMove)].update(
                    -history_bonus(depth));
                update_followup_histories(ss, pos.piece_on(move_from(tableMove)),
                                          move_to(tableMove), -history_bonus(depth));
            }
        }
        // Near the fifty-move limit a stored result may have turned into a draw.
        if (pos.fifty_move_counter() < 90) return tableValue;
    }

    // Tablebase probe.
    if (!rootNode && tablebase_probe_limit()) {
        int pieces = popcount(pos.pieces());
        // With fewer pieces than the limit a probe is made at any depth; at exactly the limit,
        // only from the probe depth upwards. The result holds only with a fresh fifty-move counter
        // and no castling rights.
        if ((pieces < tablebase_probe_limit() ||
             (pieces == tablebase_probe_limit() && depth >= tablebase_probe_depth())) &&
            pos.fifty_move_counter() == 0 && !pos.castling_rights()) {
            bool ok;
            int wdl = tablebase_wdl(pos, ok);
            // A probe can be slow, so the next poll_clock call is made to read the clock.
            if (thisThread == threadPool.main())
                static_cast<MainThread*>(thisThread)->clockCountdown = 0;
            if (ok) {
                thisThread->tbHitCount.fetch_add(1, std::memory_order_relaxed);
                // Under the fifty-move rule a result of 1 or -1 is a win or loss that the rule
                // turns into a draw, and it scores 2 or -2. Without the rule both count as
                // decided.
                int drawScore = tablebase_rule50() ? 1 : 0;
                Value value;
                Bound b;
                if (wdl < -drawScore) {
                    // The ply term prefers a later loss, and below an earlier win.
                    value = -MateThreshold + ss->ply + 1;
                    b     = UpperBound;
                } else if (wdl > drawScore) {
                    value = MateThreshold - ss->ply - 1;
                    b     = LowerBound;
                } else {
                    value = DrawValue + 2 * wdl * drawScore;
                    b     = ExactBound;
                }
                // A win is only a lower bound and a loss only an upper one, so they end the node
                // only if they fall on the right side of the window.
                if (b == ExactBound || (b == LowerBound ? value >= beta : value <= alpha)) {
                    tte->save(nodeKey, value_to_table(value, ss->ply), ss->pvFlag, b,
                              std::min(MaxPly - 1, depth + 6), NoMove, NoneValue);
                    return value;
                }
                // A PV node still needs a line of moves, so the search goes on, with a win as
                // floor for bestValue and a loss as ceiling, applied after the loop.
                if (PvNode) {
                    if (b == LowerBound) {
                        bestValue = value;
                        alpha     = std::max(alpha, value);
                    } else
                        maxValue = value;
                }
            }
        }
    }

    Value eval;
    bool improving;
    Value value;
    Move m;

    // In check there is no static evaluation. NoneValue tells later nodes so, and the jump passes
    // over the pruning that would need one.
    if (ss->inCheck) {
        ss->staticEval = eval = NoneValue;
        improving             = false;
        goto moves_loop;
    } else if (found) {
        ss->staticEval = eval = tte->eval();
        if (eval == NoneValue) ss->staticEval = eval = evaluate(pos);
        if (eval == DrawValue) eval = draw_value(thisThread);
        // The table value replaces the estimate only if its bound points the right way. With an
        // evaluation of 40, a lower bound of 90 gives 90, but an upper bound of 90 leaves 40.
        // staticEval keeps the unadjusted figure.
        if (tableValue != NoneValue &&
            (tte->bound() & (tableValue > eval ? LowerBound : UpperBound)))
            eval = tableValue;
    } else {
        // After a null move the board is the same with the other side to move, so the previous
        // evaluation is negated and 56 added: 100 becomes -44.
        eval = (ss - 1)->currentMove == NullMove ? 56 - (ss - 1)->staticEval : evaluate(pos);
        ss->staticEval = eval;
        // NoBound keeps this entry from causing a cut-off, while its evaluation can be reused.
        tte->save(nodeKey, NoneValue, ss->pvFlag, NoBound, NoDepth, NoMove, eval);
    }

    // A quiet move that made the evaluation swing gets credit or blame for it.
    if (is_real_move((ss - 1)->currentMove) && !(ss - 1)->inCheck && !lastCaptured) {
        // The two evaluations are from opposite sides, so a sum below 56 means the move gained for
        // its player. With 50 before and -20 now at depth 6, the bonus is -24 * -26 = 624.
        int bonus =
            std::clamp(-4 * depth * ((ss - 1)->staticEval + ss->staticEval - 56), -1000, 1000);
        thisThread->fromToHistory.cells[opposite(us)][from_to((ss - 1)->currentMove)].update(bonus);
    }

    // Compares with our evaluation two plies ago, or four if we were in check then. With neither
    // known, the position counts as improving.
    improving = (ss - 2)->staticEval == NoneValue
                    ? ss->staticEval > (ss - 4)->staticEval || (ss - 4)->staticEval == NoneValue
                    : ss->staticEval > (ss - 2)->staticEval;

    // These shortcuts return bounds instead of exact values and produce no line, so PV nodes skip
    // them. The futility margin at depth 5 is 1170, or 936 when improving.
    if (!PvNode) {
        // Futility: far enough above beta that the opponent's move will not help.
        if (depth < 9 && eval - 234 * (depth - improving) >= beta && eval < KnownWinValue)
            return eval;

        // Null move.
        if ((ss - 1)->currentMove != NullMove && (ss - 1)->historyScore < 24185 && eval >= beta &&
            eval >= ss->staticEval &&
            ss->staticEval >= beta - 24 * depth - 34 * improving + 162 * ss->pvFlag + 159 &&
            !skippedMove && pos.non_pawn_material(us) &&
            (ss->ply >= thisThread->nullVerifyPly || us != thisThread->nullVerifySide)) {
            // At depth 12 with eval 400 above beta, this is 7 + 2 = 9, which leaves depth 3.
            Depth R = (1062 + 68 * depth) / 256 + std::min((eval - beta) / 190, 3);

            // The child sees NullMove in this frame, which stops it from passing in turn and lets
            // it derive its evaluation from ours.
            ss->currentMove     = NullMove;
            ss->followUpHistory = &thisThread->followUpHistory[0][0].tables[NoPiece][0];
            pos.make_null_move(st);
            Value nullValue =
                -alpha_beta<NonPv>(pos, ss + 1, -beta, -beta + 1, depth - R, !cutNode);
            pos.unmake_null_move();

            if (nullValue >= beta) {
                // Mates found behind a null move are not proven.
                if (nullValue >= TablebaseWinThreshold) nullValue = beta;
                // No second verification starts inside a running one, and at lower depths with an
                // ordinary beta the result is accepted as it is.
                if (thisThread->nullVerifyPly || (std::abs(beta) < KnownWinValue && depth < 14))
                    return nullValue;

                // Verify at high depth, with null moves off for us, against zugzwang.
                thisThread->nullVerifyPly  = ss->ply + 3 * (depth - R) / 4;
                // Together with the ply set above, this bars our null moves until the search is
                // deep enough. From ply 4 with depth 16 and a reduction of 9, the bar ends at ply
                // 4 + 21 / 4 = 9.
                thisThread->nullVerifySide = us;
                Value v = alpha_beta<NonPv>(pos, ss, beta - 1, beta, depth - R, false);
                thisThread->nullVerifyPly = 0;
                if (v >= beta) return nullValue;
            }
        }

        // Probcut: a good capture that beats beta by a margin at reduced depth.
        if (depth > 4 && std::abs(beta) < TablebaseWinThreshold) {
            // The margin is 209, or 165 when improving.
            const Value cutBeta = beta + 209 - 44 * improving;
            const bool deepEntry =
                ss->tableHit && tte->depth() >= depth - 3 && tableValue != NoneValue;
            // A deep enough entry settles the matter without a search: it either proves the cut
            // or, in the test after this one, shows that trying is pointless.
            if (deepEntry && tableValue >= cutBeta && tableMove &&
                pos.is_capture_or_promotion(tableMove))
                return cutBeta;
            if (!(deepEntry && tableValue < cutBeta)) {
                // The threshold is what the exchange must win to lift the evaluation to cutBeta:
                // 309 against an evaluation of 100 asks for 209.
                MoveSelector mp(pos, tableMove, cutBeta - ss->staticEval,
                                &thisThread->captureStats);
                const bool savedPv = ss->pvFlag;
                // Children read this flag from their parent's frame, so it is cleared for these
                // trial searches and restored afterwards. The saved value goes into the table.
                ss->pvFlag         = false;
                int cutCount       = 0;
                while ((m = mp.next_move()) != NoMove && cutCount < 2 + 2 * cutNode) {
                    if (m == skippedMove || !pos.is_legal(m)) continue;
                    ++cutCount;
                    ss->currentMove     = m;
                    ss->followUpHistory = &thisThread->followUpHistory[ss->inCheck][true]
                                               .tables[pos.moved_piece(m)][move_to(m)];
                    pos.make_move(m, st, pos.move_gives_check(m));
                    // Quiescence acts as a cheap filter, and the search at depth - 4 runs only if
                    // the capture still holds.
                    value = -quiescence<NonPv>(pos, ss + 1, -cutBeta, -cutBeta + 1, 0);
                    if (value >= cutBeta)
                        value = -alpha_beta<NonPv>(pos, ss + 1, -cutBeta, -cutBeta + 1, depth - 4,
                                                   !cutNode);
                    pos.unmake_move(m);
                    if (value >= cutBeta) {
                        // An entry of at least this depth with a value is kept instead of being
                        // overwritten by the shallower result.
                        if (!(ss->tableHit && tte->depth() >= depth - 3 && tableValue != NoneValue))
                            tte->save(nodeKey, value_to_table(value, ss->ply), savedPv, LowerBound,
                                      depth - 3, m, ss->staticEval);
                        return value;
                    }
                }
                ss->pvFlag = savedPv;
            }
        }
    }

    // Without a table move a PV node is searched shallower first.
    if (PvNode && depth >= 6 && !tableMove) depth -= 2;

moves_loop:
    const bool tableMoveIsCapture = tableMove && pos.is_capture_or_promotion(tableMove);

    // In check the probcut above was jumped over, so here the table entry alone must show a
    // capture that beats beta by 400.
    if (!PvNode && ss->inCheck && depth >= 4 && tableMoveIsCapture && (tte->bound() & LowerBound) &&
        tte->depth() >= depth - 3 && tableValue >= beta + 400 &&
        std::abs(tableValue) <= KnownWinValue && std::abs(beta) <= KnownWinValue)
        return beta + 400;

    // The selector keeps a pointer into this array, so the array must live as long as the loop
    // does.
    const FollowUpTables followUps            = follow_up_tables(ss);
    const PieceSquareHistory* const* contHist = followUps.at;
    // The move on record as a reply to this piece arriving on this square; the selector offers it
    // after the killers.
    const Move countermove = thisThread->replyMoves.moves[pos.piece_on(lastTo)][lastTo];
    MoveSelector mp(pos, tableMove, depth, &thisThread->fromToHistory, &thisThread->earlyPlyHistory,
                    &thisThread->captureStats, contHist, countermove, ss->killers, ss->ply);

    MarkerClaim claim;
    bool marked = false;
    if (ss->ply < 8) {
        // The mask works as a modulus only while ThreadMarkerCount is a power of two. If another
        // thread holds the same position, late moves are reduced one ply more, which spreads the
        // threads over different work.
        ThreadMarker& b = ThreadMarkers[nodeKey & (ThreadMarkerCount - 1)];
        Thread* holder  = b.thread.load(std::memory_order_relaxed);
        if (!holder) {
            b.thread.store(thisThread, std::memory_order_relaxed);
            b.key.store(nodeKey, std::memory_order_relaxed);
            claim.marker = &b;
        } else
            marked = holder != thisThread && b.key.load(std::memory_order_relaxed) == nodeKey;
    }

    value                  = bestValue;
    bool skipQuietsFlag    = false;
    bool singularQuietFlag = false;
    int quietCount = 0, captureCount = 0;
    Move bestMove = NoMove;

    // At depth 8 the bound lies 16 below the table value and the test depth is 3; for a former PV
    // node it is 20 and 5. Without a table value the figure is meaningless, and the extension test
    // below then keeps it from being used.
    const Value singularBound       = tableValue - ((wasPvNode + 4) * depth) / 2;
    const Depth singularSearchDepth = (depth - 1 + 3 * wasPvNode) / 2;
    const bool expectFailLow        = PvNode && tableMove && (tte->bound() & UpperBound) &&
                               tableValue < alpha + 200 + 100 * depth && tte->depth() >= depth;

    while ((m = mp.next_move(skipQuietsFlag)) != NoMove) {
        if (m == skippedMove) continue;
        if (rootNode) {
            // Limits the root to the moves from the current line to the end of its tablebase
            // group. The best moves of earlier lines are thereby left out.
            auto first = thisThread->rootMoveList.begin() + thisThread->currentLine;
            auto last  = thisThread->rootMoveList.begin() + thisThread->lineGroupEnd;
            if (std::find(first, last, m) == last) continue;
        } else if (!pos.is_legal(m))
            continue;

        ss->moveCount = ++moveCount;

        if (rootNode && thisThread == threadPool.main() && timeManager.elapsed() > 3000)
            sync_println("info depth " + std::to_string(depth) + " currmove " +
                         move_to_text(m, pos.is_chess960()) + " currmovenumber " +
                         std::to_string(moveCount + thisThread->currentLine));
        // Cleared so that a move searched without a PV search cannot pass on the line of the move
        // before it.
        if (PvNode) (ss + 1)->pv = nullptr;

        int extension         = 0;
        const bool isTactical = pos.is_capture_or_promotion(m);
        const Square from = move_from(m), to = move_to(m);
        const Piece movedPiece = pos.piece_on(from);
        const bool givesCheck  = pos.move_gives_check(m);
        Depth newDepth         = depth - 1;

        // Shallow-depth pruning.
        if (!rootNode && pos.non_pawn_material(us) && bestValue > -TablebaseWinThreshold) {
            // Takes effect at the next next_move call, which then leaves out the remaining quiet
            // moves. The enclosing test asks for a score that is not lost first, so pruning cannot
            // hide the only escape.
            skipQuietsFlag   = moveCount >= late_move_limit(improving, depth);
            // An estimate of the depth left after reduction; the pruning tests below use it in
            // place of the nominal depth.
            int reducedDepth = std::max(newDepth - reduction(improving, depth, moveCount), 0);

            if (isTactical || givesCheck) {
                if (!givesCheck && reducedDepth == 0 &&
                    thisThread->captureStats.cells[movedPiece][to][type_of(pos.piece_on(to))] < 0)
                    continue;
                // At depth 4 an exchange may lose up to 872.
                if (!pos.see_at_least(m, -218 * depth)) continue;
            } else {
                if (reducedDepth < 4 + ((ss - 1)->historyScore > 0 || (ss - 1)->moveCount == 1) &&
                    contHist[0]->cells[movedPiece][to] < 0 &&
                    contHist[1]->cells[movedPiece][to] < 0)
                    continue;
                // At reduced depth 3 the margin is 174 + 471 = 645. A quiet move with a very good
                // follow-up record is spared even if the evaluation stays below alpha.
                if (reducedDepth < 7 && !ss->inCheck &&
                    ss->staticEval + 174 + 157 * reducedDepth <= alpha &&
                    contHist[0]->cells[movedPiece][to] + contHist[1]->cells[movedPiece][to] +
                            contHist[3]->cells[movedPiece][to] +
                            contHist[5]->cells[movedPiece][to] / 3 <
                        28255)
                    continue;
                // The tolerated loss grows with depth: 625 at reduced depth 5. The cap of 18 keeps
                // the factor at 12 or more, so the sign cannot flip.
                if (!pos.see_at_least(m, -(30 - std::min(reducedDepth, 18)) * reducedDepth *
                                             reducedDepth))
                    continue;
            }
        }

        // Extensions.
        if (depth >= 7 && m == tableMove && !rootNode && !skippedMove &&
            std::abs(tableValue) < KnownWinValue && (tte->bound() & LowerBound) &&
            tte->depth() >= depth - 3) {
            // Singular: every other move fails well below the table value.
            ss->skippedMove = m;
            // The node is searched again in its own frame without the table move. With a table
            // value of 60 at depth 8 the bound is 44; if the other moves stay below it, the table
            // move stands alone and gets an extra ply.
            value           = alpha_beta<NonPv>(pos, ss, singularBound - 1, singularBound,
                                      singularSearchDepth, cutNode);
            ss->skippedMove = NoMove;
            if (value < singularBound) {
                extension         = 1;
                singularQuietFlag = !tableMoveIsCapture;
            } else if (singularBound >= beta)
                return singularBound; // several moves beat beta: multi-cut
            else if (tableValue >= beta) {
                // The table move promises beta but did not prove to stand alone. If the rest also
                // reach beta at about half depth, the node is cut.
                ss->skippedMove = m;
                value = alpha_beta<NonPv>(pos, ss, beta - 1, beta, (depth + 3) / 2, cutNode);
                ss->skippedMove = NoMove;
                if (value >= beta) return beta;
            }
        } else if (givesCheck && ((pos.blockers_for_king(opposite(us)) & square_bb(from)) ||
                                  pos.see_at_least(m, 0)))
            extension = 1;
        else if (PieceValueTable[EndgameIndex][pos.captured_piece()] > 208 &&
                 pos.non_pawn_material(White) + pos.non_pawn_material(Black) <= 2552)
            extension = 1;

        // In the last extension test captured_piece() still means the opponent's previous capture,
        // because this move has not been made yet.
        newDepth += extension;

        // Requested before the move is made, so that the table memory can load in the meantime.
        __builtin_prefetch(transpositionTable.cluster_for(pos.key_after_move(m)));
        ss->currentMove = m;
        ss->followUpHistory =
            &thisThread->followUpHistory[ss->inCheck][isTactical].tables[movedPiece][to];
        pos.make_move(m, st, givesCheck);

        const Piece captured = pos.captured_piece();
        // Good ordering makes late moves unlikely to matter, so they are searched shallower first.
        // The first move is exempt, at the root the first three, and captures are reduced only
        // under one of the listed conditions.
        if (depth >= 3 && moveCount > 1 + 2 * rootNode &&
            (!isTactical || skipQuietsFlag ||
             ss->staticEval + PieceValueTable[EndgameIndex][captured] <= alpha ||
             (!PvNode && cutNode) ||
             (!PvNode && !wasPvNode &&
              thisThread->captureStats.cells[movedPiece][to][type_of(captured)] < 3678) ||
             thisThread->tableHitRate < 1769472)) {
            Depth r = reduction(improving, depth, moveCount);
            // The mark is about 52 percent of hits; below about 42 percent, the condition above
            // lets captures be reduced too.
            if (thisThread->tableHitRate > 2199552) r -= 1;
            if (marked) r += 1;
            if (ss->pvFlag && !expectFailLow) r -= 2;
            if ((rootNode || !PvNode) && thisThread->iterationDepth > 10 &&
                thisThread->bestMoveChangeCount.load(std::memory_order_relaxed) <= 2)
                r += 1;
            if (skipQuietsFlag && !wasPvNode) r += 1;
            // The opponent tried more than 13 moves before this one, so it was probably a poor
            // move and our replies deserve a closer look.
            if ((ss - 1)->moveCount > 13) r -= 1;
            if (singularQuietFlag) r -= 1;

            if (!isTactical) {
                if (tableMoveIsCapture) r += 1;
                // Repeated fail-highs at the root cut late moves harder: four of them at move 64
                // add 16 * 64 / 512 = 2.
                if (rootNode)
                    r += thisThread->failHighCount * thisThread->failHighCount * moveCount / 512;
                if (!PvNode && cutNode)
                    r += 2;
                else if (move_kind(m) == Normal && !pos.see_at_least(reversed(m), 0))
                    r -= 2 + ss->pvFlag - (type_of(movedPiece) == Pawn);

                const int mainHist = thisThread->fromToHistory.cells[us][from_to(m)];
                // Sums the move's record, shifted down so that a middling one comes out negative.
                // The child reads it through its previous frame.
                ss->historyScore   = mainHist + contHist[0]->cells[movedPiece][to] +
                                   contHist[1]->cells[movedPiece][to] +
                                   contHist[3]->cells[movedPiece][to] - 4741;
                if (ss->historyScore >= -89 && (ss - 1)->historyScore < -116)
                    r -= 1;
                else if ((ss - 1)->historyScore >= -112 && ss->historyScore < -100)
                    r += 1;
                // Good history lowers the reduction and bad history raises it: a score of 30000
                // out of check takes off 2 plies.
                if (ss->inCheck)
                    r -= (mainHist + contHist[0]->cells[movedPiece][to] - 3833) / 16384;
                else
                    r -= ss->historyScore / 14790;
            } else if (!givesCheck &&
                       ss->staticEval + PieceValueTable[EndgameIndex][captured] + 210 * depth <=
                           alpha)
                r += 1;

            // With newDepth 7, a reduction of 3 gives depth 4. A reduction of -2 gives 8 for the
            // first five moves and 7 after that. The floor of 1 keeps the move out of quiescence.
            Depth d = std::max(1, std::min(newDepth - r, newDepth + (r < -1 && moveCount <= 5)));
            value   = -alpha_beta<NonPv>(pos, ss + 1, -(alpha + 1), -alpha, d, true);
            // A reduced search that beats alpha is not trusted until the full depth confirms it.
            // The outcome also adjusts the quiet move's follow-up history.
            if (value > alpha && d < newDepth) {
                value = -alpha_beta<NonPv>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);
                if (!isTactical)
                    update_followup_histories(ss, movedPiece, to,
                                              value > alpha ? history_bonus(newDepth)
                                                            : -history_bonus(newDepth));
            }
        } else if (!PvNode || moveCount > 1)
            value = -alpha_beta<NonPv>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);

        // The narrow searches only show that a move beats alpha; the exact score and the line come
        // from this one. Away from the root a value at or above beta cuts anyway, so it is not
        // repeated.
        if (PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
            pv[0]        = NoMove;
            (ss + 1)->pv = pv;
            value        = -alpha_beta<Pv>(pos, ss + 1, -beta, -alpha,
                                    std::min(rootNode ? depth : depth + 1, newDepth), false);
        }

        pos.unmake_move(m);

        // The value of an interrupted search is meaningless; callers discard it.
        if (stopped()) return 0;

        if (rootNode) {
            RootMoveInfo& rm =
                *std::find(thisThread->rootMoveList.begin(), thisThread->rootMoveList.end(), m);
            // Moves that do not raise alpha have only a bound, not a score. They get
            // -InfiniteValue, and the stable sort of the caller keeps their order.
            if (moveCount == 1 || value > alpha) {
                rm.score         = value;
                rm.maxPlyReached = thisThread->maxPlyReached;
                rm.pv.resize(1);
                for (const Move* p = (ss + 1)->pv; p && *p != NoMove; ++p) rm.pv.push_back(*p);
                // A later move took the lead; the main thread turns this count into extra thinking
                // time.
                if (moveCount > 1)
                    thisThread->bestMoveChangeCount.fetch_add(1, std::memory_order_relaxed);
            } else
                rm.score = -InfiniteValue;
        }

        if (value > bestValue) {
            bestValue = value;
            if (value > alpha) {
                bestMove = m;
                if (PvNode && !rootNode) update_pv(ss->pv, m, (ss + 1)->pv);
                if (PvNode && value < beta)
                    alpha = value;
                else {
                    ss->historyScore = 0;
                    break;
                }
            }
        }

        // Moves that failed are kept so that update_node_statistics receives them along with the
        // best one. Beyond 32 captures or 64 quiet moves they are simply not recorded.
        if (m != bestMove) {
            if (isTactical && captureCount < 32)
                capturesTried[captureCount++] = m;
            else if (!isTactical && quietCount < 64)
                quietsTried[quietCount++] = m;
        }
    }

    // moveCount rises before pruning, so zero means there was no move to play. With a skipped move
    // that is a fail-low, not mate or stalemate.
    if (!moveCount)
        bestValue = skippedMove ? alpha : ss->inCheck ? mated_in(ss->ply) : DrawValue;
    else if (bestMove)
        update_node_statistics(pos, ss, bestMove, bestValue, beta, lastTo, quietsTried, quietCount,
                               capturesTried, captureCount, depth);
    else if ((depth >= 3 || PvNode) && !lastCaptured)
        // The opponent's move that made all of ours fail low gets credit.
        update_followup_histories(ss - 1, pos.piece_on(lastTo), lastTo, history_bonus(depth));

    // Applies the ceiling set by a tablebase loss.
    if (PvNode) bestValue = std::min(bestValue, maxValue);

    // A node that fails low takes over the flag of its parent, while one that succeeds keeps its
    // own only if the child frame has it too.
    if (bestValue <= alpha)
        ss->pvFlag = ss->pvFlag || ((ss - 1)->pvFlag && depth > 3);
    else if (depth > 3)
        ss->pvFlag = ss->pvFlag && (ss + 1)->pvFlag;

    // Results of later root lines leave out the better moves, so they must not be stored as the
    // value of the position.
    if (!skippedMove && !(rootNode && thisThread->currentLine > 0))
        tte->save(nodeKey, value_to_table(bestValue, ss->ply), ss->pvFlag,
                  bestValue >= beta    ? LowerBound
                  : PvNode && bestMove ? ExactBound
                                       : UpperBound,
                  depth, bestMove, ss->staticEval);

    return bestValue;
}

// Resolves captures, and at first also quiet checks, until the position is calm enough to
// evaluate. Depth starts at 0 and falls by one a ply, which narrows the moves the selector offers.
// The side to move may decline them all and keep the static evaluation, except in check, where
// evasions are searched.
template <NodeKind Kind>
Value quiescence(Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth) {
    constexpr bool PvNode = Kind == Pv;

    Move pv[PvNode ? MaxPly + 1 : 1];
    PositionState st;
    // alpha may rise below, and the original is needed at the end to tell an exact score from an
    // upper bound.
    Value oldAlpha = alpha;

    if (PvNode) {
        (ss + 1)->pv = pv;
        ss->pv[0]    = NoMove;
    }

    Thread* thisThread = pos.this_thread();
    (ss + 1)->ply      = ss->ply + 1;
    Move bestMove      = NoMove;
    ss->inCheck        = pos.checkers() != 0;
    int moveCount      = 0;

    if (pos.is_draw(ss->ply) || ss->ply >= MaxPly)
        return (ss->ply >= MaxPly && !ss->inCheck) ? evaluate(pos) : DrawValue;

    // Two table depths suffice: one for nodes that tried quiet checks or were in check, one for
    // the rest. An entry of the second kind cannot answer for the first.
    const Depth tableDepth =
        ss->inCheck || depth >= QsChecksDepth ? QsChecksDepth : QsNoChecksDepth;
    const Key nodeKey = pos.table_key();
    bool found;
    HashEntry* tte = transpositionTable.probe(nodeKey, found);
    ss->tableHit   = found;
    const Value tableValue =
        found ? value_from_table(tte->value(), ss->ply, pos.fifty_move_counter()) : NoneValue;
    const Move tableMove = found ? tte->move() : NoMove;
    const bool pvHit     = found && tte->is_pv();

    if (!PvNode && found && tte->depth() >= tableDepth && tableValue != NoneValue &&
        (tte->bound() & (tableValue >= beta ? LowerBound : UpperBound)))
        return tableValue;

    Value bestValue, futilityBase;
    if (ss->inCheck) {
        ss->staticEval = NoneValue;
        // Keeping the static evaluation is no option in check. The lowest value also lets the end
        // of the function recognise mate.
        bestValue = futilityBase = -InfiniteValue;
    } else {
        if (found) {
            ss->staticEval = bestValue = tte->eval();
            if (bestValue == NoneValue) ss->staticEval = bestValue = evaluate(pos);
            if (tableValue != NoneValue &&
                (tte->bound() & (tableValue > bestValue ? LowerBound : UpperBound)))
                bestValue = tableValue;
        } else
            ss->staticEval = bestValue =
                (ss - 1)->currentMove == NullMove ? 56 - (ss - 1)->staticEval : evaluate(pos);

        // Stand pat.
        if (bestValue >= beta) {
            if (!found)
                tte->save(nodeKey, value_to_table(bestValue, ss->ply), false, LowerBound, NoDepth,
                          NoMove, ss->staticEval);
            return bestValue;
        }
        // The static evaluation serves as a lower bound, since the side to move need not capture.
        if (PvNode && bestValue > alpha) alpha = bestValue;
        futilityBase = bestValue + 155;
    }

    const FollowUpTables followUps            = follow_up_tables(ss);
    const PieceSquareHistory* const* contHist = followUps.at;
    MoveSelector mp(pos, tableMove, depth, &thisThread->fromToHistory, &thisThread->captureStats,
                    contHist, move_to((ss - 1)->currentMove));

    Move m;
    while ((m = mp.next_move()) != NoMove) {
        const bool givesCheck  = pos.move_gives_check(m);
        const bool isTactical  = pos.is_capture_or_promotion(m);
        const Square to        = move_to(m);
        const Piece movedPiece = pos.piece_on(move_from(m));
        ++moveCount;

        if (bestValue > -TablebaseWinThreshold && !givesCheck && futilityBase > -KnownWinValue &&
            move_kind(m) != Promotion) {
            // Two moves are examined; later ones that neither check nor promote are skipped.
            if (moveCount > 2) continue;
            // With a base of 175 and a victim worth 208, the best hope is 383. Against an alpha of
            // 400 the move is skipped, but bestValue rises to 383 so that the returned bound
            // covers it.
            Value futilityValue = futilityBase + PieceValueTable[EndgameIndex][pos.piece_on(to)];
            if (futilityValue <= alpha) {
                bestValue = std::max(bestValue, futilityValue);
                continue;
            }
            // Even with the margin the position stays below alpha, so an exchange that wins
            // nothing cannot help.
            if (futilityBase <= alpha && !pos.see_at_least(m, 1)) {
                bestValue = std::max(bestValue, futilityBase);
                continue;
            }
        }

        // In check this starts to apply once some evasion has given a score that is not lost;
        // until then losing exchanges are searched too.
        if (bestValue > -TablebaseWinThreshold && !pos.see_at_least(m, 0)) continue;

        __builtin_prefetch(transpositionTable.cluster_for(pos.key_after_move(m)));

        // Legality is tested just before the move is made. An illegal move is taken off the count
        // again, so it does not use up one of the two places above.
        if (!pos.is_legal(m)) {
            --moveCount;
            continue;
        }

        ss->currentMove = m;
        ss->followUpHistory =
            &thisThread->followUpHistory[ss->inCheck][isTactical].tables[movedPiece][to];

        if (!isTactical && bestValue > -TablebaseWinThreshold &&
            contHist[0]->cells[movedPiece][to] < 0 && contHist[1]->cells[movedPiece][to] < 0)
            continue;

        pos.make_move(m, st, givesCheck);
        Value value = -quiescence<Kind>(pos, ss + 1, -beta, -alpha, depth - 1);
        pos.unmake_move(m);

        if (value > bestValue) {
            bestValue = value;
            if (value > alpha) {
                bestMove = m;
                if (PvNode) update_pv(ss->pv, m, (ss + 1)->pv);
                if (PvNode && value < beta)
                    alpha = value;
                else
                    break;
            }
        }
    }

    // The pruning tests in the loop need a bestValue above the lost range, so an untouched
    // -InfiniteValue means that there was no legal evasion.
    if (ss->inCheck && bestValue == -InfiniteValue) return mated_in(ss->ply);

    // pvHit passes on the flag of the old entry, so a visit here does not erase it.
    tte->save(nodeKey, value_to_table(bestValue, ss->ply), pvHit,
              bestValue >= beta                ? LowerBound
              : PvNode && bestValue > oldAlpha ? ExactBound
                                               : UpperBound,
              tableDepth, bestMove, ss->staticEval);
    return bestValue;
}

// The templates are defined in a source file, so the versions that other files call must be
// instantiated here.
template Value alpha_beta<Pv>(Position&, SearchFrame*, Value, Value, Depth, bool);
template Value alpha_beta<NonPv>(Position&, SearchFrame*, Value, Value, Depth, bool);
template Value quiescence<Pv>(Position&, SearchFrame*, Value, Value, Depth);
template Value quiescence<NonPv>(Position&, SearchFrame*, Value, Value, Depth);

} // namespace Corvane

/*
 * Runs one search from the root position and prints the move it settles on. MainThread::search
 * sets up the clock and the table generation, wakes the other threads and runs Thread::search
 * itself, then raises the stop flag and waits before it reads the other threads' root lists.
 * Thread::search deepens ply by ply inside a narrow score window, and on the main thread it also
 * weighs after an iteration whether the time is spent. Threads meet through threadPool.stop and
 * deepenFlag, and poll_clock, called from inside the tree, raises stop when a limit is hit in
 * mid-iteration.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "board/bitboard.h"
#include "board/move_text.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "board/position.h"
#include "platform/clock.h"
#include "platform/debug_counters.h"
#include "platform/sync_output.h"
#include "search/search.h"
#include "search/search_frame.h"
#include "search/search_options.h"
#include "search/search_report.h"
#include "search/skill.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "search/transposition.h"

namespace Corvane {

// The hooks are optional: report_pv and report_no_move test theirs before the call, so a program
// that sets none still gets its bestmove line.
SearchReport searchReport;

namespace {

void report_pv(const Position& pos, Depth depth, Value alpha, Value beta) {
    if (searchReport.pvLines) sync_println(searchReport.pvLines(pos, depth, alpha, beta));
}

void report_no_move(Value v) {
    if (searchReport.noMoveLine) sync_println(searchReport.noMoveLine(v));
}

Score negated(Score s) { return score_sub(ZeroScore, s); }

// The second component is half the first and the sign is from White's side: 49 gives the pair 49
// and 24 for White, and the negated pair for Black.
Score contempt_for(Color us, int ct) {
    Score s = pack_score(ct, ct / 2);
    return us == White ? s : negated(s);
}

bool stopped() { return threadPool.stop.load(std::memory_order_relaxed); }

} // namespace

// Supplies a reply to ponder on when the line has one move, by playing that move and looking up
// the table entry of the resulting position. The position is restored before the return.
bool ponder_move_from_table(RootMoveInfo& rm, Position& pos) {
    if (rm.pv[0] == NoMove) return false;
    PositionState st;
    pos.make_move(rm.pv[0], st);
    bool found;
    HashEntry* tte = transpositionTable.probe(pos.table_key(), found);
    if (found) {
        Move m = tte->move();
        // An entry may hold no move, or come from another position with a matching key, so its
        // move is used only if it is legal here.
        if (MoveList<Legal>(pos).contains(m)) rm.pv.push_back(m);
    }
    pos.unmake_move(rm.pv[0]);
    return rm.pv.size() > 1;
}

void MainThread::search() {
    if (searchLimits.perft) {
        std::uint64_t count = perft(rootPosition, searchLimits.perft, &threadPool.stop);
        nodes.store(count);
        if (stopped())
            sync_println("info string perft stopped: the count is incomplete");
        else
            sync_println("\nNodes searched: " + std::to_string(count) + "\n");
        return;
    }

    const Color us = rootPosition.side_to_move();
    timeManager.init(searchLimits, us, rootPosition.game_ply(), searchOptions.time);
    transpositionTable.advance_generation();

    if (rootMoveList.empty()) {
        // The placeholder keeps rootMoveList[0].pv[0] readable for the code below. No legal move
        // means checkmate when in check, otherwise stalemate.
        rootMoveList.emplace_back(NoMove);
        report_no_move(rootPosition.checkers() ? -MateValue : DrawValue);
    } else {
        threadPool.wake_for_search();
        Thread::search();
    }

    // The protocol forbids the move before "stop" or "ponderhit" in these modes.
    while (!threadPool.stop && (ponder || searchLimits.infinite))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The depth limit ends only the main thread's loop, so the others need this flag before the
    // wait. Once they are idle, their root lists and node counts no longer change.
    threadPool.stop = true;
    threadPool.wait_until_idle();

    if (searchLimits.nodesPerMs)
        timeManager.update_node_budget(searchLimits.inc[us], threadPool.total_nodes());

    Thread* best = this;
    // Another thread's move is considered only at full strength with one line and no depth limit;
    // otherwise it could replace the weaker move that the skill code put first.
    if (searchOptions.multiPV == 1 && !searchLimits.depth && searchOptions.skillLevel >= 20 &&
        !searchOptions.limitStrength && rootMoveList[0].pv[0] != NoMove)
        best = threadPool.pick_best_thread();

    // The next search seeds recentScores with this score and compares against it when it sets its
    // time.
    lastScore = best->rootMoveList[0].score;

    if (best != this)
        report_pv(best->rootPosition, best->lastCompletedDepth, -InfiniteValue, InfiniteValue);

    RootMoveInfo& rm    = best->rootMoveList[0];
    const bool chess960 = rootPosition.is_chess960();
    std::string text    = "bestmove " + move_to_text(rm.pv[0], chess960);
    if (rm.pv.size() > 1 || ponder_move_from_table(rm, rootPosition))
        text += " ponder " + move_to_text(rm.pv[1], chess960);
    sync_println(text);
}

void Thread::search() {
    // A node reads up to six frames back and writes two ahead. At ply MaxPly - 1 the frame ss + 2
    // has index MaxPly + 8, still inside the array.
    SearchFrame stack[MaxPly + 10] = {};
    SearchFrame* ss                = stack + 7;
    Move pv[MaxPly + 1];

    MainThread* mainThread = this == threadPool.main() ? static_cast<MainThread*>(this) : nullptr;

    // Nodes near the root look back past it, so these frames need a readable table instead of a
    // null pointer.
    for (int i = 7; i > 0; --i)
        (ss - i)->followUpHistory = &followUpHistory[0][0].tables[NoPiece][0];
    ss->pv = pv;

    if (mainThread)
        for (Value& v : mainThread->recentScores)
            v = mainThread->lastScore == InfiniteValue ? 0 : mainThread->lastScore;

    // The early-ply statistics of the previous search are two plies off now.
    for (int ply = 0; ply < 2; ++ply)
        for (int i = 0; i < FromToCount; ++i) {
            earlyPlyHistory.cells[ply][i]           = earlyPlyHistory.cells[ply + 2][i];
            earlyPlyHistory.cells[ply + 2][i].value = 0;
        }

    std::size_t multiPV = std::size_t(searchOptions.multiPV);

    double level = searchOptions.limitStrength ? skill_level_for_elo(searchOptions.elo)
                                               : double(searchOptions.skillLevel);
    XorShiftRandom rng{std::uint64_t(now())};
    SkillLevel skill;
    skill.level = round_skill_level(level, rng.next());

    // The weakening picks among several candidate lines.
    if (skill.enabled()) multiPV = std::max(multiPV, std::size_t(4));
    // With three legal moves and four lines wanted, three are searched; more would index past the
    // list.
    multiPV = std::min(multiPV, rootMoveList.size());

    // This is the middle of the scale: alpha_beta decays the rate by 1/4096 and adds 1024 for a
    // hit, so constant hits tend to 4194304.
    tableHitRate = 2097152;

    const Color us = rootPosition.side_to_move();
    int ct         = searchOptions.contempt * 208 / 100;
    // In analysis the contempt belongs to a fixed colour, not to the side to move. With 49 for
    // WhiteSide, Black to move gives -49 here, which contempt_for negates back to 49.
    if (searchLimits.infinite || searchOptions.analyseMode) {
        const AnalysisContempt choice = searchOptions.analysisContempt;
        if (choice == AnalysisContempt::Off)
            ct = 0;
        else if ((us == Black && choice == AnalysisContempt::WhiteSide) ||
                 (us == White && choice == AnalysisContempt::BlackSide))
            ct = -ct;
    }
    contempt = evalData.contempt = contempt_for(us, ct);

    Value bestValue = -InfiniteValue, alpha = -InfiniteValue, beta = InfiniteValue;
    Value delta             = -InfiniteValue;
    Move lastBestMove       = NoMove;
    Depth lastBestMoveDepth = 0;
    int iterIdx             = 0;
    double timeReduction = 1.0, totBestMoveChanges = 0.0;
    int searchAgainCounter = 0;

    while (++iterationDepth < MaxPly && !stopped() &&
           !(mainThread && searchLimits.depth && iterationDepth > searchLimits.depth)) {
        // Older best-move changes fade: a sum of 4 counts as 1 two iterations later if none are
        // added.
        if (mainThread) totBestMoveChanges /= 2;

        // Saved first because alpha_beta overwrites score, with -InfiniteValue for moves that
        // fail, while the window below is centred on the old value.
        for (RootMoveInfo& rm : rootMoveList) rm.lastScore = rm.score;

        std::size_t pvFirst = 0;
        lineGroupEnd        = 0;
        // While deepenFlag is off, this counter grows along with iterationDepth, so adjustedDepth
        // stays level and the same depth is searched again.
        if (!threadPool.deepenFlag) ++searchAgainCounter;

        for (currentLine = 0; currentLine < multiPV && !stopped(); ++currentLine) {
            // Each line is searched among the moves of its tablebase rank only.
            if (currentLine == lineGroupEnd) {
                pvFirst = lineGroupEnd;
                while (lineGroupEnd < rootMoveList.size() &&
                       rootMoveList[lineGroupEnd].tablebaseRank ==
                           rootMoveList[pvFirst].tablebaseRank)
                    ++lineGroupEnd;
            }

            maxPlyReached = 0;

            // The first three iterations use the full window, their scores being too rough to
            // centre on. Later a last score of 30 gives the window 13 to 47.
            if (iterationDepth >= 4) {
                Value prev = rootMoveList[currentLine].lastScore;
                delta      = 17;
                alpha      = std::max(prev - 17, Value(-InfiniteValue));
                beta       = std::min(prev + 17, Value(InfiniteValue));

                // Contempt grows with our advantage and shrinks when we stand worse.
                int dct  = ct + (113 - ct / 2) * prev / (std::abs(prev) + 147);
                contempt = evalData.contempt = contempt_for(us, dct);
            }

            failHighCount = 0;
            while (true) {
                // Iteration 20 with one fail-high and a counter of 2 is searched at depth 17.
                Depth adjustedDepth =
                    std::max(1, iterationDepth - failHighCount - searchAgainCounter);
                bestValue = alpha_beta<Pv>(rootPosition, ss, alpha, beta, adjustedDepth, false);

                // Lines before currentLine are settled and stay in place. The sort is stable, so
                // moves that compare equal keep their earlier order.
                std::stable_sort(rootMoveList.begin() + currentLine,
                                 rootMoveList.begin() + lineGroupEnd);
                // A stopped alpha_beta returns before it touches the root entry, so the list still
                // holds finished results although bestValue is meaningless.
                if (stopped()) break;

                if (mainThread && multiPV == 1 && (bestValue <= alpha || bestValue >= beta) &&
                    timeManager.elapsed() > 3000)
                    report_pv(rootPosition, iterationDepth, alpha, beta);

                // Window 13 to 47 with a result of 5 becomes -12 to 30. The full depth returns,
                // and a stop planned for the ponderhit is withdrawn because the position looks
                // worse than thought.
                if (bestValue <= alpha) {
                    beta          = (alpha + beta) / 2;
                    alpha         = std::max(bestValue - delta, Value(-InfiniteValue));
                    failHighCount = 0;
                    if (mainThread) mainThread->stopAfterPonderhit = false;
                } else if (bestValue >= beta) {
                    beta = std::min(bestValue + delta, Value(InfiniteValue));
                    ++failHighCount;
                } else
                    break;

                // The step widens with repeated failures: 17, 26, 37.
                delta += delta / 4 + 5;
            }

            std::stable_sort(rootMoveList.begin() + pvFirst,
                             rootMoveList.begin() + currentLine + 1);

            if (mainThread &&
                (stopped() || currentLine + 1 == multiPV || timeManager.elapsed() > 3000))
                report_pv(rootPosition, iterationDepth, alpha, beta);
        }

        // An interrupted iteration does not count. poll_clock relies on this, since it refuses to
        // stop while the value is zero.
        if (!stopped()) lastCompletedDepth = iterationDepth;

        if (rootMoveList[0].pv[0] != lastBestMove) {
            lastBestMove      = rootMoveList[0].pv[0];
            lastBestMoveDepth = iterationDepth;
        }

        // "infinite" waits for "stop" whatever else the limits say.
        if (searchLimits.mate && !searchLimits.infinite && bestValue >= MateThreshold &&
            MateValue - bestValue <= 2 * std::int64_t(searchLimits.mate))
            threadPool.stop = true;

        if (!mainThread) continue;

        // The weaker move is chosen once, from the scores of this iteration: level 5 chooses after
        // iteration 6.
        if (skill.enabled() && iterationDepth == skill.level + 1)
            skill.choose_weaker_move(rootMoveList, multiPV);

        if (searchLimits.uses_clock() && !searchLimits.infinite && !stopped() &&
            !mainThread->stopAfterPonderhit) {
            // A falling score buys time. If both earlier scores are 50 above bestValue, the factor
            // is 918 / 825, about 1.11; with no change it is 0.39, raised to 0.5.
            double fallingEval = (318 + 6 * (mainThread->lastScore - bestValue) +
                                  6 * (mainThread->recentScores[iterIdx] - bestValue)) /
                                 825.0;
            fallingEval = std::clamp(fallingEval, 0.5, 1.5);

            // A best move that has stood for many iterations needs less time.
            timeReduction    = lastBestMoveDepth + 9 < lastCompletedDepth ? 1.92 : 0.95;
            // After a search that ended with 0.95, a settled best move gives 2.42 / 4.45, about
            // 0.54, and a recent one about 1.10.
            double reduction = (1.47 + mainThread->lastTimeReduction) / (2.32 * timeReduction);

            for (Thread* th : threadPool) {
                totBestMoveChanges += double(th->bestMoveChangeCount.load());
                th->bestMoveChangeCount = 0;
            }
            // Three changes summed over four threads give 2.5, so disagreement prolongs the
            // search.
            double bestMoveInstability = 1 + 2 * totBestMoveChanges / double(threadPool.size());

            double totalTime =
                double(timeManager.optimum()) * fallingEval * reduction * bestMoveInstability;
            if (rootMoveList.size() == 1) totalTime = std::min(500.0, totalTime);

            const double elapsed = double(timeManager.elapsed());
            // While pondering, the stop is only noted, and poll_clock carries it out after the
            // ponderhit. Past 58 percent of the time, deepening is switched off.
            if (elapsed > totalTime) {
                if (mainThread->ponder)
                    mainThread->stopAfterPonderhit = true;
                else
                    threadPool.stop = true;
            } else if (threadPool.deepenFlag && !mainThread->ponder && elapsed > 0.58 * totalTime)
                threadPool.deepenFlag = false;
            else
                threadPool.deepenFlag = true;
        }

        mainThread->recentScores[iterIdx] = bestValue;
        // The ring has four slots, so the time formula compares with the score of four iterations
        // ago.
        iterIdx                           = (iterIdx + 1) & 3;
    }

    if (!mainThread) return;

    mainThread->lastTimeReduction = timeReduction;

    // MainThread::search prints the first root move, so the chosen one is swapped there. If the
    // search ended before the choosing depth, the choice is made now.
    if (skill.enabled()) {
        Move m = skill.best ? skill.best : skill.choose_weaker_move(rootMoveList, multiPV);
        std::swap(rootMoveList[0], *std::find(rootMoveList.begin(), rootMoveList.end(), m));
    }
}

void MainThread::poll_clock() {
    // The countdown keeps clock reads rare. A limit of 100000 nodes gives 97 calls between checks;
    // one below 1024 gives zero, a check at each call.
    if (--clockCountdown > 0) return;

    // Under a node limit check at least every thousandth of it.
    clockCountdown =
        searchLimits.nodes ? int(std::min<std::int64_t>(1024, searchLimits.nodes / 1024)) : 1024;

    const std::int64_t elapsed    = timeManager.elapsed();
    const TimePoint tick          = searchLimits.startTime + elapsed;
    static TimePoint lastInfoTime = now();
    if (tick - lastInfoTime >= 1000) {
        lastInfoTime = tick;
        debug_print();
    }

    // Never stop while pondering, nor in an infinite search, nor before the first
    // iteration is complete: a move from an unfinished one would be unsearched.
    if (ponder || searchLimits.infinite || lastCompletedDepth == 0) return;

    if ((searchLimits.uses_clock() &&
         (elapsed > timeManager.maximum() - 10 || stopAfterPonderhit)) ||
        (searchLimits.movetime && elapsed >= searchLimits.movetime) ||
        (searchLimits.nodes && threadPool.total_nodes() >= std::uint64_t(searchLimits.nodes)))
        threadPool.stop = true;
}

} // namespace Corvane

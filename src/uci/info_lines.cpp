/*
 * Turns the state of a running search into UCI "info" lines and hands the two formatters to the
 * search through searchReport. The per-line values come from the root moves of the position's
 * thread, while node and tablebase counts are totals over the thread pool.
 */
#include "uci/info_lines.h"

#include <algorithm>
#include <cstdlib>

#include "board/move_text.h"
#include "board/position.h"
#include "search/search_options.h"
#include "search/search_report.h"
#include "search/tablebase_hooks.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "search/transposition.h"
#include "uci/notation.h"

namespace Corvane {

std::string pv_lines(const Position& pos, Depth depth, Value alpha, Value beta) {
    const Thread* th      = pos.this_thread();
    const auto& rootMoves = th->rootMoveList;

    // The extra millisecond keeps the nps division below from dividing by zero.
    const std::int64_t elapsed = timeManager.elapsed() + 1;
    const std::size_t multiPV  = std::min(std::size_t(searchOptions.multiPV), rootMoves.size());
    const std::uint64_t nodes  = threadPool.total_nodes();
    // With the root in the tablebases, each root move counts as one more hit.
    const std::uint64_t tbHits =
        threadPool.total_tb_hits() + (root_in_tablebase() ? rootMoves.size() : 0);
    const bool showWdl = searchOptions.showWdl;

    std::string text;
    for (std::size_t i = 0; i < multiPV; ++i) {
        const RootMoveInfo& rm = rootMoves[i];
        // A score of -InfiniteValue marks a move without a result from this iteration; its
        // previous score is shown with the previous depth, so at depth 8 such a line says depth 7.
        const bool updated     = rm.score != -InfiniteValue;
        // Depth 1 has no earlier iteration to fall back on, so only the first line is still
        // printed.
        if (depth == 1 && !updated && i > 0) continue;

        const Depth d = updated ? depth : std::max(1, depth - 1);
        Value v       = updated ? rm.score : rm.lastScore;
        if (v == -InfiniteValue) v = 0;
        // The tablebase score replaces the searched one unless the search has a mate score, which
        // is kept.
        const bool tb = root_in_tablebase() && std::abs(v) < MateThreshold;
        if (tb) v = rm.tablebaseScore;

        if (!text.empty()) text += "\n";
        text += "info depth " + std::to_string(d) + " seldepth " +
                std::to_string(rm.maxPlyReached) + " multipv " + std::to_string(i + 1) + " score " +
                value_to_text(v);
        if (showWdl) text += wdl_text(v, pos.game_ply());
        // alpha and beta belong to the line being searched, so other lines get no bound marker.
        if (!tb && i == th->currentLine)
            text += v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "";
        text +=
            " nodes " + std::to_string(nodes) + " nps " + std::to_string(nodes * 1000 / elapsed);
        if (elapsed > 1000) text += " hashfull " + std::to_string(transpositionTable.hashfull());
        text += " tbhits " + std::to_string(tbHits) + " time " + std::to_string(elapsed) + " pv";
        for (Move m : rm.pv) text += " " + move_to_text(m, pos.is_chess960());
    }
    return text;
}

std::string no_move_line(Value v) { return "info depth 0 score " + value_to_text(v); }

void install_info_lines() { searchReport = {&pv_lines, &no_move_line}; }

} // namespace Corvane

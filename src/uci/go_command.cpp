#include "uci/go_command.h"

#include <string>

#include "platform/clock.h"
#include "platform/sync_output.h"
#include "search/thread.h"
#include "uci/game.h"
#include "uci/notation.h"

namespace Corvane::UCI {

namespace {

// Stream extraction leaves 0 in the field when the text is no number.
template <typename T> bool read_number(std::istream& args, T& field) {
    if (args >> field) return true;
    field = 0;
    return false;
}

} // namespace

bool parse_go(std::istream& args, const Position& pos, SearchLimits& limits) {
    limits           = SearchLimits{};
    limits.startTime = now();
    bool ponderMode  = false;

    std::string token;
    while (args >> token) {
        bool ok = true;
        if (token == "searchmoves") {
            while (args >> token) limits.searchMoves.push_back(text_to_move(pos, token));
        } else if (token == "wtime")
            ok = read_number(args, limits.time[White]);
        else if (token == "btime")
            ok = read_number(args, limits.time[Black]);
        else if (token == "winc")
            ok = read_number(args, limits.inc[White]);
        else if (token == "binc")
            ok = read_number(args, limits.inc[Black]);
        else if (token == "movestogo")
            ok = read_number(args, limits.movesToGo);
        else if (token == "depth")
            ok = read_number(args, limits.depth);
        else if (token == "nodes")
            ok = read_number(args, limits.nodes);
        else if (token == "movetime")
            ok = read_number(args, limits.movetime);
        else if (token == "mate")
            ok = read_number(args, limits.mate);
        else if (token == "perft")
            ok = read_number(args, limits.perft);
        else if (token == "infinite")
            limits.infinite = 1;
        else if (token == "ponder")
            ponderMode = true;
        if (!ok) break;
    }
    return ponderMode;
}

void go(std::istream& args, Position& pos, StateHistoryPtr& states) {
    threadPool.end_search();
    SearchLimits limits;
    const bool ponderMode = parse_go(args, pos, limits);
    // Without search threads (before start-up) only move-path counting can run.
    if (threadPool.empty()) {
        if (limits.perft) perft_command(limits.perft);
        return;
    }
    threadPool.start_search(pos, states, limits, ponderMode);
}

void new_game() {
    threadPool.end_search();
    threadPool.clear_search_state();
}

} // namespace Corvane::UCI

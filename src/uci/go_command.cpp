#include "uci/go_command.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "board/move_text.h"
#include "platform/clock.h"
#include "platform/sync_output.h"
#include "search/thread.h"
#include "uci/game.h"
#include "uci/info_lines.h"
#include "uci/search_settings.h"
#include "uci/thread_setup.h"

namespace Corvane::UCI {

namespace {

// Stream extraction leaves 0 in the field when the text is no number.
template <typename T> bool read_number(std::istream& args, T& field) {
    if (args >> field) return true;
    field = 0;
    return false;
}

// "go perft" counts to a depth of at least 1; anything else would start a search
// that nothing limits.
bool perft_depth_missing(const std::string& line) {
    std::istringstream is(line);
    for (std::string token; is >> token && token != "searchmoves";)
        if (token == "perft") {
            long long depth = 0;
            return !(is >> depth) || depth < 1 || depth > std::numeric_limits<int>::max();
        }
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
    const std::string line(std::istreambuf_iterator<char>(args), {});
    if (perft_depth_missing(line)) {
        sync_println("info string go perft needs a depth of 1 or more");
        return;
    }
    threadPool.end_search();
    SearchLimits limits;
    std::istringstream is(line);
    const bool ponderMode = parse_go(is, pos, limits);
    // Move text converts only to legal moves, anything else to NoMove.
    if (!limits.searchMoves.empty() &&
        std::all_of(limits.searchMoves.begin(), limits.searchMoves.end(),
                    [](Move m) { return m == NoMove; }))
        sync_println("info string searchmoves names no legal move: nothing to search");
    // Without search threads (before start-up) only move-path counting can run.
    if (threadPool.empty()) {
        if (limits.perft) perft_command(limits.perft);
        return;
    }
    install_info_lines();
    threadPool.start_search(pos, states, limits, search_options_from_table(), ponderMode);
}

void new_game() {
    threadPool.end_search();
    reset_search_state();
}

} // namespace Corvane::UCI

#include "uci/go_command.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "board/move_text.h"
#include "board/perft.h"
#include "platform/clock.h"
#include "platform/sync_output.h"
#include "search/thread.h"
#include "uci/game.h"
#include "uci/info_lines.h"
#include "uci/search_settings.h"
#include "uci/thread_setup.h"

namespace Corvane::UCI {

namespace {

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();

// What a value outside a parameter's range gets. Clock values below the range are
// clamped without a word: GUIs send a negative clock after a late move as a matter of
// course. A count below it (depth -1, nodes 0) asks for nothing that could be searched.
enum class Below { Clamp, Refuse };
enum class Above { Clamp, Refuse };

struct NumberRule {
    const char* name;
    std::int64_t min, max;
    Below below;
    Above above;
};

// A clock of 0 is a clock that has run out, not a missing one; 1 ms keeps it a clock.
const NumberRule Rules[] = {
    {"wtime", 1, Int64Max, Below::Clamp, Above::Clamp},
    {"btime", 1, Int64Max, Below::Clamp, Above::Clamp},
    {"winc", 0, Int64Max, Below::Clamp, Above::Clamp},
    {"binc", 0, Int64Max, Below::Clamp, Above::Clamp},
    {"movestogo", 0, Int32Max, Below::Clamp, Above::Clamp},
    {"movetime", 1, Int64Max, Below::Clamp, Above::Clamp},
    {"depth", 1, MaxSearchDepth, Below::Refuse, Above::Clamp},
    {"nodes", 1, Int64Max, Below::Refuse, Above::Clamp},
    {"mate", 1, MaxPly / 2, Below::Refuse, Above::Clamp},
    // A count to another depth would be a wrong count, not a clamped one.
    {"perft", 1, MaxPerftDepth, Below::Refuse, Above::Refuse},
};

const NumberRule* rule_for(const std::string& token) {
    for (const NumberRule& r : Rules)
        if (token == r.name) return &r;
    return nullptr;
}

// An optional sign and decimal digits; values past 64 bits saturate.
bool parse_integer(const std::string& text, __int128& value) {
    std::size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    const __int128 cap = __int128(1) << 100;
    __int128 v         = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        v = std::min(cap, v * 10 + (text[i] - '0'));
    }
    value = text[0] == '-' ? -v : v;
    return true;
}

void set_field(SearchLimits& limits, const std::string& name, std::int64_t v) {
    if (name == "wtime")
        limits.time[White] = v;
    else if (name == "btime")
        limits.time[Black] = v;
    else if (name == "winc")
        limits.inc[White] = v;
    else if (name == "binc")
        limits.inc[Black] = v;
    else if (name == "movestogo")
        limits.movesToGo = std::int32_t(v);
    else if (name == "movetime")
        limits.movetime = v;
    else if (name == "depth")
        limits.depth = std::int32_t(v);
    else if (name == "nodes")
        limits.nodes = v;
    else if (name == "mate")
        limits.mate = std::int32_t(v);
    else if (name == "perft")
        limits.perft = std::int32_t(v);
}

// A refused "go ponder" or "go infinite" still owes its bestmove, and the protocol
// allows it only after "stop" or "ponderhit".
bool owedBestMove = false;

} // namespace

bool parse_go(std::istream& args, const Position& pos, SearchLimits& limits, GoNotes* notes) {
    limits           = SearchLimits{};
    limits.startTime = now();
    bool ponderMode  = false;
    GoNotes scratch;
    GoNotes& out = notes ? *notes : scratch;
    out          = GoNotes{};
    auto refuse  = [&](const std::string& why) {
        if (out.refusal.empty()) out.refusal = "Refused go: " + why;
    };

    std::string token;
    while (args >> token) {
        if (token == "searchmoves") {
            while (args >> token) limits.searchMoves.push_back(text_to_move(pos, token));
        } else if (token == "infinite")
            limits.infinite = 1;
        else if (token == "ponder")
            ponderMode = true;
        else if (const NumberRule* rule = rule_for(token)) {
            if (token == "perft") out.perft = true;
            std::string text;
            __int128 v = 0;
            if (!(args >> text)) {
                refuse(token + " needs a number");
                continue;
            }
            if (!parse_integer(text, v)) {
                refuse(token + " " + text + " is not a number");
                continue;
            }
            if (v < rule->min) {
                if (rule->below == Below::Refuse)
                    refuse(token + " " + text + " is not from " + std::to_string(rule->min) +
                           " to " + std::to_string(rule->max));
                v = rule->min;
            } else if (v > rule->max) {
                if (rule->above == Above::Refuse)
                    refuse(token + " " + text + " is not from " + std::to_string(rule->min) +
                           " to " + std::to_string(rule->max));
                else
                    out.clamped.push_back("go " + token + " " + text + " is out of range; using " +
                                          std::to_string(rule->max));
                v = rule->max;
            }
            set_field(limits, token, std::int64_t(v));
        }
        // Anything else is skipped, as GUIs may send words of newer protocol versions.
    }
    out.ponder   = ponderMode;
    out.infinite = limits.infinite != 0;
    return ponderMode;
}

void go(std::istream& args, Position& pos, StateHistoryPtr& states) {
    const std::string line(std::istreambuf_iterator<char>(args), {});
    owedBestMove = false;
    threadPool.end_search();
    SearchLimits limits;
    GoNotes notes;
    std::istringstream is(line);
    const bool ponderMode = parse_go(is, pos, limits, &notes);
    if (!notes.refusal.empty()) {
        sync_println("info string " + notes.refusal);
        // Nothing is searched, but a GUI waits for the move of every "go"; perft has none.
        if (notes.perft) return;
        if (notes.ponder || notes.infinite)
            owedBestMove = true;
        else
            sync_println("bestmove (none)");
        return;
    }
    for (const std::string& note : notes.clamped) sync_println("info string " + note);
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

void settle_refused_go() {
    if (!owedBestMove) return;
    owedBestMove = false;
    sync_println("bestmove (none)");
}

void new_game() {
    threadPool.end_search();
    reset_search_state();
}

} // namespace Corvane::UCI

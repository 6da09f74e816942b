// The "go" and "ucinewgame" commands.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "search/time_manager.h"

namespace Corvane::UCI {

// Deepest iteration "go depth" asks for; deeper values are clamped to it.
constexpr int MaxSearchDepth = MaxPly - 1;

// What parsing "go" found besides the limits.
struct GoNotes {
    // Why the command must not run (a malformed or impossible value), or empty.
    std::string refusal;
    // One line for each value that was clamped into its range.
    std::vector<std::string> clamped;
    bool ponder = false, infinite = false, perft = false;
};

// Reads the arguments of "go" into a fresh limits object; returns whether "ponder" was
// among them. Values out of range are clamped; a value that is no number, or a count that
// asks for nothing (depth 0, nodes -1), is reported in notes.
bool parse_go(std::istream& args, const Position& pos, SearchLimits& limits,
              GoNotes* notes = nullptr);

// Starts a search of pos; the history passes to the thread pool (null keeps the last one).
// A search still running is ended first, as by "stop", and prints its move. A refused
// command searches nothing: one info string line, then "bestmove (none)" (for ponder and
// infinite only after "stop" or "ponderhit", see settle_refused_go).
void go(std::istream& args, Position& pos, StateHistoryPtr& states);

// "stop" and "ponderhit": the move a refused "go ponder" or "go infinite" still owes.
void settle_refused_go();

// "ucinewgame": ends a running search first, as "go" does.
void new_game();

} // namespace Corvane::UCI

// The "go" and "ucinewgame" commands.
#pragma once

#include <istream>
#include <string>

#include "board/position.h"
#include "search/time_manager.h"

namespace Corvane::UCI {

// Reads the arguments of "go" into a fresh limits object; returns whether
// "ponder" was among them. A malformed number zeroes its field and ends the line.
bool parse_go(std::istream& args, const Position& pos, SearchLimits& limits);

// Starts a search of pos; the history passes to the thread pool (null keeps the last one).
// A search still running is ended first, as by "stop", and prints its move.
void go(std::istream& args, Position& pos, StateHistoryPtr& states);

// "ucinewgame": ends a running search first, as "go" does.
void new_game();

} // namespace Corvane::UCI

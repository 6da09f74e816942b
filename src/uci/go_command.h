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
void go(std::istream& args, Position& pos, StateHistoryPtr& states);

void new_game();

// Refuses, with one info string line, a command that would wait for a search
// that only "stop" or "ponderhit" ends.
bool refused_while_searching(const std::string& command);

} // namespace Corvane::UCI

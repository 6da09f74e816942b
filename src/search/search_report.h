// How the main thread's progress becomes "info" text. The search hands up what it knows;
// the protocol layer, which owns the text, installs the formatters.
#pragma once

#include <string>

#include "board/types.h"

namespace Corvane {

class Position;

struct SearchReport {
    // The lines of the principal variations of pos's thread, joined by newlines. alpha
    // and beta are the window of the line being searched, for its bound marker.
    std::string (*pvLines)(const Position& pos, Depth depth, Value alpha, Value beta) = nullptr;
    // The line for a root without legal moves, whose value is v.
    std::string (*noMoveLine)(Value v) = nullptr;
};

// Written only between searches. A formatter left null prints nothing.
extern SearchReport searchReport;

} // namespace Corvane

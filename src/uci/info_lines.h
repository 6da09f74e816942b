// The "info" lines that report the principal variations of a search, made from what the
// search hands up.
#pragma once

#include <string>

#include "board/types.h"

namespace Corvane {

class Position;

// One line per reported principal variation of the thread owning pos, joined
// by newlines, without a final newline. alpha and beta are the window of the
// line being searched, for its bound marker.
std::string pv_lines(const Position& pos, Depth depth, Value alpha, Value beta);

// "info depth 0 score <v>": the line for a root without legal moves.
std::string no_move_line(Value v);

// Lets the search report through the two above.
void install_info_lines();

} // namespace Corvane

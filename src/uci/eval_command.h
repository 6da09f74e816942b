// The "eval" command: the term-by-term evaluation of the current position.
#pragma once

namespace Corvane {

class Position;

namespace UCI {

// Prints the breakdown for a private copy of current, set up in the Chess960 mode of the
// "UCI_Chess960" option rather than the position's own.
void eval_command(const Position& current);

} // namespace UCI
} // namespace Corvane

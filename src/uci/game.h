// The command loop's game: the current position, the records of the moves played since
// the last "position" command, and the commands that set up, show and mirror it.
#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>

#include "board/position.h"

namespace Corvane::UCI {

// Sets up the start position with a fresh one-record history (the loop's first step).
void init_game();
// The loop's position; set up with the start position on first use.
Position& game_position();
// The history the position's current record lives in. A search may take it over with
// std::move; the position keeps pointing into it until the next "position" command.
StateHistoryPtr& game_states();
// The owner and node counter that "position" hands to the positions it sets up; the
// current position takes them over at once.
void set_game_owner(Thread* owner, std::atomic<std::uint64_t>* nodeCounter);

// "position": ( "startpos" | "fen" FEN... ) [ "moves" MOVE... ]. An impossible position
// is refused with one info string line, keeping the current position and history. The
// first move that is not legal ends the move list, also with one line.
void position_command(std::istringstream& is);
// "d": the board printout.
void d_command();
// "flip": mirror the position and swap the colours.
void flip_command();
// Runs perft to depth on the loop's position: one line per root move, then the total.
void perft_command(int depth);

} // namespace Corvane::UCI

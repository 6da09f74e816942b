// Values, squares and moves as protocol text, and text back to moves.
#pragma once

#include <string>

#include "board/types.h"

namespace Corvane {

class Position;

// "cp <centipawns>" or "mate <moves>".
std::string value_to_text(Value v);
std::string square_to_text(Square s);
// Castling is king takes rook in Chess960 mode and the king's two-square step otherwise.
std::string move_to_text(Move m, bool chess960);
// The first legal move whose text matches, or NoMove.
Move text_to_move(const Position& pos, std::string text);
// Per mille chance of a win with value v at game ply ply.
int win_rate(Value v, int ply);
// " wdl <win> <draw> <loss>".
std::string wdl_text(Value v, int ply);

} // namespace Corvane

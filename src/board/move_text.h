// Squares and moves as text, and text back to moves: the position owns FEN, and a move's
// text depends on the position's Chess960 mode and legal moves just as much.
#pragma once

#include <string>

#include "board/types.h"

namespace Corvane {

class Position;

std::string square_to_text(Square s);
// Castling is king takes rook in Chess960 mode and the king's two-square step otherwise.
std::string move_to_text(Move m, bool chess960);
// The first legal move whose text matches, or NoMove.
Move text_to_move(const Position& pos, std::string text);

} // namespace Corvane

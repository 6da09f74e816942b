/*
 * Writes moves as coordinate text and reads text back by writing each legal move the same way and
 * comparing, so an illegal or malformed text matches nothing.
 */
#include "board/move_text.h"

#include <cctype>

#include "board/movegen.h"
#include "board/position.h"

namespace Corvane {

std::string square_to_text(Square s) {
    return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
}

std::string move_to_text(Move m, bool chess960) {
    if (m == NoMove) return "(none)";
    if (m == NullMove) return "0000";
    Square from = move_from(m), to = move_to(m);
    // The stored destination is the rook's square, so e1 with h1 becomes e1g1.
    if (move_kind(m) == Castling && !chess960)
        to = make_square(to > from ? FileG : FileC, rank_of(from));
    std::string text = square_to_text(from) + square_to_text(to);
    if (move_kind(m) == Promotion) text += "nbrq"[promotion_type(m) - Knight];
    return text;
}

Move text_to_move(const Position& pos, std::string text) {
    // Only the promotion letter may be upper case: "e7e8Q" is accepted.
    if (text.size() == 5) text[4] = char(std::tolower(static_cast<unsigned char>(text[4])));
    for (const ScoredMove& sm : MoveList<Legal>(pos))
        if (text == move_to_text(sm.move, pos.is_chess960())) return sm.move;
    return NoMove;
}

} // namespace Corvane

/*
 * Checks whether a king and rook still stand where castling could be possible, and builds the
 * left-right reflection.
 */
#include "trainer/mirror.h"

namespace Corvane::Trainer {

bool may_castle(const TrainingPosition& pos) {
    for (Color c : {White, Black}) {
        const Square base = c == White ? SqA1 : SqA8;
        if (pos.board[base + 4] != make_piece(c, King)) continue;
        const Piece rook = make_piece(c, Rook);
        if (pos.board[base] == rook || pos.board[base + 7] == rook) return true;
    }
    return false;
}

TrainingPosition mirrored(const TrainingPosition& pos) {
    TrainingPosition m = pos;
    // XOR with 7 flips only the file, so square 4 reads square 3.
    for (Square s = 0; s < SquareCount; ++s) m.board[s] = pos.board[s ^ 7];
    return m;
}

} // namespace Corvane::Trainer

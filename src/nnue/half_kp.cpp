/*
 * Lists feature indices for one perspective, either for a whole position or for the pieces a move
 * record touched, and appends them to the caller's lists.
 */
#include "nnue/half_kp.h"

#include "board/position.h"

namespace Corvane::Eval::NNUE {

void collect_active_features(const Position& pos, Color perspective, FeatureIndexList& active) {
    const Square king = pos.king_square(perspective);
    Bitboard pieces   = pos.pieces() & ~pos.pieces(King);
    while (pieces) {
        Square s = pop_lsb(pieces);
        active.push_back(feature_index(perspective, king, s, pos.piece_on(s)));
    }
}

void collect_changed_features(const Position& pos, const MovedPieces& dirty, Color perspective,
                              FeatureIndexList& removed, FeatureIndexList& added) {
    // Both lists use the king square pos has now, so they only suit an accumulator built for that
    // square.
    const Square king = pos.king_square(perspective);
    for (int i = 0; i < dirty.count; ++i) {
        Piece pc = dirty.piece[i];
        if (type_of(pc) == King) continue;
        // NoSquare marks a missing end, so one entry may give a removal, an addition or both.
        if (dirty.from[i] != NoSquare)
            removed.push_back(feature_index(perspective, king, dirty.from[i], pc));
        if (dirty.to[i] != NoSquare)
            added.push_back(feature_index(perspective, king, dirty.to[i], pc));
    }
}

} // namespace Corvane::Eval::NNUE

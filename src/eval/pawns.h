// Everything that depends only on the pawns, cached per thread by pawn key.
#pragma once

#include <memory>

#include "board/bitboard.h"
#include "board/types.h"

namespace Corvane {

class Position;

namespace Eval {

struct PawnEntry {
    Key key;
    Score scores[ColorCount];
    Bitboard passed_pawns[ColorCount];
    Bitboard pawn_attacks[ColorCount];
    Bitboard pawn_attacks_span[ColorCount];
    int king_squares[ColorCount];
    Score king_safety[ColorCount];
    int castling_rights[ColorCount];
    int blocked_count;

    Score pawn_score(Color c) const { return scores[c]; }
    int passed_count() const { return popcount(passed_pawns[White] | passed_pawns[Black]); }
};

// One per search thread; entries depend only on their key, so they are never cleared.
class PawnTable {
public:
    static constexpr int Size = 131072;

    PawnTable() : entries(new PawnEntry[Size]()) {}
    PawnEntry* operator[](Key key) { return &entries[key & (Size - 1)]; }

private:
    std::unique_ptr<PawnEntry[]> entries;
};

// The filled entry for the position's pawns, computed on a miss.
PawnEntry* probe_pawns(const Position& pos, PawnTable& table);

// Shelter and storm around c's king, recomputed only when the king square or c's castling
// rights differ from the cached ones. e must be the entry probe_pawns gave for pos.
Score king_safety(PawnEntry& e, const Position& pos, Color c);

// Exposed for tests: the shelter of a king standing on ksq, without the distance term.
Score king_shelter(const PawnEntry& e, const Position& pos, Color c, Square ksq);

} // namespace Eval
} // namespace Corvane

// Move generation by category, and the legal move list.
#pragma once

#include <cstddef>

#include "board/position.h"
#include "board/types.h"

namespace Corvane {

enum GenCategory { Captures, Quiets, QuietChecks, Evasions, NonEvasions, Legal };

// Writes the moves of the category into list (room for MaxMoves) and returns the end.
// Every category but Legal gives pseudo-legal moves; the ordering values are left unset.
template <GenCategory C> ScoredMove* generate(const Position& pos, ScoredMove* list);
template <> ScoredMove* generate<Legal>(const Position& pos, ScoredMove* list);

template <GenCategory C> struct MoveList {
    explicit MoveList(const Position& pos) : last(generate<C>(pos, moves)) {}
    const ScoredMove* begin() const { return moves; }
    const ScoredMove* end() const { return last; }
    std::size_t size() const { return std::size_t(last - moves); }
    bool contains(Move m) const {
        for (const ScoredMove* it = moves; it != last; ++it)
            if (it->move == m) return true;
        return false;
    }

private:
    ScoredMove moves[MaxMoves];
    ScoredMove* last;
};

} // namespace Corvane

#include "board/perft.h"

#include <string>

#include "board/movegen.h"
#include "platform/sync_output.h"
#include "uci/notation.h"

namespace Corvane {

// At depth 2 the child's legal move count is its leaf count, so the last ply is never made.
std::uint64_t perft_count(Position& pos, int depth) {
    if (depth <= 1) return MoveList<Legal>(pos).size();
    PositionState st;
    std::uint64_t total = 0;
    for (const ScoredMove& sm : MoveList<Legal>(pos)) {
        pos.make_move(sm.move, st, pos.move_gives_check(sm.move));
        total += depth == 2 ? MoveList<Legal>(pos).size() : perft_count(pos, depth - 1);
        pos.unmake_move(sm.move);
    }
    return total;
}

std::uint64_t perft(Position& pos, int depth) {
    PositionState st;
    std::uint64_t total = 0;
    for (const ScoredMove& sm : MoveList<Legal>(pos)) {
        std::uint64_t count = 1;
        if (depth > 1) {
            pos.make_move(sm.move, st, pos.move_gives_check(sm.move));
            count = perft_count(pos, depth - 1);
            pos.unmake_move(sm.move);
        }
        total += count;
        sync_println(move_to_text(sm.move, pos.is_chess960()) + ": " + std::to_string(count));
    }
    return total;
}

} // namespace Corvane

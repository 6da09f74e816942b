#include "board/perft.h"

#include <string>

#include "board/move_text.h"
#include "board/movegen.h"
#include "platform/sync_output.h"

namespace Corvane {

namespace {

// At depth 2 the child's legal move count is its leaf count, so the last ply is never made.
// The stop flag is read only above that, where a subtree costs far more than the load.
std::uint64_t count_leaves(Position& pos, int depth, const std::atomic<bool>* stop) {
    if (depth <= 1) return MoveList<Legal>(pos).size();
    if (stop && depth > 2 && stop->load(std::memory_order_relaxed)) return 0;
    PositionState st;
    std::uint64_t total = 0;
    for (const ScoredMove& sm : MoveList<Legal>(pos)) {
        pos.make_move(sm.move, st, pos.move_gives_check(sm.move));
        total += depth == 2 ? MoveList<Legal>(pos).size() : count_leaves(pos, depth - 1, stop);
        pos.unmake_move(sm.move);
    }
    return total;
}

} // namespace

std::uint64_t perft_count(Position& pos, int depth) {
    return depth > MaxPerftDepth ? 0 : count_leaves(pos, depth, nullptr);
}

std::uint64_t perft(Position& pos, int depth, const std::atomic<bool>* stop) {
    if (depth > MaxPerftDepth) return 0;
    PositionState st;
    std::uint64_t total = 0;
    for (const ScoredMove& sm : MoveList<Legal>(pos)) {
        std::uint64_t count = 1;
        if (depth > 1) {
            pos.make_move(sm.move, st, pos.move_gives_check(sm.move));
            count = count_leaves(pos, depth - 1, stop);
            pos.unmake_move(sm.move);
        }
        if (stop && stop->load(std::memory_order_relaxed)) break;
        total += count;
        sync_println(move_to_text(sm.move, pos.is_chess960()) + ": " + std::to_string(count));
    }
    return total;
}

} // namespace Corvane

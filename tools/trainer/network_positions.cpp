/*
 * Filters packed records: each is unpacked, turned into a FEN and set up on one reused board, and
 * the original record is kept, in input order, unless the board's imbalance is large.
 */
#include "trainer/network_positions.h"

#include "board/position.h"
#include "eval/evaluate.h"

namespace Corvane::Trainer {

std::vector<PackedPosition> network_positions(const std::vector<PackedPosition>& records) {
    std::vector<PackedPosition> kept;
    Position board;
    for (const PackedPosition& record : records) {
        TrainingPosition pos;
        if (!unpack(record, pos)) continue;
        const std::string fen = to_fen(pos);
        if (!fen_problem(fen).empty()) continue;
        PositionState st;
        board.set_from_fen(fen, false, &st);
        if (!Eval::large_imbalance(board, 0)) kept.push_back(record);
    }
    return kept;
}

} // namespace Corvane::Trainer

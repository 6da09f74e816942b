// Rewarding and punishing moves after a node has been searched.
#pragma once

#include "board/position.h"
#include "search/search_frame.h"

namespace Corvane {

// The follow-up tables of the moves 1, 2, 4 and 6 plies before ss (only the
// nearest two when in check) learn how pc to to fared.
void update_followup_histories(SearchFrame* ss, Piece pc, Square to, int bonus);

// m refuted the opponent's last move: killers, histories and counter move learn it.
void reward_quiet_move(const Position& pos, SearchFrame* ss, Move m, int bonus, Depth depth);

// End of a node with a best move: reward it, punish the moves tried before it.
void update_node_statistics(const Position& pos, SearchFrame* ss, Move bestMove, Value bestValue,
                            Value beta, Square prevSq, const Move* quietsTried, int quietCount,
                            const Move* capturesTried, int captureCount, Depth depth);

} // namespace Corvane

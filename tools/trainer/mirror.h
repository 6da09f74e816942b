// The file-mirrored copy of a position (a1 <-> h1) as a second training position. It has
// the same value only when no side can castle, and training records hold no castling
// rights, so a position counts as castling-free only when no king stands on its start
// square with a rook of its colour on a corner of its first rank.
#pragma once

#include "trainer/training_data.h"

namespace Corvane::Trainer {

bool may_castle(const TrainingPosition& pos);

// Board mirrored; side to move, score, result and ply kept.
TrainingPosition mirrored(const TrainingPosition& pos);

} // namespace Corvane::Trainer

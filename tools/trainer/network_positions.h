// The positions the engine evaluates with the network: the others go to the classical
// evaluation by their imbalance, so a network trained on them spends weights on values
// the engine never asks it for.
#pragma once

#include <vector>

#include "trainer/training_data.h"

namespace Corvane::Trainer {

// The records the engine would hand to the network (fifty-move counter 0, before the coin
// that sends some balanced positions to the classical evaluation), in their order. Records
// that give no valid position are dropped.
std::vector<PackedPosition> network_positions(const std::vector<PackedPosition>& records);

} // namespace Corvane::Trainer

// Made-up positions with a learnable score, to test and time the trainer without
// search-labelled data.
#pragma once

#include <cstdint>
#include <vector>

#include "trainer/training_data.h"

namespace Corvane::Trainer {

// Random placements of both kings and up to 30 other pieces; the score is the material
// balance for the side to move plus a small bonus for advanced pawns, and the result
// follows the score's sign.
std::vector<PackedPosition> synthetic_positions(std::size_t count, std::uint64_t seed);

} // namespace Corvane::Trainer

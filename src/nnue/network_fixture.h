// Test networks and a plain 32-bit evaluation straight from the file layout, used to
// check the engine's inference and the trainer's exporter.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "nnue/network_writer.h"

namespace Corvane::Eval::NNUE {

enum class FixtureKind {
    Small,       // hidden weights within 32 in magnitude: nothing overflows
    Overflowing, // many large hidden weights: long overflow lists
};

RawNetwork make_fixture_network(std::uint64_t seed, FixtureKind kind);

// The score of the position given by board (a piece per square) and the side to move,
// computed from scratch in 32 bits without the engine's arrangement or shortcuts.
std::int32_t reference_score(const RawNetwork& network, const Piece (&board)[SquareCount],
                             Color sideToMove);

} // namespace Corvane::Eval::NNUE

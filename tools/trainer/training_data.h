// Training positions and their file format: 32 bytes per position, little-endian,
// independent of how the engine or this program lays out a position in memory.
//   bytes 0-7   occupancy, bit s set when square s (a1 = 0) holds a piece
//   bytes 8-23  the piece codes of the occupied squares in ascending order, four bits
//               each, low nibble first
//   bytes 24-25 search score (int16, side to move's point of view, internal units)
//   byte  26    game result for the side to move: 0 loss, 1 draw, 2 win
//   byte  27    side to move (0 white, 1 black)
//   bytes 28-29 game ply (uint16), bytes 30-31 zero
// A file is the 8-byte header "CVTD" + version 1 (uint32) followed by the records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/types.h"

namespace Corvane::Trainer {

struct TrainingPosition {
    Piece board[SquareCount];
    Color sideToMove;
    std::int16_t score;
    std::uint8_t result; // 0 loss, 1 draw, 2 win for the side to move
    std::uint16_t ply;
};

constexpr std::size_t RecordSize = 32;
constexpr std::size_t HeaderSize = 8;

using PackedPosition = std::array<std::uint8_t, RecordSize>;

PackedPosition pack(const TrainingPosition& pos);
// False for a record no valid position gives (too many pieces, bad codes).
bool unpack(const PackedPosition& record, TrainingPosition& pos);

// The records keep no castling rights, en-passant square or move counters, so neither
// does this FEN.
std::string to_fen(const TrainingPosition& pos);

// Whole files; the reader reports a wrong header or a size that is not whole records.
bool write_training_file(const std::string& path, const std::vector<PackedPosition>& records);
bool read_training_file(const std::string& path, std::vector<PackedPosition>& records,
                        std::string& error);

} // namespace Corvane::Trainer

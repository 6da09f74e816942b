// Per-thread move-ordering statistics: histories and counter moves.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "board/types.h"

namespace Corvane {

// A counter pulled towards zero harder the larger it already is, so that it
// stays within [-Damping, Damping] as long as every bonus does.
template <int Damping> struct HistoryCell {
    operator int() const { return value; }
    void update(int bonus) {
        value = std::int16_t(value + bonus - value * std::abs(bonus) / Damping);
    }

    std::int16_t value;
};

template <typename Cell, int Size> void fill_cells(Cell (&cells)[Size], int v) {
    for (Cell& c : cells) c.value = decltype(c.value)(v);
}
template <typename Cell, int Outer, int Inner> void fill_cells(Cell (&cells)[Outer][Inner], int v) {
    for (auto& row : cells) fill_cells(row, v);
}
template <typename Cell, int A, int B, int C> void fill_cells(Cell (&cells)[A][B][C], int v) {
    for (auto& plane : cells) fill_cells(plane, v);
}

constexpr int FromToCount = 4096;
constexpr int EarlyPlies  = 4;

constexpr int from_to(Move m) { return m & 0xFFF; }

// Quiet moves by side to move and origin/destination.
struct FromToHistory {
    HistoryCell<13365> cells[ColorCount][FromToCount];
};

// Quiet moves at the first plies of the current search.
struct EarlyPlyHistory {
    // A new search starts two plies further into the game.
    void shift_two_plies() {
        for (int ply = 0; ply < EarlyPlies; ++ply)
            for (int i = 0; i < FromToCount; ++i)
                cells[ply][i].value = ply + 2 < EarlyPlies ? cells[ply + 2][i].value : 0;
    }

    HistoryCell<10692> cells[EarlyPlies][FromToCount];
};

// Captures by moved piece, destination and captured piece type.
struct CaptureHistory {
    HistoryCell<10692> cells[PieceSlots][SquareCount][PieceTypeSlots];
};

// Quiet moves following one particular earlier move.
struct PieceSquareHistory {
    HistoryCell<29952> cells[PieceSlots][SquareCount];
};

// One PieceSquareHistory per earlier move (piece, destination).
struct FollowUpHistory {
    PieceSquareHistory tables[PieceSlots][SquareCount];
};

// The quiet move that last refuted a move putting this piece on this square.
struct ReplyMoveTable {
    Move moves[PieceSlots][SquareCount];
};

constexpr int history_bonus(int depth) { return depth > 14 ? 66 : depth * (6 * depth + 231) - 206; }

} // namespace Corvane

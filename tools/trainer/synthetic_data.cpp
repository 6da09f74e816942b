/*
 * Builds reproducible random positions from one seeded generator and labels each from the pieces
 * it placed. Kings go down first, then the other pieces add to a balance kept from White's side,
 * which is finally turned to the side to move and gives both score and result.
 */
#include "trainer/synthetic_data.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace Corvane::Trainer {

std::vector<PackedPosition> synthetic_positions(std::size_t count, std::uint64_t seed) {
    static constexpr int Values[7] = {0, 100, 300, 320, 500, 900, 0};
    std::mt19937_64 rng(seed);
    std::vector<PackedPosition> out;
    out.reserve(count);
    std::array<Square, SquareCount> squares;
    std::iota(squares.begin(), squares.end(), 0);
    while (out.size() < count) {
        TrainingPosition pos{};
        // Kings mostly where games keep them, so rows repeat as they do in real data.
        static constexpr Square HomeSquares[4] = {SqG1, SqC1, SqE1, SqH1};
        std::shuffle(squares.begin(), squares.end(), rng);
        Square kings[ColorCount];
        for (Color c : {White, Black}) {
            // XOR with 56 mirrors the rank, so Black gets the same home files on the last rank.
            kings[c] = rng() % 4 ? HomeSquares[rng() % 4] ^ (c == White ? 0 : 56) : squares[c];
            if (c == Black && kings[Black] == kings[White]) kings[Black] = kings[White] ^ 56;
            pos.board[kings[c]] = make_piece(c, King);
        }
        int pieces  = 2 + int(rng() % 29);
        int balance = 0;
        // The first two shuffled squares are reserved for the kings; a square a king already took
        // is skipped, leaving fewer pieces.
        for (int i = 2; i < pieces; ++i) {
            Square s = squares[std::size_t(i)];
            if (s == kings[White] || s == kings[Black]) continue;
            PieceType pt = PieceType(1 + rng() % 5);
            if (pt == Pawn && (s < 8 || s >= 56)) continue;
            Color c      = Color(rng() & 1);
            pos.board[s] = make_piece(c, pt);
            // A white pawn with s / 8 equal to 4 counts 100 + 3 * 8 = 124.
            int advance  = pt == Pawn ? (c == White ? s / 8 - 1 : 6 - s / 8) * 8 : 0;
            balance += (c == White ? 1 : -1) * (Values[pt] + advance);
        }
        pos.sideToMove = Color(rng() & 1);
        int score      = std::clamp(pos.sideToMove == White ? balance : -balance, -4000, 4000);
        pos.score      = std::int16_t(score);
        pos.result     = score > 150 ? 2 : score < -150 ? 0 : 1;
        pos.ply        = std::uint16_t(rng() % 200);
        out.push_back(pack(pos));
    }
    return out;
}

} // namespace Corvane::Trainer

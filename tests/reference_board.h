// A deliberately plain mailbox move generator for checking the engine's bitboard one.
// It shares nothing with the engine but the piece and square numbering.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace RefChess {

// The values are used as numbers: they index the letters in parse_fen and move_text, and 8 is
// added for black.
enum { Empty = 0, P = 1, N = 2, B = 3, R = 4, Q = 5, K = 6 };

// A plain value, copied whole by play, so no move ever has to be taken back. A rook entry of -1
// means that the castling right is gone; a black queen is 1 * 8 + 5 = 13.
struct Board {
    int sq[64]     = {};                   // colour * 8 + kind, as the engine numbers pieces
    int side       = 0;                    // 0 white, 1 black
    int ep         = -1;                   // square a pawn may capture onto
    int rook[2][2] = {{-1, -1}, {-1, -1}}; // [colour][0 king side, 1 queen side] rook square
};

// For castling, to is the square of the own rook and not where the king lands.
struct Move {
    int from, to, promo; // promo kind or 0
    bool castle, enPassant;
};

inline int colour(int pc) { return pc >> 3; }
inline int kind(int pc) { return pc & 7; }
inline int file(int s) { return s & 7; }
inline int rank(int s) { return s >> 3; }

// Reads the first four FEN fields and ignores the move counters. It expects well-formed text and
// does not report errors.
inline Board parse_fen(const std::string& fen) {
    Board b;
    std::size_t i = 0;
    // FEN lists ranks from the eighth down and files from a to h.
    int r = 7, f = 0;
    const std::string letters = " PNBRQK  pnbrqk";
    for (; i < fen.size() && fen[i] != ' '; ++i) {
        char c = fen[i];
        if (c == '/') {
            --r;
            f = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)))
            f += c - '0';
        else {
            // The index of the letter is the piece code: P is at 1, K at 6, p at 9 and k at 14.
            // The two blanks in the middle stand for the unused codes 7 and 8.
            b.sq[r * 8 + f] = int(letters.find(c));
            ++f;
        }
    }
    ++i;
    b.side = fen[i] == 'w' ? 0 : 1;
    // Skips the side letter and the space after it.
    i += 2;
    for (; i < fen.size() && fen[i] != ' '; ++i) {
        char c = fen[i];
        if (c == '-') continue;
        int col  = std::islower(static_cast<unsigned char>(c)) ? 1 : 0;
        char u   = char(std::toupper(static_cast<unsigned char>(c)));
        // back is the first square of the home rank, 0 for white and 56 for black. If the king is
        // not on that rank, king stays -1 and the right is dropped below.
        int back = col * 56, king = -1;
        for (int s = back; s < back + 8; ++s)
            if (b.sq[s] == col * 8 + K) king = s;
        int rookSq = -1;
        if (u == 'K' || u == 'Q') {
            // The outermost rook on that side of the king.
            for (int k = 0; k < 8; ++k) {
                int s = u == 'K' ? back + 7 - k : back + k;
                if (b.sq[s] == col * 8 + R) {
                    rookSq = s;
                    break;
                }
            }
        } else
            rookSq = back + (u - 'A');
        // The slot follows from where the rook stands relative to the king, so file letters and K
        // or Q end up in the same form. With the king on e1 (4), a rook on h1 (7) goes to slot 0.
        if (rookSq >= 0 && king >= 0) b.rook[col][rookSq > king ? 0 : 1] = rookSq;
    }
    ++i;
    // Turns f6 into 5 + 8 * 5 = 45. The square is stored whether or not a pawn can capture there.
    if (i < fen.size() && fen[i] != '-') b.ep = (fen[i] - 'a') + 8 * (fen[i + 1] - '1');
    return b;
}

inline bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

// Whether colour by attacks square s.
inline bool attacked(const Board& b, int s, int by) {
    int f = file(s), r = rank(s);
    // Looks backwards from the target: a white pawn that attacks e4 stands on d3 or f3, one rank
    // lower, and a black one stands one rank higher.
    int pawnRank = by == 0 ? r - 1 : r + 1;
    for (int df : {-1, 1})
        if (on_board(f + df, pawnRank) && b.sq[pawnRank * 8 + f + df] == by * 8 + P) return true;
    static const int knight[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                     {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (auto& d : knight)
        if (on_board(f + d[0], r + d[1]) && b.sq[(r + d[1]) * 8 + f + d[0]] == by * 8 + N)
            return true;
    for (int df = -1; df <= 1; ++df)
        for (int dr = -1; dr <= 1; ++dr)
            if ((df || dr) && on_board(f + df, r + dr) && b.sq[(r + dr) * 8 + f + df] == by * 8 + K)
                return true;
    static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                   {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    // The first piece on each ray decides, and whatever stands behind it is hidden. Directions 0
    // to 3 are straight and 4 to 7 diagonal, so the order of the table matters.
    for (int d = 0; d < 8; ++d) {
        int ff = f + dirs[d][0], rr = r + dirs[d][1];
        while (on_board(ff, rr)) {
            int pc = b.sq[rr * 8 + ff];
            if (pc) {
                bool straight = d < 4;
                if (colour(pc) == by &&
                    (kind(pc) == Q || (straight && kind(pc) == R) || (!straight && kind(pc) == B)))
                    return true;
                break;
            }
            ff += dirs[d][0];
            rr += dirs[d][1];
        }
    }
    return false;
}

inline int king_square(const Board& b, int col) {
    for (int s = 0; s < 64; ++s)
        if (b.sq[s] == col * 8 + K) return s;
    return -1;
}

// Returns the position after m and leaves b unchanged. Legality is not tested here, since
// legal_moves calls this to find out whether a move is legal.
inline Board play(const Board& b, const Move& m) {
    Board n = b;
    int us = b.side, pc = b.sq[m.from];
    n.ep = -1;
    if (m.castle) {
        bool kingSide = m.to > m.from;
        int back      = us * 56;
        // Both squares are emptied before either piece is placed, because the squares can overlap.
        // With the king on f1 and the rook on g1 the two swap places, and clearing afterwards
        // would erase them.
        n.sq[m.from] = n.sq[m.to]       = Empty;
        n.sq[back + (kingSide ? 6 : 2)] = us * 8 + K;
        n.sq[back + (kingSide ? 5 : 3)] = us * 8 + R;
        n.rook[us][0] = n.rook[us][1] = -1;
    } else {
        n.sq[m.to]   = m.promo ? us * 8 + m.promo : pc;
        n.sq[m.from] = Empty;
        // The captured pawn stands behind the target square: a white capture onto f6 (45) removes
        // the pawn on f5 (37).
        if (m.enPassant) n.sq[m.to + (us == 0 ? -8 : 8)] = Empty;
        // Only a double step changes a pawn's square by 16; e2e4 goes from 12 to 28 and leaves 20,
        // which is e3.
        if (kind(pc) == P && (m.to - m.from == 16 || m.from - m.to == 16))
            n.ep = (m.from + m.to) / 2;
        if (kind(pc) == K) n.rook[us][0] = n.rook[us][1] = -1;
        // Covers a rook that leaves its square and a rook captured on it, for both colours.
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 2; ++s)
                if (n.rook[c][s] == m.from || n.rook[c][s] == m.to) n.rook[c][s] = -1;
    }
    n.side = 1 - us;
    return n;
}

// Collects moves by how the pieces move, then plays each one and drops those that leave the own
// king attacked. Pins, checks and en-passant discoveries therefore need no code of their own.
inline std::vector<Move> legal_moves(const Board& b) {
    std::vector<Move> pseudo;
    int us = b.side, them = 1 - us;
    auto add = [&](int from, int to) { pseudo.push_back({from, to, 0, false, false}); };
    for (int s = 0; s < 64; ++s) {
        int pc = b.sq[s];
        if (!pc || colour(pc) != us) continue;
        int f = file(s), r = rank(s);
        switch (kind(pc)) {
        case P: {
            int dir = us == 0 ? 1 : -1, last = us == 0 ? 7 : 0, start = us == 0 ? 1 : 6;
            auto addPawn = [&](int to, bool ep) {
                if (rank(to) == last)
                    for (int promo : {Q, R, B, N}) pseudo.push_back({s, to, promo, false, false});
                else
                    pseudo.push_back({s, to, 0, false, ep});
            };
            // Stays on the board as long as no pawn stands on its last rank.
            int one = s + 8 * dir;
            if (!b.sq[one]) {
                addPawn(one, false);
                // Nested in the single step because both squares must be empty.
                if (r == start && !b.sq[one + 8 * dir]) add(s, one + 8 * dir);
            }
            for (int df : {-1, 1}) {
                // Must come before the square is used: from h4 (31), one + 1 would be 40, which is
                // a6 on the far side of the board.
                if (!on_board(f + df, r + dir)) continue;
                int to = one + df;
                if (b.sq[to] && colour(b.sq[to]) == them) addPawn(to, false);
                // The enemy pawn must stand just behind the target. The square itself is empty, so
                // the test above does not add the move too.
                if (to == b.ep && b.sq[to - 8 * dir] == them * 8 + P) addPawn(to, true);
            }
            break;
        }
        case N:
        case K: {
            static const int knight[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                             {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
            static const int king[8][2]   = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                             {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
            const int(*steps)[2]          = kind(pc) == N ? knight : king;
            for (int i = 0; i < 8; ++i) {
                int ff = f + steps[i][0], rr = r + steps[i][1];
                if (!on_board(ff, rr)) continue;
                int to = rr * 8 + ff;
                if (!b.sq[to] || colour(b.sq[to]) == them) add(s, to);
            }
            break;
        }
        default: {
            static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                           {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
            // Bishops use the four diagonal entries, rooks the four straight ones and queens all
            // eight.
            int first = kind(pc) == B ? 4 : 0, lastDir = kind(pc) == R ? 4 : 8;
            for (int d = first; d < lastDir; ++d) {
                int ff = f + dirs[d][0], rr = r + dirs[d][1];
                while (on_board(ff, rr)) {
                    int to = rr * 8 + ff;
                    // An own piece ends the ray before its square is added; an enemy piece ends it
                    // afterwards, so that it can be captured.
                    if (b.sq[to] && colour(b.sq[to]) == us) break;
                    add(s, to);
                    if (b.sq[to]) break;
                    ff += dirs[d][0];
                    rr += dirs[d][1];
                }
            }
        }
        }
    }

    // Castling, king-takes-rook. Every square either piece crosses or lands on must be free
    // of other pieces; the king may not start in, pass through or land in check.
    int ksq = king_square(b, us);
    for (int side = 0; side < 2; ++side) {
        int rsq = b.rook[us][side];
        if (rsq < 0 || ksq < 0 || b.sq[rsq] != us * 8 + R || rank(ksq) != us * 7) continue;
        int back = us * 56, kto = back + (side == 0 ? 6 : 2), rto = back + (side == 0 ? 5 : 3);
        bool ok        = true;
        auto span_free = [&](int a, int c) {
            // The castling king and rook do not block each other or themselves.
            for (int s = std::min(a, c); s <= std::max(a, c); ++s)
                if (s != ksq && s != rsq && b.sq[s]) ok = false;
        };
        span_free(ksq, kto);
        span_free(rsq, rto);
        // The king's path is tested with both pieces still at home. An attack that the rook was
        // hiding shows up only in the final filter: with a black rook on a1 and the white rook on
        // b1, castling to c1 opens the rank.
        for (int s = std::min(ksq, kto); ok && s <= std::max(ksq, kto); ++s)
            if (attacked(b, s, them)) ok = false;
        if (ok) pseudo.push_back({ksq, rsq, 0, true, false});
    }

    std::vector<Move> legal;
    for (const Move& m : pseudo) {
        Board n = play(b, m);
        if (!attacked(n, king_square(n, us), them)) legal.push_back(m);
    }
    return legal;
}

// Counts leaf positions. The last ply is counted from the list without playing its moves, and a
// depth of 0 or less is treated as 1.
inline std::uint64_t perft(const Board& b, int depth) {
    std::vector<Move> moves = legal_moves(b);
    if (depth <= 1) return moves.size();
    std::uint64_t total = 0;
    for (const Move& m : moves) total += perft(play(b, m), depth - 1);
    return total;
}

// Coordinate text with castling as king takes rook.
inline std::string move_text(const Move& m) {
    std::string t{char('a' + file(m.from)), char('1' + rank(m.from)), char('a' + file(m.to)),
                  char('1' + rank(m.to))};
    // Kinds 2 to 5 become indexes 1 to 4, so a knight gives n and a queen q.
    if (m.promo) t += " nbrq"[m.promo - 1];
    return t;
}

} // namespace RefChess

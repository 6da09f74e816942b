/*
 * Judges endings with known material by a few geometric rules, giving either a full value for the
 * side to move or a factor for scaling. init_endgames() has to run before the lookups: it sets up
 * a position for each named ending and colour, and files an evaluator under that position's
 * material key. The find functions return the evaluator for a key, or null. Broader families of
 * material are served by fixed pairs indexed by the strong colour. An evaluator trusts that the
 * position has its material, and takes the first piece of a kind without checking.
 */
#include "eval/endgame.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/kpk_bitbase.h"

namespace Corvane::Eval {

namespace {

constexpr Value ValueLimit = 31507;

int edge_distance(int x) { return std::min(x, 7 - x); }

// Square colour follows the parity of file plus rank, so the four coordinates sum to an odd number
// just when the colours differ: a1 and b1 give 0 + 0 + 1 + 0 = 1.
bool opposite_colours(Square a, Square b) {
    return ((file_of(a) + rank_of(a) + file_of(b) + rank_of(b)) & 1) != 0;
}

// Xor with 7 mirrors the three file bits and leaves the rank alone: b3 is 17 and becomes 22, which
// is g3.
Square flip_file(Square s) { return s ^ 7; }

// Maps s as if the strong side were White with its pawn on files a-d.
Square normalise(const Position& pos, Color strong, Square s) {
    // Needs a strong pawn on the board, and it decides the flip, so squares that are compared with
    // each other must all pass through here. With Black strong and its pawn on f4, that pawn goes
    // to c4 and then c5.
    if (file_of(lsb(pos.pieces_of(strong, Pawn))) >= FileE) s = flip_file(s);
    return strong == White ? s : flip_rank(s);
}

Value for_side_to_move(const Position& pos, Color strong, Value v) {
    return pos.side_to_move() == strong ? v : -v;
}

} // namespace

// Highest in the corners at 90. In the centre both distances are 3 and 63 / 2 rounds down to 31,
// leaving 90 - 31 - 31 = 28.
int edge_pull(Square s) {
    int fd = edge_distance(file_of(s)), rd = edge_distance(rank_of(s));
    return 90 - (7 * fd * fd) / 2 - (7 * rd * rd) / 2;
}
// Gives 120 for neighbouring squares and 0 at distance 7; distance_bonus runs the other way, from
// 0 up to 120.
int closeness_bonus(Square a, Square b) { return 140 - 20 * distance(a, b); }
int distance_bonus(Square a, Square b) { return 120 - closeness_bonus(a, b); }
// Is 7 on a1 and h8 and falls to 0 on the diagonal from a8 to h1.
int corner_pull(Square s) { return std::abs(7 - rank_of(s) - file_of(s)); }

// Bare king against mating material: drive it to the edge and bring the kings together.
template <> Value Endgame<KXK>::evaluate(const Position& pos) const {
    // Moves are generated only when the bare king is to move; an empty list is a draw before any
    // material is counted.
    if (pos.side_to_move() == weak_side && MoveList<Legal>(pos).size() == 0) return DrawValue;

    Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
    Value result = pos.non_pawn_material(strong_side) + PawnValueEg * pos.count(strong_side, Pawn) +
                   edge_pull(wk) + closeness_bonus(sk, wk);

    Bitboard bishops = pos.pieces_of(strong_side, Bishop);
    // A queen, a rook, bishop with knight, or bishops on both square colours can force mate, so
    // the score is lifted into the known-win range and capped. Other material, such as one minor
    // piece with pawns, keeps the plain sum.
    if (pos.pieces_of(strong_side, Queen, Rook) ||
        (bishops && pos.pieces_of(strong_side, Knight)) ||
        ((bishops & DarkSquaresBB) && (bishops & ~DarkSquaresBB)))
        result = std::min(result + KnownWinValue, ValueLimit);
    return for_side_to_move(pos, strong_side, result);
}

// Mate with bishop and knight needs the corner of the bishop's colour.
template <> Value Endgame<KBNK>::evaluate(const Position& pos) const {
    Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
    Square bishop = lsb(pos.pieces_of(strong_side, Bishop));
    // corner_pull() favours a1 and h8, the dark corners. For a light-squared bishop the king is
    // mirrored first, so that a8 and h1 score 7 instead. A step there is worth 420 against 20 per
    // step between the kings, so the corner comes first.
    Square corner = square_bb(bishop) & DarkSquaresBB ? wk : flip_file(wk);
    Value result  = KnownWinValue + 3520 + closeness_bonus(sk, wk) + 420 * corner_pull(corner);
    return for_side_to_move(pos, strong_side, result);
}

template <> Value Endgame<KPK>::evaluate(const Position& pos) const {
    Square sk   = normalise(pos, strong_side, pos.king_square(strong_side));
    Square wk   = normalise(pos, strong_side, pos.king_square(weak_side));
    Square pawn = normalise(pos, strong_side, lsb(pos.pieces_of(strong_side, Pawn)));
    // The squares were mapped as if the strong side were White, so the side to move has to be
    // renamed in the same way.
    Color us    = pos.side_to_move() == strong_side ? White : Black;
    if (!probe_kpk(sk, pawn, wk, us)) return DrawValue;
    // Adding the pawn's rank makes a further advanced pawn score slightly higher, so the search
    // sees progress in pushing it.
    return for_side_to_move(pos, strong_side, KnownWinValue + PawnValueEg + rank_of(pawn));
}

// Rook against pawn: a race between the defending king and pawn and the attacking king.
template <> Value Endgame<KRKP>::evaluate(const Position& pos) const {
    Square sk         = relative_square(strong_side, pos.king_square(strong_side));
    Square wk         = relative_square(strong_side, pos.king_square(weak_side));
    Square rook       = relative_square(strong_side, lsb(pos.pieces_of(strong_side, Rook)));
    Square pawn       = relative_square(strong_side, lsb(pos.pieces_of(weak_side, Pawn)));
    // With the strong side turned to play up the board, the weak pawn runs down and queens on the
    // first rank.
    Square queen      = make_square(file_of(pawn), Rank1);
    bool strongToMove = pos.side_to_move() == strong_side;
    Value result;

    // The first match wins. A strong king in front of the pawn, or a weak king far from both pawn
    // and rook, leaves nearly a whole rook. A pawn escorted low down with the strong king far off
    // is worth 80 less 8 per step. The rest is a race: king distances of 3 and 1 to the square
    // ahead of the pawn, which is four steps from queening, give 200 - 8 * (3 - 1 - 4) = 216.
    if (file_of(pawn) == file_of(sk) && rank_of(pawn) > rank_of(sk))
        result = RookValueEg - distance(sk, pawn);
    else if (distance(wk, pawn) >= 3 + !strongToMove && distance(wk, rook) >= 3)
        result = RookValueEg - distance(sk, pawn);
    else if (rank_of(wk) <= Rank3 && distance(wk, pawn) == 1 && rank_of(sk) >= Rank4 &&
             distance(sk, pawn) > 2 + strongToMove)
        result = 80 - 8 * distance(sk, pawn);
    else
        result = 200 - 8 * (distance(sk, pawn + South) - distance(wk, pawn + South) -
                            distance(pawn, queen));
    return for_side_to_move(pos, strong_side, result);
}

template <> Value Endgame<KRKB>::evaluate(const Position& pos) const {
    // Ranges from 28 to 90, so the extra rook for a bishop counts as a small edge that grows as
    // the weak king nears the corner.
    return for_side_to_move(pos, strong_side, edge_pull(pos.king_square(weak_side)));
}

// Keep the defending king and knight apart.
template <> Value Endgame<KRKN>::evaluate(const Position& pos) const {
    Square wk     = pos.king_square(weak_side);
    Square knight = lsb(pos.pieces_of(weak_side, Knight));
    return for_side_to_move(pos, strong_side, edge_pull(wk) + distance_bonus(wk, knight));
}

// A rook or bishop pawn on the seventh, guarded by its king, usually holds the draw.
template <> Value Endgame<KQKP>::evaluate(const Position& pos) const {
    Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
    Square pawn  = lsb(pos.pieces_of(weak_side, Pawn));
    Value result = closeness_bonus(sk, wk);
    File f       = file_of(pawn);
    // Adds the gap of 2682 - 208 = 2474 unless the pawn is on its seventh rank on file a, c, f or
    // h with its king beside it. In that case just the closeness of the kings remains, at most
    // 120.
    if (relative_rank_of(weak_side, pawn) != Rank7 || distance(wk, pawn) != 1 ||
        !(f == FileA || f == FileC || f == FileF || f == FileH))
        result += QueenValueEg - PawnValueEg;
    return for_side_to_move(pos, strong_side, result);
}

template <> Value Endgame<KQKR>::evaluate(const Position& pos) const {
    Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
    Value result = QueenValueEg - RookValueEg + edge_pull(wk) + closeness_bonus(sk, wk);
    return for_side_to_move(pos, strong_side, result);
}

// The defending pawn frees the knights from stalemate, so a mate is possible.
template <> Value Endgame<KNNKP>::evaluate(const Position& pos) const {
    Square wk    = pos.king_square(weak_side);
    Square pawn  = lsb(pos.pieces_of(weak_side, Pawn));
    // Pushing the king to the edge counts double, and each rank the pawn has advanced costs 10,
    // since it is nearer to queening.
    Value result = PawnValueEg + 2 * edge_pull(wk) - 10 * relative_rank_of(weak_side, pawn);
    return for_side_to_move(pos, strong_side, result);
}

// Two knights cannot force mate against a bare king, so the placement does not matter.
template <> Value Endgame<KNNK>::evaluate(const Position&) const { return DrawValue; }

// Wrong-coloured rook pawns, and the blocked b- or g-pawn fortress.
template <> ScaleFactor Endgame<KBPawnsK>::evaluate(const Position& pos) const {
    Bitboard strongPawns = pos.pieces_of(strong_side, Pawn);
    Bitboard allPawns    = pos.pieces(Pawn);
    Square bishop        = lsb(pos.pieces_of(strong_side, Bishop));
    Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);

    // Each half is true when the strong pawns stand on that one file. An empty set would pass as
    // well, so there must be a strong pawn for lsb(). The draw then needs a bishop that cannot
    // cover the queening square and a weak king on or next to it.
    if (!(strongPawns & ~FileABB) || !(strongPawns & ~FileHBB)) {
        Square queen = relative_square(strong_side, make_square(file_of(lsb(strongPawns)), Rank8));
        if (opposite_colours(queen, bishop) && distance(queen, wk) <= 1) return ScaleDraw;
    }

    if ((!(allPawns & ~FileBBB) || !(allPawns & ~FileGBB)) &&
        pos.non_pawn_material(weak_side) == 0 && pos.count(weak_side, Pawn) >= 1) {
        // Takes the weak pawn that has advanced least. With White strong, the fortress is a black
        // pawn on b7 facing a white pawn on b6. The bishop must be unable to attack b7, or b6 must
        // be the sole strong pawn, and the weak king must be near and no further from b7 than the
        // strong king.
        Square weakPawn = backmost_square(weak_side, pos.pieces_of(weak_side, Pawn));
        if (relative_rank_of(strong_side, weakPawn) == Rank7 &&
            (strongPawns & square_bb(weakPawn + pawn_push(weak_side))) &&
            (opposite_colours(bishop, weakPawn) || !more_than_one(strongPawns))) {
            int strongDist = distance(weakPawn, sk), weakDist = distance(weakPawn, wk);
            if (relative_rank_of(strong_side, wk) >= Rank7 && weakDist <= 2 &&
                weakDist <= strongDist)
                return ScaleDraw;
        }
    }
    return ScaleNone;
}

// The rook guarded by a pawn next to its king forms a fortress on the third rank.
template <> ScaleFactor Endgame<KQKRPawns>::evaluate(const Position& pos) const {
    Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
    Square rook = lsb(pos.pieces_of(weak_side, Rook));
    // Ranks are seen from the weak side. Taking pawn attacks from the rook's square in the strong
    // side's direction yields the squares from which a weak pawn guards the rook.
    if (relative_rank_of(weak_side, wk) <= Rank2 && relative_rank_of(weak_side, sk) >= Rank4 &&
        relative_rank_of(weak_side, rook) == Rank3 &&
        (pos.pieces_of(weak_side, Pawn) & attacks_of<King>(wk) & pawn_attacks(strong_side, rook)))
        return ScaleDraw;
    return ScaleNone;
}

// Rook pawns with the defending king in front of them cannot win.
template <> ScaleFactor Endgame<KPawnsK>::evaluate(const Position& pos) const {
    Bitboard strongPawns = pos.pieces_of(strong_side, Pawn);
    Square wk            = pos.king_square(weak_side);
    // Pawns on both rook files pass the first test, but the span in front of one king cannot hold
    // both files, so they fail the second.
    if (!(strongPawns & ~(FileABB | FileHBB)) && !(strongPawns & ~passed_pawn_span(weak_side, wk)))
        return ScaleDraw;
    return ScaleNone;
}

// Judged as if the weak pawn were absent; advanced non-rook pawns are left to the search.
template <> ScaleFactor Endgame<KPKP>::evaluate(const Position& pos) const {
    Square sk   = normalise(pos, strong_side, pos.king_square(strong_side));
    Square wk   = normalise(pos, strong_side, pos.king_square(weak_side));
    Square pawn = normalise(pos, strong_side, lsb(pos.pieces_of(strong_side, Pawn)));
    Color us    = pos.side_to_move() == strong_side ? White : Black;
    // The a-file also stands for the h-file after normalise(), so rook pawns are still probed
    // however far they have advanced.
    if (rank_of(pawn) >= Rank5 && file_of(pawn) != FileA) return ScaleNone;
    return probe_kpk(sk, pawn, wk, us) ? ScaleNone : ScaleDraw;
}

// Rook and pawn against rook: the known drawing set-ups, and how far the winning ones are.
template <> ScaleFactor Endgame<KRPKR>::evaluate(const Position& pos) const {
    Square sk         = normalise(pos, strong_side, pos.king_square(strong_side));
    Square wk         = normalise(pos, strong_side, pos.king_square(weak_side));
    Square strongRook = normalise(pos, strong_side, lsb(pos.pieces_of(strong_side, Rook)));
    Square weakRook   = normalise(pos, strong_side, lsb(pos.pieces_of(weak_side, Rook)));
    Square pawn       = normalise(pos, strong_side, lsb(pos.pieces_of(strong_side, Pawn)));
    File f            = file_of(pawn);
    Rank r            = rank_of(pawn);
    Square queen      = make_square(f, Rank8);
    // Is 1 with the strong side to move and serves as one extra king step in the comparisons
    // below.
    int tempo         = pos.side_to_move() == strong_side;

    // The weak king holds the queening square while its rook on the sixth rank keeps the strong
    // king from advancing. With the pawn no further than the third rank, it is enough that the
    // strong rook is not on the sixth.
    if (r <= Rank5 && distance(wk, queen) <= 1 && rank_of(sk) <= Rank5 &&
        (rank_of(weakRook) == Rank6 || (r <= Rank3 && rank_of(strongRook) != Rank6)))
        return ScaleDraw;

    // With the pawn on the sixth, the weak rook has to check from the first rank, or from the side
    // at least three files away when it is to move.
    if (r == Rank6 && distance(wk, queen) <= 1 && rank_of(sk) + tempo <= Rank6 &&
        (rank_of(weakRook) == Rank1 || (!tempo && file_distance(weakRook, pawn) >= 3)))
        return ScaleDraw;

    if (r >= Rank6 && wk == queen && rank_of(weakRook) == Rank1 &&
        (!tempo || distance(sk, pawn) >= 2))
        return ScaleDraw;

    if (pawn == SqA7 && strongRook == SqA8 && (wk == SqH7 || wk == SqG7) &&
        file_of(weakRook) == FileA &&
        (rank_of(weakRook) <= Rank3 || file_of(sk) >= FileD || rank_of(sk) <= Rank5))
        return ScaleDraw;

    // The weak king stands right in front of the pawn, and the strong king is still two steps from
    // both pawn and rook after using its move.
    if (r <= Rank5 && wk == pawn + North && distance(sk, pawn) - tempo >= 2 &&
        distance(sk, weakRook) - tempo >= 2)
        return ScaleDraw;

    if (r == Rank7 && f != FileA && file_of(strongRook) == f && strongRook != queen &&
        distance(sk, queen) < distance(wk, queen) - 2 + tempo &&
        distance(sk, queen) < distance(wk, strongRook) + tempo)
        return ScaleFactor(ScaleMax - 2 * distance(sk, queen));

    // Squares are numbered rank by rank, so on one file a smaller number means the rook is behind
    // the pawn. With the pawn on the fifth rank and the strong king two steps from the queening
    // square, the factor is ScaleMax - 24 - 4.
    if (f != FileA && file_of(strongRook) == f && strongRook < pawn &&
        distance(sk, queen) < distance(wk, queen) - 2 + tempo &&
        distance(sk, pawn + North) < distance(wk, pawn + North) - 2 + tempo &&
        (distance(wk, strongRook) + tempo >= 3 ||
         (distance(sk, queen) < distance(wk, strongRook) + tempo &&
          distance(sk, pawn + North) < distance(wk, pawn) + tempo)))
        return ScaleFactor(ScaleMax - 8 * distance(pawn, queen) - 2 * distance(sk, queen));

    // Compares square numbers, so on the pawn's file the weak king is in front of it. On a
    // neighbouring file, kings four steps apart give 24 - 8 = 16.
    if (r <= Rank4 && wk > pawn) {
        if (file_of(wk) == f) return ScaleFactor(10);
        if (file_distance(wk, pawn) == 1 && distance(sk, wk) > 2)
            return ScaleFactor(24 - 2 * distance(sk, wk));
    }
    return ScaleNone;
}

// A rook pawn against a bishop that controls its path.
template <> ScaleFactor Endgame<KRPKB>::evaluate(const Position& pos) const {
    if (!(pos.pieces(Pawn) & (FileABB | FileHBB))) return ScaleNone;

    Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
    Square bishop  = lsb(pos.pieces_of(weak_side, Bishop));
    Square pawn    = lsb(pos.pieces_of(strong_side, Pawn));
    Rank pawnRank  = relative_rank_of(strong_side, pawn);
    Direction push = pawn_push(strong_side);

    if (pawnRank == Rank5 && !opposite_colours(bishop, pawn)) {
        // Three pushes from the fifth rank reach the queening square, so d is the weak king's
        // distance to it. Within two steps the factor is 24, except when that king is on the
        // square itself with the strong king two ranks in front of it; then, as with a distant
        // king, it is 48.
        int d = distance(pawn + 3 * push, wk);
        if (d <= 2 && !(d == 0 && wk == sk + 2 * push)) return ScaleFactor(24);
        return ScaleFactor(48);
    }
    if (pawnRank == Rank6 && distance(pawn + 2 * push, wk) <= 1 &&
        (attacks_of<Bishop>(bishop) & square_bb(pawn + push)) && file_distance(bishop, pawn) >= 2)
        return ScaleFactor(8);
    return ScaleNone;
}

// Two pawns against one, with the defending king in front of both.
template <> ScaleFactor Endgame<KRPPKRP>::evaluate(const Position& pos) const {
    Bitboard strongPawns = pos.pieces_of(strong_side, Pawn);
    Bitboard weakPawns   = pos.pieces_of(weak_side, Pawn);
    Square pawn1 = lsb(strongPawns), pawn2 = msb(strongPawns);
    Square wk = pos.king_square(weak_side);

    // If either strong pawn has no weak pawn in its span it is free to run, and no scaling
    // applies.
    if (!(weakPawns & passed_pawn_span(strong_side, pawn1)) ||
        !(weakPawns & passed_pawn_span(strong_side, pawn2)))
        return ScaleNone;

    Rank r = std::max(relative_rank_of(strong_side, pawn1), relative_rank_of(strong_side, pawn2));
    // r counts from 0, so a leading pawn on the fifth rank gives 7 * 4 = 28, and less advanced
    // pawns are scaled down harder.
    if (file_distance(wk, pawn1) <= 1 && file_distance(wk, pawn2) <= 1 &&
        relative_rank_of(strong_side, wk) > r)
        return ScaleFactor(7 * r);
    return ScaleNone;
}

// The defending king blocks the pawn on squares the attacking bishop cannot take from it.
template <> ScaleFactor Endgame<KBPKB>::evaluate(const Position& pos) const {
    Square pawn         = lsb(pos.pieces_of(strong_side, Pawn));
    Square strongBishop = lsb(pos.pieces_of(strong_side, Bishop));
    Square weakBishop   = lsb(pos.pieces_of(weak_side, Bishop));
    Square wk           = pos.king_square(weak_side);

    // A weak king in the pawn's path holds when the bishop cannot attack its square, or when it
    // stands no higher than the sixth rank from the strong side's view.
    if ((forward_file_bb(strong_side, pawn) & square_bb(wk)) &&
        (opposite_colours(wk, strongBishop) || relative_rank_of(strong_side, wk) <= Rank6))
        return ScaleDraw;
    if (opposite_colours(strongBishop, weakBishop)) return ScaleDraw;
    return ScaleNone;
}

// Opposite bishops with two pawns: drawn when the defence holds both blocking squares.
template <> ScaleFactor Endgame<KBPPKB>::evaluate(const Position& pos) const {
    Square strongBishop = lsb(pos.pieces_of(strong_side, Bishop));
    Square weakBishop   = lsb(pos.pieces_of(weak_side, Bishop));
    if (!opposite_colours(strongBishop, weakBishop)) return ScaleNone;

    Square wk            = pos.king_square(weak_side);
    Bitboard strongPawns = pos.pieces_of(strong_side, Pawn);
    Square pawn1 = lsb(strongPawns), pawn2 = msb(strongPawns);
    Square ahead, other;
    // With equal ranks pawn2 counts as ahead. For White pawns on c4 and d5 the leader is d5,
    // blockSq1 is d6 and blockSq2 is c5, the square beside the leader on the other pawn's file.
    if (relative_rank_of(strong_side, pawn1) > relative_rank_of(strong_side, pawn2))
        ahead = pawn1, other = pawn2;
    else
        ahead = pawn2, other = pawn1;
    Square blockSq1 = ahead + pawn_push(strong_side);
    Square blockSq2 = make_square(file_of(other), rank_of(ahead));

    switch (file_distance(pawn1, pawn2)) {
    case 0:
        if (file_of(wk) == file_of(blockSq1) &&
            relative_rank_of(strong_side, wk) >= relative_rank_of(strong_side, blockSq1) &&
            opposite_colours(wk, strongBishop))
            return ScaleDraw;
        return ScaleNone;
    case 1: {
        Bitboard weakBishopAttacks = attacks_of<Bishop>(weakBishop, pos.pieces());
        // The king must sit on one blocking square, out of the bishop's reach, while its own
        // bishop occupies or attacks the other. The first case also accepts a rear pawn at least
        // two ranks behind.
        if (wk == blockSq1 && opposite_colours(wk, strongBishop) &&
            (weakBishop == blockSq2 || (weakBishopAttacks & square_bb(blockSq2)) ||
             rank_distance(pawn1, pawn2) >= 2))
            return ScaleDraw;
        if (wk == blockSq2 && opposite_colours(wk, strongBishop) &&
            (weakBishop == blockSq1 || (weakBishopAttacks & square_bb(blockSq1))))
            return ScaleDraw;
        return ScaleNone;
    }
    default: return ScaleNone;
    }
}

template <> ScaleFactor Endgame<KBPKN>::evaluate(const Position& pos) const {
    Square pawn   = lsb(pos.pieces_of(strong_side, Pawn));
    Square bishop = lsb(pos.pieces_of(strong_side, Bishop));
    Square wk     = pos.king_square(weak_side);
    if ((forward_file_bb(strong_side, pawn) & square_bb(wk)) &&
        (opposite_colours(wk, bishop) || relative_rank_of(strong_side, wk) <= Rank6))
        return ScaleDraw;
    return ScaleNone;
}

namespace {

// These maps own their evaluators. Pointers handed out by the find functions stay valid until
// init_endgames() runs again and clears them.
std::unordered_map<Key, std::unique_ptr<EndgameBase<Value>>> ValueEndgames;
std::unordered_map<Key, std::unique_ptr<EndgameBase<ScaleFactor>>> ScalingEndgames;

const Endgame<KXK> KxkPair[ColorCount]             = {Endgame<KXK>(White), Endgame<KXK>(Black)};
const Endgame<KBPawnsK> KbPawnsKPair[ColorCount]   = {Endgame<KBPawnsK>(White),
                                                      Endgame<KBPawnsK>(Black)};
const Endgame<KQKRPawns> KqkrPawnsPair[ColorCount] = {Endgame<KQKRPawns>(White),
                                                      Endgame<KQKRPawns>(Black)};
const Endgame<KPawnsK> KPawnsKPair[ColorCount] = {Endgame<KPawnsK>(White), Endgame<KPawnsK>(Black)};
// Both sides have the same material here, so a material key could not tell which colour is strong;
// the caller has to choose.
const Endgame<KPKP> KpkpPair[ColorCount]       = {Endgame<KPKP>(White), Endgame<KPKP>(Black)};

// The position is built just to obtain its material key. The order of the enum picks the map:
// codes before ScalingCodes return values, the others scale factors, so a new code must go on the
// right side of that marker.
template <EndgameCode E> void add(Color strong, const char* code) {
    PositionState st;
    Position pos;
    pos.set_from_endgame_code(code, strong, &st);
    if constexpr (E < ScalingCodes)
        ValueEndgames[pos.material_key()] = std::make_unique<Endgame<E>>(strong);
    else
        ScalingEndgames[pos.material_key()] = std::make_unique<Endgame<E>>(strong);
}

// The key depends on which colour has the extra material, so an ending needs one entry per strong
// colour.
template <EndgameCode E> void add_both(const char* code) {
    add<E>(White, code);
    add<E>(Black, code);
}

} // namespace

// Clearing first lets this be called again without leaving old entries. The string alone decides
// the key, so it must name the same ending as the template argument.
void init_endgames() {
    ValueEndgames.clear();
    ScalingEndgames.clear();

    add_both<KPK>("KPK");
    add_both<KNNK>("KNNK");
    add_both<KBNK>("KBNK");
    add_both<KRKP>("KRKP");
    add_both<KRKB>("KRKB");
    add_both<KRKN>("KRKN");
    add_both<KQKP>("KQKP");
    add_both<KQKR>("KQKR");
    add_both<KNNKP>("KNNKP");

    add_both<KRPKR>("KRPKR");
    add_both<KRPKB>("KRPKB");
    add_both<KBPKB>("KBPKB");
    add_both<KBPKN>("KBPKN");
    add_both<KBPPKB>("KBPPKB");
    add_both<KRPPKRP>("KRPPKRP");
}

const EndgameBase<Value>* find_value_endgame(Key materialKey) {
    auto it = ValueEndgames.find(materialKey);
    return it == ValueEndgames.end() ? nullptr : it->second.get();
}

const EndgameBase<ScaleFactor>* find_scaling_endgame(Key materialKey) {
    auto it = ScalingEndgames.find(materialKey);
    return it == ScalingEndgames.end() ? nullptr : it->second.get();
}

const EndgameBase<Value>* kxk_endgame(Color strong) { return &KxkPair[strong]; }
const EndgameBase<ScaleFactor>* kbpawnsk_endgame(Color strong) { return &KbPawnsKPair[strong]; }
const EndgameBase<ScaleFactor>* kqkrpawns_endgame(Color strong) { return &KqkrPawnsPair[strong]; }
const EndgameBase<ScaleFactor>* kpawnsk_endgame(Color strong) { return &KPawnsKPair[strong]; }
const EndgameBase<ScaleFactor>* kpkp_endgame(Color strong) { return &KpkpPair[strong]; }

} // namespace Corvane::Eval

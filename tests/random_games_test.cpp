// Random games, with every incremental field and move test checked against a slow or
// from-scratch computation at every ply.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "board/move_text.h"
#include "board/movegen.h"
#include "board/position.h"

using namespace Corvane;

namespace {

// What the reference functions know of one position, copied out so that later moves on the
// Position cannot change it. game[n] is the position after n played moves. Repetitions are judged
// by key, upcoming ones by board.
struct Snapshot {
    std::array<Piece, 64> board;
    Key key;
    CastlingRights castling;
    Square ep;
    int fifty, fromNull;
    Color side;
};

Snapshot snapshot(const Position& pos) {
    Snapshot s;
    for (Square sq = SqA1; sq <= SqH8; ++sq) s.board[sq] = pos.piece_on(sq);
    s.key      = pos.key();
    s.castling = pos.castling_rights();
    s.ep       = pos.en_passant_square();
    s.fifty    = pos.fifty_move_counter();
    s.fromNull = pos.plies_from_null();
    s.side     = pos.side_to_move();
    return s;
}

// Distance to the latest earlier equal position, negated when that one repeated too.
int reference_repetition(const std::vector<Snapshot>& game, const std::vector<int>& reps, int n) {
    // The smaller counter is the limit: no position from before the last capture, pawn move or
    // null move may count as an earlier occurrence.
    int end = std::min(game[n].fifty, game[n].fromNull);
    // Four plies is the shortest way back, one move out and one back for both sides, and steps of
    // 2 keep the same side to move. With knights going out and back twice, ply 4 gives 4; ply 8
    // finds ply 4, which has repeated already, and gives -4.
    for (int i = 4; i <= end && i <= n; i += 2)
        if (game[n - i].key == game[n].key) return reps[n - i] ? -i : i;
    return 0;
}

// Whether the piece type could go from a to b on an empty board; blockers are left to path_clear.
// Equal squares give false for each type, and pawns fall to the default.
bool reaches(PieceType pt, Square a, Square b) {
    int df = std::abs(file_of(a) - file_of(b)), dr = std::abs(rank_of(a) - rank_of(b));
    switch (pt) {
    case Knight: return (df == 1 && dr == 2) || (df == 2 && dr == 1);
    case King: return std::max(df, dr) == 1;
    case Bishop: return df == dr && df > 0;
    case Rook: return (df == 0) != (dr == 0);
    case Queen: return (df == dr && df > 0) || ((df == 0) != (dr == 0));
    default: return false;
    }
}

bool path_clear(const Snapshot& s, Square a, Square b) {
    // The signs of the file and rank change, each -1, 0 or 1. From A1 to D4 both are 1, so the
    // loop steps by 9 and looks at B2 and C3 but at neither end square.
    int fs = (file_of(b) > file_of(a)) - (file_of(b) < file_of(a));
    int rs = (rank_of(b) > rank_of(a)) - (rank_of(b) < rank_of(a));
    // The loop below stops only at b, so squares that share no line must leave here: from A1 to B3
    // it would step by 9 and pass over B3.
    if (std::abs(file_of(a) - file_of(b)) != std::abs(rank_of(a) - rank_of(b)) &&
        file_of(a) != file_of(b) && rank_of(a) != rank_of(b))
        return true; // a knight jump
    for (Square sq = a + fs + 8 * rs; sq != b; sq += fs + 8 * rs)
        if (s.board[sq]) return false;
    return true;
}

// Compares boards instead of looking keys up in the move tables.
bool reference_upcoming(const std::vector<Snapshot>& game, const std::vector<int>& reps, int n,
                        int ply) {
    // Looks for an earlier position that the side to move can bring back with one move, which
    // means the two boards differ by a single reversible move of one piece.
    const Snapshot& now = game[n];
    int end             = std::min(now.fifty, now.fromNull);
    // Odd distances, because the earlier position has the other side to move. After both sides
    // bring a knight out and White's goes home, i = 3 finds the start, and Black's knight going
    // home would repeat it.
    for (int i = 3; i <= end && i <= n; i += 2) {
        const Snapshot& then = game[n - i];
        if (then.castling != now.castling || then.ep != now.ep) continue;
        std::vector<Square> diff;
        for (Square sq = SqA1; sq <= SqH8; ++sq)
            if (then.board[sq] != now.board[sq]) diff.push_back(sq);
        // A move without capture changes exactly two squares. Castling changes more and is left
        // out here.
        if (diff.size() != 2) continue;
        Square s1 = diff[0], s2 = diff[1];
        Piece p = now.board[s1] ? now.board[s1] : now.board[s2];
        // The piece must stand on one square now and on the other one then, with its partner
        // square empty both times. This turns down captures and two unrelated changes.
        bool oneMove =
            (now.board[s1] == p && !now.board[s2] && then.board[s2] == p && !then.board[s1]) ||
            (now.board[s2] == p && !now.board[s1] && then.board[s1] == p && !then.board[s2]);
        if (!oneMove || type_of(p) == Pawn || !reaches(type_of(p), s1, s2) ||
            !path_clear(now, s1, s2))
            continue;
        // ply counts from the search root, so ply > i puts the earlier position after the root,
        // where one recurrence is enough. With i = 3, ply 4 qualifies and ply 3, the root itself,
        // does not.
        if (ply > i) return true;
        // At the root or before it, the earlier position must have repeated already, and the piece
        // must belong to the side to move.
        if (color_of(p) == now.side && reps[n - i]) return true;
    }
    return false;
}

template <GenCategory C> std::vector<Move> moves_of(const Position& pos) {
    std::vector<Move> v;
    ScoredMove list[MaxMoves];
    for (ScoredMove* it = list; it != generate<C>(pos, list); ++it) v.push_back(it->move);
    // The callers compare whole lists and use binary_search, and both need one fixed order.
    std::sort(v.begin(), v.end());
    return v;
}

void check_generation_categories(const Position& pos) {
    if (pos.checkers()) {
        // Evasions must pass is_pseudo_legal, except normal king moves: for those it has to answer
        // just as is_legal does, so a step onto an attacked square must be refused.
        for (Move m : moves_of<Evasions>(pos))
            EXPECT_EQ(pos.is_pseudo_legal(m), type_of(pos.moved_piece(m)) != King ||
                                                  move_kind(m) != Normal || pos.is_legal(m))
                << move_to_text(m, true) << " " << pos.to_fen();
        return;
    }
    std::vector<Move> captures = moves_of<Captures>(pos), quiets = moves_of<Quiets>(pos);
    std::vector<Move> all = moves_of<NonEvasions>(pos), both = captures;
    both.insert(both.end(), quiets.begin(), quiets.end());
    std::sort(both.begin(), both.end());
    // Duplicates are kept by the sort, so this fails on a move in both categories as well as on
    // one in neither.
    EXPECT_EQ(both, all) << pos.to_fen();
    for (Move m : all)
        EXPECT_TRUE(pos.is_pseudo_legal(m)) << move_to_text(m, true) << " " << pos.to_fen();

    std::vector<Move> checks = moves_of<QuietChecks>(pos);
    for (Move m : checks)
        EXPECT_TRUE(std::binary_search(quiets.begin(), quiets.end(), m)) << pos.to_fen();
    // The reverse direction is asked only of normal moves by pieces other than the king; a king
    // move or castling that gives check may be absent from QuietChecks.
    for (Move m : quiets)
        if (move_kind(m) == Normal && type_of(pos.moved_piece(m)) != King &&
            pos.move_gives_check(m)) {
            EXPECT_TRUE(std::binary_search(checks.begin(), checks.end(), m))
                << move_to_text(m, true) << " " << pos.to_fen();
        }
}

void check_pseudo_legal(const Position& pos, std::uint64_t& seed, bool everyValue) {
    MoveList<Legal> legal(pos);
    for (const ScoredMove& sm : legal) EXPECT_TRUE(pos.is_pseudo_legal(sm.move));
    auto agrees = [&](Move m) {
        // The order matters: is_legal is asked only about moves that is_pseudo_legal has accepted,
        // as most of the values tried here are no moves at all in this position.
        bool ok = pos.is_pseudo_legal(m) && pos.is_legal(m);
        EXPECT_EQ(ok, legal.contains(m)) << move_to_text(m, true) << " " << pos.to_fen();
    };
    if (everyValue)
        for (int m = 0; m < 65536; ++m) agrees(Move(m));
    else
        for (int k = 0; k < 300; ++k) {
            // The seed is the caller's own, passed by reference, so these samples also advance the
            // sequence that picks the game's moves.
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            agrees(Move(seed & 0xFFFF));
        }
}

void check_moves_restore(Position& pos, bool chess960) {
    std::string fen = pos.to_fen();
    Key key = pos.key(), pawnKey = pos.pawn_key(), materialKey = pos.material_key();
    Value npmW = pos.non_pawn_material(White), npmB = pos.non_pawn_material(Black);
    Score psq = pos.psq_score();
    for (const ScoredMove& sm : MoveList<Legal>(pos)) {
        Move m         = sm.move;
        // Asked before the move is made, handed to make_move, and then compared with the real
        // attackers of the king.
        bool gives     = pos.move_gives_check(m);
        Key predicted  = pos.key_after_move(m);
        // The predicted key is compared only for normal moves by pieces other than pawns with no
        // en-passant square set, and further down only if the castling rights did not change.
        bool plainMove = move_kind(m) == Normal && type_of(pos.moved_piece(m)) != Pawn &&
                         pos.en_passant_square() == NoSquare;
        CastlingRights rights = pos.castling_rights();
        PositionState st;
        pos.make_move(m, st, gives);
        std::string problem;
        EXPECT_TRUE(pos.is_consistent(&problem))
            << problem << " after " << move_to_text(m, chess960) << " in " << fen;
        // make_move has passed the turn, so the side to move is now the one that may be in check.
        Color mover = opposite(pos.side_to_move());
        EXPECT_EQ(gives, (pos.attackers_of(pos.king_square(pos.side_to_move())) &
                          pos.pieces_of(mover)) != 0)
            << move_to_text(m, chess960) << " in " << fen;
        if (plainMove && rights == pos.castling_rights()) {
            EXPECT_EQ(predicted, pos.key()) << move_to_text(m, chess960) << " in " << fen;
        }
        // st lives for one pass of this loop, so the move has to be taken back before the pass
        // ends.
        pos.unmake_move(m);
        EXPECT_EQ(pos.key(), key);
        EXPECT_EQ(pos.pawn_key(), pawnKey);
        EXPECT_EQ(pos.material_key(), materialKey);
        EXPECT_EQ(pos.non_pawn_material(White), npmW);
        EXPECT_EQ(pos.non_pawn_material(Black), npmB);
        EXPECT_EQ(pos.psq_score(), psq);
        EXPECT_EQ(pos.to_fen(), fen);
    }
}

} // namespace

TEST(RandomGames, IncrementalStateAndMoveTestsHoldAtEveryPly) {
    init_board_tables();
    const struct {
        const char* fen;
        bool chess960;
    } starts[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
        {"1r4kr/p1pppp1p/8/8/8/8/P1PPPP1P/1R4KR w HBhb - 0 1", true},
        {"2r1kr2/pppppppp/8/8/8/8/PPPPPPPP/2R1KR2 w FCfc - 0 1", true},
    };
    // Fixed, so each run plays the same games, and not zero, because these shifts and xors would
    // turn zero into zero for ever.
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    auto random        = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    int plies = 0, repeated = 0, upcoming = 0, nulls = 0;
    // Each start is played twice; the second game differs because the seed has moved on.
    for (int game = 0; game < 16; ++game) {
        const auto& start = starts[game % 8];
        auto pos          = std::make_unique<Position>();
        StateHistory states(1);
        pos->set_from_fen(start.fen, start.chess960, &states.back());
        // snaps and reps share one index: entry n belongs to the position after n moves, and
        // played[n - 1] led to it. The start has no earlier position, hence the 0.
        std::vector<Snapshot> snaps{snapshot(*pos)};
        std::vector<int> reps{0};
        std::vector<Move> played;

        for (int ply = 0; ply < 160; ++ply, ++plies) {
            int n = int(snaps.size()) - 1;
            // Set-up and incremental state agree with a fresh set-up of the same FEN.
            PositionState fresh;
            auto copy = std::make_unique<Position>();
            copy->set_from_fen(pos->to_fen(), start.chess960, &fresh);
            ASSERT_EQ(copy->key(), pos->key()) << pos->to_fen();
            ASSERT_EQ(copy->material_key(), pos->material_key());
            ASSERT_EQ(copy->pawn_key(), pos->pawn_key());
            ASSERT_EQ(copy->psq_score(), pos->psq_score());
            ASSERT_EQ(pos->state()->repetition, reps[n]) << pos->to_fen();
            repeated += reps[n] != 0;
            upcoming += pos->has_upcoming_repetition(100);
            // Plies on both sides of the shortest cycles: 4 is the first beyond an upcoming
            // repetition at distance 3, and 5 the first beyond a repetition at distance 4.
            for (int searchPly : {1, 4, 5, 100}) {
                EXPECT_EQ(pos->has_upcoming_repetition(searchPly),
                          reference_upcoming(snaps, reps, n, searchPly))
                    << pos->to_fen() << " ply " << searchPly;
                // A hundred plies without capture or pawn move is a draw unless the side to move
                // is already checkmated.
                bool fifty = pos->fifty_move_counter() > 99 &&
                             (!pos->checkers() || MoveList<Legal>(*pos).size() > 0);
                // A negative entry is below any ply here, so a third occurrence is a draw
                // everywhere. An entry of 4 is a draw at plies 5 and 100 but not at 1 or 4.
                EXPECT_EQ(pos->is_draw(searchPly), fifty || (reps[n] && reps[n] < searchPly));
            }
            check_moves_restore(*pos, start.chess960);
            check_generation_categories(*pos);
            // All 65536 values are tried at plies 7, 47, 87 and 127, and 300 random ones at the
            // others.
            check_pseudo_legal(*pos, seed, ply % 40 == 7);
            if (HasFailure()) return;

            MoveList<Legal> legal(*pos);
            if (!legal.size()) break;
            // The new state has to be in place before states.back() is handed to the move below.
            states.emplace_back();
            // Null moves now and then; often the move that undoes our last one, so that
            // positions repeat.
            if (!pos->checkers() && random() % 16 == 0) {
                pos->make_null_move(states.back());
                played.push_back(NullMove);
                ++nulls;
            } else {
                Move m = legal.begin()[random() % legal.size()].move;
                // played[size - 2] is this side's previous move. Two times in three it is
                // reversed, if that is legal now; otherwise the random move stands.
                if (played.size() >= 2 && move_kind(played[played.size() - 2]) == Normal &&
                    random() % 3) {
                    Move back = encode_move(move_to(played[played.size() - 2]),
                                            move_from(played[played.size() - 2]));
                    if (legal.contains(back)) m = back;
                }
                pos->make_move(m, states.back());
                played.push_back(m);
            }
            snaps.push_back(snapshot(*pos));
            // reference_repetition reads game[n + 1], so the snapshot has to be pushed first.
            reps.push_back(reference_repetition(snaps, reps, n + 1));
        }
    }
    // The games must actually exercise repetitions and null moves.
    EXPECT_GT(plies, 2000);
    EXPECT_GT(repeated, 100);
    EXPECT_GT(upcoming, 100);
    EXPECT_GT(nulls, 50);
}

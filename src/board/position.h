// The board, its per-ply state records, hash keys and FEN.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "board/accumulator.h"
#include "board/bitboard.h"
#include "board/types.h"

namespace Corvane {

class Thread;

namespace Zobrist {
extern Key PieceSquare[PieceSlots][SquareCount];
extern Key EnPassant[8];
extern Key Castling[CastlingRightSlots];
extern Key Side;
extern Key NoPawns;
} // namespace Zobrist

// Moves that connect two keys by one reversible non-pawn move, for upcoming-repetition tests.
constexpr int RepetitionSlots = 8192;
extern Key RepetitionKeys[RepetitionSlots];
extern Move RepetitionMoves[RepetitionSlots];

// Draws the Zobrist keys and builds the repetition tables; safe to call more than once.
void init_zobrist();
// Everything a position needs: bitboards, piece-square tables, keys. Safe to call repeatedly.
void init_board_tables();

// The per-ply record. A move copies the fields up to enPassantSquare into the next record,
// a null move everything before the accumulator.
struct alignas(64) PositionState {
    Key pawnKey;
    Key materialKey;
    Value nonPawnMaterial[ColorCount];
    CastlingRights castlingRights;
    int fiftyMoveCounter;
    int pliesFromNull;
    Square enPassantSquare;

    Key key;
    Bitboard checkers;
    Piece capturedPiece;
    PositionState* previous;
    Bitboard blockersForKing[ColorCount];
    Bitboard pinners[ColorCount];
    Bitboard checkSquares[PieceTypeSlots];
    int repetition;
    Accumulator accumulator;
    MovedPieces dirtyPieces;
};

// The records of the moves played since the last set-up; elements never move once created.
using StateHistory    = std::deque<PositionState>;
using StateHistoryPtr = std::unique_ptr<StateHistory>;

constexpr std::size_t StateCopySize    = offsetof(PositionState, key);
constexpr std::size_t NullMoveCopySize = offsetof(PositionState, accumulator);

class Position {
public:
    static constexpr const char* StartFen =
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

    // Not copyable: after a set-up with an en-passant square the state chain points into
    // the position itself. Set up another position from to_fen() instead.
    Position()                           = default;
    Position(const Position&)            = delete;
    Position& operator=(const Position&) = delete;

    // Sets up from FEN text; st becomes the current state. Makes moves count into nodeCounter
    // (normally the owning thread's node counter) when one is given.
    Position& set_from_fen(const std::string& fen, bool isChess960, PositionState* st,
                           Thread* owner                           = nullptr,
                           std::atomic<std::uint64_t>* nodeCounter = nullptr);
    // A position with exactly the material of an endgame code such as "KRPvKR".
    Position& set_from_endgame_code(const std::string& code, Color strongSide, PositionState* st);
    std::string to_fen() const;
    // Mirrors the board vertically and swaps the colours, keeping state record and owner.
    void flip();
    // The "d" board picture, FEN, key and checkers (without a final newline).
    std::string board_text() const;

    // Placement.
    Piece piece_on(Square s) const { return board[s]; }
    bool empty(Square s) const { return board[s] == NoPiece; }
    Piece moved_piece(Move m) const { return board[move_from(m)]; }
    Bitboard pieces() const { return byTypeBB[AllPieces]; }
    Bitboard pieces(PieceType pt) const { return byTypeBB[pt]; }
    Bitboard pieces(PieceType pt1, PieceType pt2) const { return byTypeBB[pt1] | byTypeBB[pt2]; }
    // Types are plain integers, so the colour overloads carry their own name.
    Bitboard pieces_of(Color c) const { return byColorBB[c]; }
    Bitboard pieces_of(Color c, PieceType pt) const { return byColorBB[c] & byTypeBB[pt]; }
    Bitboard pieces_of(Color c, PieceType pt1, PieceType pt2) const {
        return byColorBB[c] & (byTypeBB[pt1] | byTypeBB[pt2]);
    }
    int count(Piece pc) const { return pieceCount[pc]; }
    int count(Color c, PieceType pt) const { return pieceCount[make_piece(c, pt)]; }
    // All pieces of a colour.
    int count_all(Color c) const { return pieceCount[make_piece(c, AllPieces)]; }
    Square king_square(Color c) const { return lsb(pieces_of(c, King)); }

    // Game.
    Color side_to_move() const { return sideToMove; }
    int game_ply() const { return gamePly; }
    bool is_chess960() const { return chess960; }
    Thread* this_thread() const { return owner; }
    // A new owner, for when the old one is destroyed (the thread pool was rebuilt).
    void set_owner(Thread* th, std::atomic<std::uint64_t>* nodeCounter) {
        owner = th;
        nodes = nodeCounter;
    }
    PositionState* state() const { return st; }

    // Check information.
    Bitboard checkers() const { return st->checkers; }
    Bitboard blockers_for_king(Color c) const { return st->blockersForKing[c]; }
    Bitboard pinners(Color c) const { return st->pinners[c]; }
    Bitboard check_squares(PieceType pt) const { return st->checkSquares[pt]; }

    // Castling.
    CastlingRights castling_rights() const { return st->castlingRights; }
    CastlingRights castling_rights(Color c) const {
        return st->castlingRights & (c == White ? WhiteCastling : BlackCastling);
    }
    bool can_castle(CastlingRights cr) const { return (st->castlingRights & cr) != 0; }
    Square castling_rook_square(CastlingRights cr) const { return castlingRookSquare[cr]; }
    Bitboard castling_path(CastlingRights cr) const { return castlingPath[cr]; }
    bool castling_impeded(CastlingRights cr) const { return (pieces() & castlingPath[cr]) != 0; }

    // State.
    Square en_passant_square() const { return st->enPassantSquare; }
    int fifty_move_counter() const { return st->fiftyMoveCounter; }
    int plies_from_null() const { return st->pliesFromNull; }
    Key key() const { return st->key; }
    // The key adjusted by fifty-move-counter band, for the transposition table.
    Key table_key() const;
    Key pawn_key() const { return st->pawnKey; }
    Key material_key() const { return st->materialKey; }
    Value non_pawn_material(Color c) const { return st->nonPawnMaterial[c]; }
    Value non_pawn_material() const {
        return st->nonPawnMaterial[White] + st->nonPawnMaterial[Black];
    }
    Score psq_score() const { return psq; }
    Piece captured_piece() const { return st->capturedPiece; }

    // Move properties.
    bool is_capture(Move m) const {
        return (!empty(move_to(m)) && move_kind(m) != Castling) || move_kind(m) == EnPassant;
    }
    // Promotions and en passant always count; castling never does.
    bool is_capture_or_promotion(Move m) const {
        return move_kind(m) != Normal ? move_kind(m) != Castling : !empty(move_to(m));
    }

    // Attacks.
    Bitboard attackers_of(Square s, Bitboard occupied) const;
    Bitboard attackers_of(Square s) const { return attackers_of(s, pieces()); }
    // Pieces of either colour that alone shield s from the given sliders; pinners receives
    // those sliders that pin a piece of the colour standing on s.
    Bitboard slider_blockers(Bitboard sliders, Square s, Bitboard& pinnersOut) const;

    // Making moves. The caller supplies a fresh record for every move.
    void make_move(Move m, PositionState& newSt, bool givesCheck);
    void make_move(Move m, PositionState& newSt) { make_move(m, newSt, move_gives_check(m)); }
    void unmake_move(Move m);
    void make_null_move(PositionState& newSt);
    void unmake_null_move();

    // Move tests.
    bool move_gives_check(Move m) const;
    bool is_legal(Move m) const;
    bool is_pseudo_legal(Move m) const;
    bool see_at_least(Move m, Value threshold) const;
    bool is_draw(int ply) const;
    bool has_upcoming_repetition(int ply) const;
    Key key_after_move(Move m) const;

    // Internal consistency of sets, board, counts and incremental fields (for tests).
    bool is_consistent(std::string* problem = nullptr) const;

private:
    void put_piece(Piece pc, Square s);
    void remove_piece(Square s);
    void move_piece(Square from, Square to);
    void register_castling_right(Color c, Square rookSquare);
    void compute_check_info(PositionState* si) const;
    void compute_state(PositionState* si) const;
    template <bool Do>
    void do_castling(Color us, Square from, Square& to, Square& rookFrom, Square& rookTo);

    // Zeroed as one block on set-up.
    Piece board[SquareCount];
    Bitboard byTypeBB[PieceTypeSlots];
    Bitboard byColorBB[ColorCount];
    int pieceCount[PieceSlots];
    int castlingRightsMask[SquareCount];
    Square castlingRookSquare[CastlingRightSlots];
    Bitboard castlingPath[CastlingRightSlots];
    int gamePly;
    Color sideToMove;
    Score psq;
    Thread* owner;
    PositionState* st;
    bool chess960;

    std::atomic<std::uint64_t>* nodes = nullptr;
    // Stands in for the state before the double step when a FEN names an en-passant square.
    PositionState setupPrevious;
};

// Hot tests, inline for the generator's legal filter.

inline Bitboard Position::attackers_of(Square s, Bitboard occupied) const {
    return (pawn_attacks(Black, s) & pieces_of(White, Pawn)) |
           (pawn_attacks(White, s) & pieces_of(Black, Pawn)) |
           (attacks_of<Knight>(s) & pieces(Knight)) |
           (attacks_of<Rook>(s, occupied) & pieces(Rook, Queen)) |
           (attacks_of<Bishop>(s, occupied) & pieces(Bishop, Queen)) |
           (attacks_of<King>(s) & pieces(King));
}

inline bool Position::is_legal(Move m) const {
    Color us = sideToMove, them = opposite(us);
    Square from = move_from(m), to = move_to(m);
    Square ksq = king_square(us);

    // Taking en passant answers no check but the double-stepped pawn's.
    if (move_kind(m) == EnPassant)
        return !(checkers() & ~square_bb(to - pawn_push(us))) &&
               (!(st->previous->blockersForKing[us] & square_bb(from)) || aligned(from, ksq, to));

    if (move_kind(m) == Castling) {
        Square kingTo  = relative_square(us, to > from ? SqG1 : SqC1);
        Direction step = kingTo > from ? West : East;
        for (Square s = kingTo; s != from; s += step)
            if (attackers_of(s) & pieces_of(them)) return false;
        // The castling rook may have shielded the destination from a piece behind it.
        Square rookTo = relative_square(us, to > from ? SqF1 : SqD1);
        Bitboard occupied =
            (pieces() ^ square_bb(from) ^ square_bb(to)) | square_bb(kingTo) | square_bb(rookTo);
        return !(attackers_of(kingTo, occupied) & pieces_of(them));
    }

    if (type_of(piece_on(from)) == King)
        return !(attackers_of(to, pieces() ^ square_bb(from)) & pieces_of(them));

    return !(blockers_for_king(us) & square_bb(from)) || aligned(from, to, ksq);
}

// Why a position set up from outside cannot be played from (empty when it can), e.g. a
// missing king or the side not to move in check.
std::string position_problem(const Position& pos);
// Sets up fen on a scratch position and reports its problem, or "" when it is playable.
std::string fen_problem(const std::string& fen, bool isChess960 = false);

} // namespace Corvane

/*
 * Fills the hash tables, sets positions up from text, makes and takes back moves, and tests moves
 * for check, pseudo-legality, exchange value and repetition. Pieces, counts and the piece-square
 * score change in place, while keys, rights, pins and counters live in a chain of state records
 * linked by previous. A make call links in the caller's record and the matching unmake drops it,
 * so calls must nest, last made first undone, and a record must live as long as its move stands.
 * The tables have to be filled before the first set-up.
 */
#include "board/position.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <utility>

#include "board/fen_text.h"
#include "board/move_text.h"
#include "board/movegen.h"
#include "board/network_switch.h"
#include "board/psqt.h"

namespace Corvane {

namespace Zobrist {
// Also serves the material key, where the second index is a running piece number instead of a
// square.
Key PieceSquare[PieceSlots][SquareCount];
Key EnPassant[8];
// Indexed by the whole set of rights, so a change of rights is one key out and one key in.
Key Castling[CastlingRightSlots];
Key Side;
// Starting value of the pawn key, which is therefore this key and not zero when no pawns are left.
Key NoPawns;
} // namespace Zobrist

// Parallel arrays: slot i holds a key change and the move that causes it, so the two must be
// written together.
Key RepetitionKeys[RepetitionSlots];
Move RepetitionMoves[RepetitionSlots];

namespace {

// The two places an entry may occupy, taken from different bits of its key. The masks need
// RepetitionSlots to be a power of two.
int repetition_slot1(Key k) { return int(k & (RepetitionSlots - 1)); }
int repetition_slot2(Key k) { return int((k >> 16) & (RepetitionSlots - 1)); }

void init_keys() {
    // The seed is fixed, so the keys are the same in every run. They also depend on the order of
    // the draws below: adding one in the middle changes those that follow.
    XorShiftRandom rng(1070372);
    for (Piece pc : AllRealPieces)
        for (Square s = SqA1; s <= SqH8; ++s) Zobrist::PieceSquare[pc][s] = rng.next();
    for (File f = FileA; f <= FileH; ++f) Zobrist::EnPassant[f] = rng.next();
    for (int cr = 0; cr < CastlingRightSlots; ++cr) Zobrist::Castling[cr] = rng.next();
    Zobrist::Side    = rng.next();
    Zobrist::NoPawns = rng.next();

    // Cuckoo-style tables: every reversible non-pawn move by the key change it makes.
    for (Piece pc : AllRealPieces) {
        if (type_of(pc) == Pawn) continue;
        // With s1 below s2 each pair is stored once. That is enough, because the XOR of the two
        // square keys is the same in both directions.
        for (Square s1 = SqA1; s1 < SqH8; ++s1)
            for (Square s2 = s1 + 1; s2 <= SqH8; ++s2) {
                // Attacks on an empty board; whether the path is free is tested at lookup time.
                if (!(PseudoAttacks[type_of(pc)][s1] & square_bb(s2))) continue;
                Move move = encode_move(s1, s2);
                Key key =
                    Zobrist::PieceSquare[pc][s1] ^ Zobrist::PieceSquare[pc][s2] ^ Zobrist::Side;
                int i = repetition_slot1(key);
                // The new entry takes the slot and pushes out what was there. A pushed-out NoMove
                // means the slot was free; otherwise the displaced entry goes to its own other
                // slot, which may push out a further one, until a free slot ends the chain.
                while (true) {
                    std::swap(RepetitionKeys[i], key);
                    std::swap(RepetitionMoves[i], move);
                    if (move == NoMove) break;
                    i = i == repetition_slot1(key) ? repetition_slot2(key) : repetition_slot1(key);
                }
            }
    }
}

// The king ends on the g or c file and the rook on the f or d file wherever they started, which
// holds for Chess960 too.
constexpr Square castling_king_destination(Color c, bool kingSide) {
    return relative_square(c, kingSide ? SqG1 : SqC1);
}
constexpr Square castling_rook_destination(Color c, bool kingSide) {
    return relative_square(c, kingSide ? SqF1 : SqD1);
}

} // namespace

void init_zobrist() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Must come first: init_keys reads PseudoAttacks to find the reversible moves.
        init_bitboards();
        init_keys();
    });
}

// Has to run before a position is set up, since placing pieces reads PieceSquareTable and the rest
// reads attacks and keys. init_zobrist keeps a flag of its own, so calling it from inside this
// call_once does not wait on itself.
void init_board_tables() {
    static std::once_flag once;
    std::call_once(once, [] {
        init_piece_square_tables();
        init_bitboards();
        init_zobrist();
    });
}

// Placement primitives.

inline void Position::put_piece(Piece pc, Square s) {
    // The square must be empty: the OR would not clear another piece's type and colour bits.
    board[s] = pc;
    byTypeBB[AllPieces] |= square_bb(s);
    byTypeBB[type_of(pc)] |= square_bb(s);
    byColorBB[color_of(pc)] |= square_bb(s);
    ++pieceCount[pc];
    // The AllPieces slot of each colour counts that side's pieces of every type.
    ++pieceCount[make_piece(color_of(pc), AllPieces)];
    psq = score_add(psq, PieceSquareTable[pc][s]);
}

inline void Position::remove_piece(Square s) {
    // The XORs clear bits only if the piece is really there. board[s] keeps its old value, so a
    // caller that does not refill the square must set it to NoPiece itself.
    Piece pc = board[s];
    byTypeBB[AllPieces] ^= square_bb(s);
    byTypeBB[type_of(pc)] ^= square_bb(s);
    byColorBB[color_of(pc)] ^= square_bb(s);
    --pieceCount[pc];
    --pieceCount[make_piece(color_of(pc), AllPieces)];
    psq = score_sub(psq, PieceSquareTable[pc][s]);
}

inline void Position::move_piece(Square from, Square to) {
    Piece pc        = board[from];
    // One mask flips both squares at once, which is right only when to is empty. A captured piece
    // therefore has to be removed before this call.
    Bitboard fromTo = square_bb(from) | square_bb(to);
    byTypeBB[AllPieces] ^= fromTo;
    byTypeBB[type_of(pc)] ^= fromTo;
    byColorBB[color_of(pc)] ^= fromTo;
    board[from] = NoPiece;
    board[to]   = pc;
    psq         = score_add(psq, score_sub(PieceSquareTable[pc][to], PieceSquareTable[pc][from]));
}

// Set-up.

void Position::register_castling_right(Color c, Square rookSquare) {
    Square kingSquare = king_square(c);
    // Narrows the colour's two rights to a single one: a rook to the right of the king is the king
    // side.
    CastlingRights cr = (c == White ? WhiteCastling : BlackCastling) &
                        (kingSquare < rookSquare ? KingSide : QueenSide);
    st->castlingRights |= cr;
    // Marks the squares whose use ends the right. make_move clears the rights of both its squares,
    // so a king move, a rook move and a capture of the rook need no separate cases. The king's
    // square collects both sides' bits.
    castlingRightsMask[kingSquare] |= cr;
    castlingRightsMask[rookSquare] |= cr;
    castlingRookSquare[cr] = rookSquare;

    bool kingSide    = (cr & KingSide) != 0;
    Square kto       = castling_king_destination(c, kingSide),
           rto       = castling_rook_destination(c, kingSide);
    // Squares that must be empty for castling: the rook's and the king's paths with their
    // destinations, less the two pieces themselves. For e1 and a1 this gives b1, c1 and d1; for e1
    // and h1 it gives f1 and g1.
    castlingPath[cr] = (between_bb(rookSquare, rto) | between_bb(kingSquare, kto)) &
                       ~(square_bb(kingSquare) | square_bb(rookSquare));
}

// Finds the pieces that stand alone between s and a slider from the given set. Blockers may be of
// either colour: one of the same colour as the piece on s is pinned, while one of the other colour
// can uncover an attack by moving away.
Bitboard Position::slider_blockers(Bitboard sliders, Square s, Bitboard& pinnersOut) const {
    Bitboard blockers = 0;
    pinnersOut        = 0;
    // Sliders that would reach s if the board were empty.
    Bitboard snipers  = ((PseudoAttacks[Rook][s] & pieces(Queen, Rook)) |
                        (PseudoAttacks[Bishop][s] & pieces(Queen, Bishop))) &
                       sliders;
    // The snipers are taken out because between_bb includes its end square, so a sniper would
    // otherwise count as a blocker of itself.
    Bitboard occupancy = pieces() ^ snipers;
    while (snipers) {
        Square sniper = pop_lsb(snipers);
        Bitboard b    = between_bb(s, sniper) & occupancy;
        if (b && !more_than_one(b)) {
            blockers |= b;
            // A slider is a pinner only when the piece it is held up by belongs to the side of the
            // piece on s.
            if (b & pieces_of(color_of(piece_on(s)))) pinnersOut |= square_bb(sniper);
        }
    }
    return blockers;
}

void Position::compute_check_info(PositionState* si) const {
    // pinners is indexed by the side that owns the pinning sliders, blockersForKing by the side
    // whose king is shielded. Both kings must be on the board.
    si->blockersForKing[White] =
        slider_blockers(pieces_of(Black), king_square(White), si->pinners[Black]);
    si->blockersForKing[Black] =
        slider_blockers(pieces_of(White), king_square(Black), si->pinners[White]);

    // checkSquares holds, by piece type, where the side to move would attack the enemy king.
    // Attacks are symmetric, so they are taken outward from the king; for pawns this needs the
    // colour of the king's own side.
    Square ksq               = king_square(opposite(sideToMove));
    si->checkSquares[Pawn]   = pawn_attacks(opposite(sideToMove), ksq);
    si->checkSquares[Knight] = attacks_of<Knight>(ksq);
    si->checkSquares[Bishop] = attacks_of<Bishop>(ksq, pieces());
    si->checkSquares[Rook]   = attacks_of<Rook>(ksq, pieces());
    si->checkSquares[Queen]  = si->checkSquares[Bishop] | si->checkSquares[Rook];
    // A king can never give check directly, and castling relies on this empty set in
    // move_gives_check.
    si->checkSquares[King]   = 0;
}

void Position::compute_state(PositionState* si) const {
    // Builds the derived fields from the pieces alone, apart from the castling rights and
    // en-passant square, which must already be in si. make_move keeps the same values up to date
    // step by step, so a change to one needs the same change to the other.
    si->key = si->materialKey  = 0;
    si->pawnKey                = Zobrist::NoPawns;
    si->nonPawnMaterial[White] = si->nonPawnMaterial[Black] = 0;

    // Set-up accepts any text, so check information waits for both kings.
    bool bothKings = pieces_of(White, King) && pieces_of(Black, King);
    si->checkers =
        bothKings ? attackers_of(king_square(sideToMove)) & pieces_of(opposite(sideToMove)) : 0;
    if (bothKings) compute_check_info(si);

    for (Bitboard b = pieces(); b;) {
        Square s = pop_lsb(b);
        Piece pc = piece_on(s);
        si->key ^= Zobrist::PieceSquare[pc][s];
        if (type_of(pc) == Pawn)
            si->pawnKey ^= Zobrist::PieceSquare[pc][s];
        else if (type_of(pc) != King)
            si->nonPawnMaterial[color_of(pc)] += PieceValueTable[MidgameIndex][pc];
    }
    if (si->enPassantSquare != NoSquare)
        si->key ^= Zobrist::EnPassant[file_of(si->enPassantSquare)];
    if (sideToMove == Black) si->key ^= Zobrist::Side;
    si->key ^= Zobrist::Castling[si->castlingRights];

    // Two white knights contribute their entries 0 and 1, so the key depends on how many pieces
    // there are and not on where they stand. Adding or removing a piece is then a single XOR with
    // the entry at its number.
    for (Piece pc : AllRealPieces)
        for (int n = 0; n < pieceCount[pc]; ++n) si->materialKey ^= Zobrist::PieceSquare[pc][n];
}

Position& Position::set_from_fen(const std::string& fen, bool isChess960, PositionState* si,
                                 Thread* th, std::atomic<std::uint64_t>* nodeCounter) {
    // Accepts any text and skips what it cannot use. The position keeps a pointer to si, so the
    // record must outlive its use here.
    std::fill(std::begin(board), std::end(board), NoPiece);
    std::fill(std::begin(byTypeBB), std::end(byTypeBB), 0);
    std::fill(std::begin(byColorBB), std::end(byColorBB), 0);
    std::fill(std::begin(pieceCount), std::end(pieceCount), 0);
    std::fill(std::begin(castlingRightsMask), std::end(castlingRightsMask), 0);
    std::fill(std::begin(castlingRookSquare), std::end(castlingRookSquare), SqA1);
    std::fill(std::begin(castlingPath), std::end(castlingPath), 0);
    gamePly    = 0;
    sideToMove = White;
    psq        = ZeroScore;
    owner      = nullptr;
    chess960   = false;
    // Also zeroes previous and pliesFromNull, which keeps the repetition scans from walking back
    // past this record.
    std::memset(static_cast<void*>(si), 0, sizeof(PositionState));
    st = si;

    std::size_t i = 0;
    auto at_end   = [&] { return i >= fen.size(); };
    auto is_blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };

    // Placement. Squares off the board or already taken (only malformed text gets there)
    // are not written, so the sets stay consistent.
    Square sq = SqA8;
    while (!at_end() && !is_blank(fen[i])) {
        char c = fen[i++];
        // The walk starts at a8, square 56. A full rank moves it on by 8 to 64, and the slash
        // takes off 16 to reach 48, which is a7. A digit 0 is accepted and moves nothing, which
        // set_from_endgame_code needs for a full rank.
        if (c >= '0' && c <= '9')
            sq += c - '0';
        else if (c == '/')
            sq -= 16;
        else if (const char* p = c != ' ' ? std::strchr(PieceLetters, c) : nullptr; p && c) {
            if (is_square(sq) && empty(sq)) put_piece(Piece(p - PieceLetters), sq);
            ++sq;
        }
    }
    if (!at_end()) ++i; // the blank that ended the placement

    // Active colour, then the character after it.
    sideToMove = !at_end() && fen[i] == 'w' ? White : Black;
    if (!at_end()) ++i;
    if (!at_end()) ++i;

    // Castling. A letter is honoured only when its king and rook stand on the back rank.
    while (!at_end() && !is_blank(fen[i])) {
        char c        = fen[i++];
        Color col     = std::islower(static_cast<unsigned char>(c)) ? Black : White;
        char up       = char(std::toupper(static_cast<unsigned char>(c)));
        Piece rook    = make_piece(col, Rook);
        Bitboard back = rank_bb(relative_rank(col, Rank1));
        Square rookSq = NoSquare;
        if (up == 'K') {
            // Searches inward from the h-file, so K names the outermost rook on that side; Q does
            // the same from the a-file.
            for (Square s = relative_square(col, SqH1); s >= relative_square(col, SqA1); --s)
                if (piece_on(s) == rook) {
                    rookSq = s;
                    break;
                }
        } else if (up == 'Q') {
            for (Square s = relative_square(col, SqA1); s <= relative_square(col, SqH1); ++s)
                if (piece_on(s) == rook) {
                    rookSq = s;
                    break;
                }
        } else if (up >= 'A' && up <= 'H')
            rookSq = make_square(File(up - 'A'), relative_rank(col, Rank1));
        else
            continue;
        if (rookSq == NoSquare || piece_on(rookSq) != rook || !(pieces_of(col, King) & back) ||
            more_than_one(pieces_of(col, King)))
            continue;
        // Only where the move could ever be legal: in standard chess the king on its home
        // square and the rook in its corner; in both modes K and Q name their own side.
        const Square ksq = king_square(col);
        if (!isChess960 &&
            (ksq != relative_square(col, SqE1) ||
             (rookSq != relative_square(col, SqA1) && rookSq != relative_square(col, SqH1))))
            continue;
        if ((up == 'K' && rookSq < ksq) || (up == 'Q' && rookSq > ksq)) continue;
        register_castling_right(col, rookSq);
    }
    if (!at_end()) ++i;

    bool bothKings = pieces_of(White, King) && pieces_of(Black, King);
    // Needed this early because the en-passant test below reads blockers_for_king. compute_state
    // repeats it once the rest of the record is known.
    if (bothKings) compute_check_info(st);

    // En passant, kept only when a capture is really possible.
    st->enPassantSquare = NoSquare;
    char col            = !at_end() ? fen[i++] : ' ';
    if (col >= 'a' && col <= 'h') {
        char row = !at_end() ? fen[i++] : ' ';
        if (row == (sideToMove == White ? '6' : '3')) {
            Color us = sideToMove, them = opposite(us);
            Square ep       = make_square(File(col - 'a'), sideToMove == White ? Rank6 : Rank3);
            // With white to move and e6 given, the black pawn is on e5 and came from e7.
            Square pawnSq   = ep - pawn_push(us);
            Square originSq = ep + pawn_push(us);
            // A check can only come from the pawn itself: one uncovered by the double
            // step or given by another piece is never answered by taking en passant.
            const Bitboard checkers =
                bothKings ? attackers_of(king_square(us)) & pieces_of(them) : 0;
            // An own pawn must attack the square, the enemy pawn must stand in front of it, and
            // both squares it passed must be empty. If that pawn is the only shield of our king on
            // some line, taking it opens the line, unless the king is on the same file, where the
            // capturing pawn lands and closes it again.
            if (bothKings && (!checkers || checkers == square_bb(pawnSq)) &&
                (pawn_attacks(them, ep) & pieces_of(us, Pawn)) &&
                piece_on(pawnSq) == make_piece(them, Pawn) && empty(ep) && empty(originSq) &&
                (file_of(king_square(us)) == file_of(ep) ||
                 !(blockers_for_king(us) & square_bb(pawnSq)))) {
                st->enPassantSquare = ep;

                // The state before the double step, with the pawn back on its origin.
                PositionState* prev = &setupPrevious;
                std::memset(static_cast<void*>(prev), 0, sizeof(PositionState));
                // The pawn is put back only while the earlier checkers and blockers are worked
                // out. The second move_piece restores the sets and the piece-square score exactly.
                move_piece(pawnSq, originSq);
                prev->checkers = attackers_of(king_square(them)) & pieces_of(us);
                prev->blockersForKing[White] =
                    slider_blockers(pieces_of(Black), king_square(White), prev->pinners[Black]);
                prev->blockersForKing[Black] =
                    slider_blockers(pieces_of(White), king_square(Black), prev->pinners[White]);
                move_piece(originSq, pawnSq);
                st->previous = prev;
            }
        }
    }

    // Counters; missing ones are 0. Out-of-range values are clamped so arithmetic stays defined.
    std::istringstream counters(i < fen.size() ? fen.substr(i) : std::string());
    long long fifty = 0, fullMove = 0;
    counters >> std::skipws >> fifty >> fullMove;
    fifty                = std::clamp(fifty, -1000000LL, 1000000LL);
    fullMove             = std::clamp(fullMove, -1000000LL, 1000000LL);
    st->fiftyMoveCounter = int(fifty);
    // Plies since the start of the game: move 10 with black to move gives 2 * 9 + 1 = 19, and
    // to_fen turns 19 back into 10. A move number of 0 or less counts as move 1.
    gamePly              = int(std::max(2 * (fullMove - 1), 0LL) + (sideToMove == Black ? 1 : 0));

    // Must follow the castling and en-passant fields, since both go into the key.
    compute_state(st);
    chess960                     = isChess960;
    owner                        = th;
    nodes                        = nodeCounter;
    st->accumulator.state[White] = st->accumulator.state[Black] = AccumulatorState::RefreshRequired;
    return *this;
}

Position& Position::set_from_endgame_code(const std::string& code, Color strongSide,
                                          PositionState* si) {
    // The second K starts the weaker side, with or without a "v" between: "KRPKR" and "KRPvKR"
    // both split into "KRP" and "KR".
    std::size_t secondKing = code.find('K', 1);
    std::string weak   = secondKing == std::string::npos ? std::string() : code.substr(secondKing);
    std::string strong = code.substr(0, std::min(code.find('v'), secondKing));
    // Lower case makes a side black, so the side that is not white here is the one converted.
    std::string& lower = strongSide == White ? weak : strong;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    // The weak side goes on rank 7 and the strong side on rank 2, so pawns stay off the first and
    // last ranks. "KRPKR" with white strong gives "8/kr6/8/8/8/8/KRP5/8". Each side may have at
    // most 8 pieces, as the filler must be a single digit.
    std::string fen = "8/" + weak + char('0' + 8 - int(weak.size())) + "/8/8/8/8/" + strong +
                      char('0' + 8 - int(strong.size())) + "/8 w - - 0 10";
    return set_from_fen(fen, false, si, nullptr);
}

std::string Position::to_fen() const {
    std::ostringstream ss;
    for (Rank r = Rank8; r >= Rank1; --r) {
        for (File f = FileA; f <= FileH; ++f) {
            int emptyCount = 0;
            // Moves f on past the gap. If the gap reaches the edge, f is beyond FileH and no
            // letter follows the count.
            for (; f <= FileH && empty(make_square(f, r)); ++f) ++emptyCount;
            if (emptyCount) ss << emptyCount;
            if (f <= FileH) ss << PieceLetters[piece_on(make_square(f, r))];
        }
        if (r > Rank1) ss << '/';
    }
    ss << (sideToMove == White ? " w " : " b ");

    auto castling_letter = [&](CastlingRights cr, char standard) {
        if (!can_castle(cr)) return;
        if (chess960) {
            // In Chess960 the letter names the rook's file, because K or Q would not tell which
            // rook is meant.
            char file = char('A' + file_of(castling_rook_square(cr)));
            ss << (cr & WhiteCastling ? file : char(std::tolower(file)));
        } else
            ss << standard;
    };
    castling_letter(WhiteKingSide, 'K');
    castling_letter(WhiteQueenSide, 'Q');
    castling_letter(BlackKingSide, 'k');
    castling_letter(BlackQueenSide, 'q');
    if (!can_castle(AnyCastling)) ss << '-';

    ss << (en_passant_square() == NoSquare ? " - "
                                           : " " + square_to_text(en_passant_square()) + " ")
       << st->fiftyMoveCounter << " " << 1 + (gamePly - (sideToMove == Black ? 1 : 0)) / 2;
    return ss.str();
}

void Position::flip() {
    // Mirrors the board top to bottom and swaps the colours by rewriting the FEN and setting it up
    // again. The current record is reused and cleared, so the moves that led here can no longer be
    // taken back.
    std::string flipped, token;
    std::istringstream ss(to_fen());
    for (Rank r = Rank8; r >= Rank1; --r) {
        std::getline(ss, token, r > Rank1 ? '/' : ' ');
        // Each rank goes in front of those read before, so rank 8 ends up last and carries the
        // blank that closes the placement.
        flipped.insert(0, token + (flipped.empty() ? " " : "/"));
    }
    ss >> token;
    // Written in upper case because the transform below swaps the case of everything so far: "w"
    // becomes "B" here and "b" after it. The same swap turns white pieces and castling letters
    // into black ones.
    flipped += token == "w" ? "B " : "W ";
    ss >> token;
    flipped += token + " ";
    std::transform(flipped.begin(), flipped.end(), flipped.begin(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return char(std::islower(u) ? std::toupper(u) : std::tolower(u));
    });
    ss >> token;
    // The file stays and the rank is mirrored: e3 becomes e6.
    if (token != "-" && token.size() >= 2) token[1] = token[1] == '3' ? '6' : '3';
    flipped += token;
    std::getline(ss, token);
    flipped += token;
    set_from_fen(flipped, chess960, st, owner, nodes);
}

Key Position::table_key() const {
    // Up to a clock of 13 this is the plain key. From 14 on the key changes in steps of 8, so
    // clocks 14 to 21 share one key and 22 to 29 the next, and the same pieces with clocks far
    // apart do not share an entry.
    int r = st->fiftyMoveCounter;
    if (r < 14) return st->key;
    Key k = Key((r - 14) / 8);
    return st->key ^ (k * 6364136223846793005ULL + 1442695040888963407ULL);
}

std::string Position::board_text() const {
    std::ostringstream ss;
    ss << "\n +---+---+---+---+---+---+---+---+\n";
    for (Rank r = Rank8; r >= Rank1; --r) {
        for (File f = FileA; f <= FileH; ++f)
            ss << " | " << PieceLetters[piece_on(make_square(f, r))];
        ss << " | " << (r + 1) << "\n +---+---+---+---+---+---+---+---+\n";
    }
    ss << "   a   b   c   d   e   f   g   h\n"
       << "\nFen: " << to_fen() << "\nKey: " << std::hex << std::uppercase << std::setfill('0')
       << std::setw(16) << table_key() << std::setfill(' ') << std::dec << "\nCheckers: ";
    for (Bitboard b = checkers(); b;) ss << square_to_text(pop_lsb(b)) << " ";
    return ss.str();
}

// Attacks.

// Making moves.

template <bool Do>
void Position::do_castling(Color us, Square from, Square& to, Square& rookFrom, Square& rookTo) {
    // to comes in as the rook's square and leaves as the king's destination, so the side and the
    // rook's origin must be read before it is overwritten. Undoing passes the same from and to and
    // swaps the directions below.
    bool kingSide = to > from;
    rookFrom      = to;
    rookTo        = castling_rook_destination(us, kingSide);
    to            = castling_king_destination(us, kingSide);

    if (Do && networkEnabled) {
        MovedPieces& dp = st->dirtyPieces;
        dp.count        = 2;
        dp.piece[0]     = make_piece(us, King);
        dp.from[0]      = from;
        dp.to[0]        = to;
        dp.piece[1]     = make_piece(us, Rook);
        dp.from[1]      = rookFrom;
        dp.to[1]        = rookTo;
    }

    // Remove both first: in Chess960 the destinations may be each other's origins.
    remove_piece(Do ? from : to);
    remove_piece(Do ? rookFrom : rookTo);
    // remove_piece leaves the board entries in place. They are cleared before the pieces are put
    // down, as a later clear could wipe out a piece that has just landed there.
    board[Do ? from : to] = board[Do ? rookFrom : rookTo] = NoPiece;
    put_piece(make_piece(us, King), Do ? to : from);
    put_piece(make_piece(us, Rook), Do ? rookTo : rookFrom);
}

void Position::make_move(Move m, PositionState& newSt, bool givesCheck) {
    // The counter is optional; relaxed order suffices because nothing else is synchronised through
    // it.
    if (nodes) nodes->fetch_add(1, std::memory_order_relaxed);

    Key k = st->key ^ Zobrist::Side;
    // Copies the leading part of the record, which the code below then updates in place; the
    // fields behind it are written afresh. A field added to the record has to go on the side that
    // matches how it is kept.
    std::memcpy(static_cast<void*>(&newSt), st, StateCopySize);
    newSt.previous = st;
    st             = &newSt;
    ++gamePly;
    ++st->fiftyMoveCounter;
    ++st->pliesFromNull;

    st->accumulator.state[White] = st->accumulator.state[Black] = AccumulatorState::Empty;
    MovedPieces& dp                                             = st->dirtyPieces;
    dp.count                                                    = 1;

    Color us = sideToMove, them = opposite(us);
    Square from = move_from(m), to = move_to(m);
    Piece pc       = piece_on(from);
    MoveKind kind  = move_kind(m);
    // The en-passant destination is empty, so the victim is named directly. In castling this picks
    // up the player's own rook, whose key change is made below before captured is cleared.
    Piece captured = kind == EnPassant ? make_piece(them, Pawn) : piece_on(to);

    if (kind == Castling) {
        Square rookFrom, rookTo;
        do_castling<true>(us, from, to, rookFrom, rookTo);
        k ^= Zobrist::PieceSquare[captured][rookFrom] ^ Zobrist::PieceSquare[captured][rookTo];
        captured = NoPiece;
    }

    if (captured) {
        // The pawn taken en passant stands behind the destination: a capture landing on e6 removes
        // the pawn on e5.
        Square capSq = kind == EnPassant ? to - pawn_push(us) : to;
        if (type_of(captured) == Pawn)
            st->pawnKey ^= Zobrist::PieceSquare[captured][capSq];
        else
            st->nonPawnMaterial[them] -= PieceValueTable[MidgameIndex][captured];
        if (networkEnabled) {
            dp.count    = 2;
            dp.piece[1] = captured;
            dp.from[1]  = capSq;
            dp.to[1]    = NoSquare;
        }
        remove_piece(capSq);
        // In an ordinary capture move_piece overwrites the square; here nothing else does.
        if (kind == EnPassant) board[capSq] = NoPiece;
        k ^= Zobrist::PieceSquare[captured][capSq];
        // remove_piece has already lowered the count, so it is now the number of the piece that
        // left: from two knights down to one, entry 1 goes out.
        st->materialKey ^= Zobrist::PieceSquare[captured][pieceCount[captured]];
        st->fiftyMoveCounter = 0;
    }

    k ^= Zobrist::PieceSquare[pc][from] ^ Zobrist::PieceSquare[pc][to];

    if (st->enPassantSquare != NoSquare) {
        k ^= Zobrist::EnPassant[file_of(st->enPassantSquare)];
        st->enPassantSquare = NoSquare;
    }

    // Skipped when neither square matters or no rights remain, which spares most moves the two key
    // changes.
    if (st->castlingRights && (castlingRightsMask[from] | castlingRightsMask[to])) {
        k ^= Zobrist::Castling[st->castlingRights];
        st->castlingRights &= ~(castlingRightsMask[from] | castlingRightsMask[to]);
        k ^= Zobrist::Castling[st->castlingRights];
    }

    if (kind != Castling) {
        if (networkEnabled) {
            dp.piece[0] = pc;
            dp.from[0]  = from;
            dp.to[0]    = to;
        }
        move_piece(from, to);
    }

    if (type_of(pc) == Pawn) {
        // Only a double step gives 16: e2 is 12, e4 is 28, and 12 ^ 28 is 16. The square is
        // recorded only if an enemy pawn stands ready to take, so the key stays the same as
        // without the double step when none does.
        if ((from ^ to) == 16 && (pawn_attacks(us, to - pawn_push(us)) & pieces_of(them, Pawn))) {
            st->enPassantSquare = to - pawn_push(us);
            k ^= Zobrist::EnPassant[file_of(st->enPassantSquare)];
        } else if (kind == Promotion) {
            Piece promoted = make_piece(us, promotion_type(m));
            remove_piece(to);
            put_piece(promoted, to);
            if (networkEnabled) {
                // For the network the pawn vanishes and the new piece appears as a further entry.
                // A promotion that also captures uses all three entries: pawn, captured piece,
                // promoted piece.
                dp.to[0]           = NoSquare;
                dp.piece[dp.count] = promoted;
                dp.from[dp.count]  = NoSquare;
                dp.to[dp.count]    = to;
                ++dp.count;
            }
            k ^= Zobrist::PieceSquare[pc][to] ^ Zobrist::PieceSquare[promoted][to];
            // Cancels the pawn's key on the destination, which the line after this block adds, so
            // that only its origin is taken out of the pawn key.
            st->pawnKey ^= Zobrist::PieceSquare[pc][to];
            // The counts are already updated: the new piece has number count - 1, and the pawn
            // that left had the number equal to the present count.
            st->materialKey ^= Zobrist::PieceSquare[promoted][pieceCount[promoted] - 1] ^
                               Zobrist::PieceSquare[pc][pieceCount[pc]];
            st->nonPawnMaterial[us] += PieceValueTable[MidgameIndex][promoted];
        }
        st->pawnKey ^= Zobrist::PieceSquare[pc][from] ^ Zobrist::PieceSquare[pc][to];
        st->fiftyMoveCounter = 0;
    }

    st->capturedPiece = captured;
    st->key           = k;
    // Trusts givesCheck to save the attack lookup, so the caller must pass the true answer,
    // normally from move_gives_check before the move.
    st->checkers      = givesCheck ? attackers_of(king_square(them)) & pieces_of(us) : 0;

    // The side has to change first, since compute_check_info works out check squares for the side
    // to move.
    sideToMove = them;
    compute_check_info(st);

    st->repetition = 0;
    // No position before a capture, pawn move or null move can come back. pliesFromNull also
    // starts at 0 in a fresh set-up, so the walk cannot run off the start of the chain even when
    // the FEN gave a high clock.
    int end        = std::min(st->fiftyMoveCounter, st->pliesFromNull);
    if (end >= 4) {
        // Two records back here and two more in the first round make four, the shortest distance
        // at which a position can return with the same side to move.
        PositionState* stp = st->previous->previous;
        for (int i = 4; i <= end; i += 2) {
            stp = stp->previous->previous;
            if (stp->key == st->key) {
                // The distance back to the earlier occurrence, made negative if that one was
                // itself a repetition, so a negative value means at least the third occurrence.
                st->repetition = stp->repetition ? -i : i;
                break;
            }
        }
    }
}

void Position::unmake_move(Move m) {
    // m must be the move last made. The pieces are moved back by hand; keys, rights, checkers and
    // counters return simply by stepping to the previous record.
    sideToMove  = opposite(sideToMove);
    Color us    = sideToMove;
    Square from = move_from(m), to = move_to(m);
    MoveKind kind = move_kind(m);

    if (kind == Promotion) {
        // Turns the piece back into a pawn on its destination, so the common code below can move
        // it home.
        remove_piece(to);
        put_piece(make_piece(us, Pawn), to);
    }

    if (kind == Castling) {
        Square rookFrom, rookTo;
        do_castling<false>(us, from, to, rookFrom, rookTo);
    } else {
        // The mover leaves before the captured piece returns, since put_piece needs an empty
        // square.
        move_piece(to, from);
        if (st->capturedPiece) {
            Square capSq = kind == EnPassant ? to - pawn_push(us) : to;
            put_piece(st->capturedPiece, capSq);
        }
    }

    st = st->previous;
    --gamePly;
}

void Position::make_null_move(PositionState& newSt) {
    std::memcpy(static_cast<void*>(&newSt), st, NullMoveCopySize);
    newSt.previous = st;
    st             = &newSt;

    // No piece moved, so there is nothing to carry over into the network sums.
    st->dirtyPieces.count        = 0;
    st->dirtyPieces.piece[0]     = NoPiece;
    st->accumulator.state[White] = st->accumulator.state[Black] = AccumulatorState::Empty;

    if (st->enPassantSquare != NoSquare) {
        st->key ^= Zobrist::EnPassant[file_of(st->enPassantSquare)];
        st->enPassantSquare = NoSquare;
    }
    st->key ^= Zobrist::Side;
    ++st->fiftyMoveCounter;
    // Stops both repetition scans at the null move, since passing is not a move of the game.
    st->pliesFromNull = 0;
    sideToMove        = opposite(sideToMove);
    compute_check_info(st);
    st->repetition = 0;
}

void Position::unmake_null_move() {
    // The board was never touched and gamePly was not raised, so only the record and the side go
    // back.
    st         = st->previous;
    sideToMove = opposite(sideToMove);
}

// Move tests.

bool Position::move_gives_check(Move m) const {
    Color us = sideToMove, them = opposite(us);
    Square from = move_from(m), to = move_to(m);
    Square ksq = king_square(them);

    // A direct check by the piece as it stands now. A promoting pawn is tested as a pawn here and
    // as its new piece below.
    if (check_squares(type_of(piece_on(from))) & square_bb(to)) return true;
    // A discovered check: the piece shields the enemy king from one of our sliders and leaves that
    // line. Moving along the line keeps it closed.
    if ((blockers_for_king(them) & square_bb(from)) && !aligned(from, ksq, to)) return true;

    switch (move_kind(m)) {
    case Normal: return false;
    case Promotion:
        // The pawn's origin is emptied because the new piece can look through it: after e7e8 a
        // queen checks a king on e2 along the file.
        return (attacks_of(promotion_type(m), to, pieces() ^ square_bb(from)) & square_bb(ksq)) !=
               0;
    case EnPassant:
        // If the enemy was in check before the double step, the pawn must have blocked it, and
        // taking the pawn opens the line again.
        if (st->previous->checkers) return true;
        // Two pawns leave the rank at once, which the present blockers do not show. With a white
        // rook on h5, white pawn d5, black pawn e5 and the king on a5, the d-pawn was the lone
        // blocker before e7e5, so the earlier record tells.
        return rank_of(from) == rank_of(ksq) &&
               (st->previous->blockersForKing[them] & square_bb(from));
    default: {
        // Castling: only the rook can check, seen without the king and rook on their origins.
        Square rookTo  = castling_rook_destination(us, to > from);
        Bitboard after = pieces() ^ square_bb(from) ^ square_bb(to);
        return (PseudoAttacks[Rook][rookTo] & square_bb(ksq)) &&
               (attacks_of<Rook>(rookTo, after) & square_bb(ksq));
    }
    }
}

bool Position::is_pseudo_legal(Move m) const {
    // Tests a move that may come from another position, giving the answer the generator would
    // without building a list in the normal case.
    Color us = sideToMove, them = opposite(us);
    Square from = move_from(m), to = move_to(m);
    Piece pc = piece_on(from);

    // Castling, promotion and en passant are rare enough to be looked up in the generated moves
    // instead of repeating their rules here.
    if (move_kind(m) != Normal)
        return checkers() ? MoveList<Evasions>(*this).contains(m)
                          : MoveList<NonEvasions>(*this).contains(m);

    if ((m >> 12) & 3) return false;
    if (pc == NoPiece || color_of(pc) != us) return false;
    if (pieces_of(us) & square_bb(to)) return false;

    if (type_of(pc) == Pawn) {
        // A pawn reaching the last rank must be a promotion, which was handled above.
        if ((Rank1BB | Rank8BB) & square_bb(to)) return false;
        bool capture    = (pawn_attacks(us, from) & pieces_of(them) & square_bb(to)) != 0;
        bool singlePush = from + pawn_push(us) == to && empty(to);
        // Both squares count: a2a4 needs a3 and a4 empty.
        bool doublePush = from + 2 * pawn_push(us) == to && relative_rank_of(us, from) == Rank2 &&
                          empty(to) && empty(to - pawn_push(us));
        if (!capture && !singlePush && !doublePush) return false;
    } else if (!(attacks_of(type_of(pc), from, pieces()) & square_bb(to)))
        return false;

    if (checkers()) {
        // A piece other than the king can answer only a single check, by landing between or on the
        // checker, which between_bb includes. For the king, its own square is emptied first, or it
        // would seem shielded from a slider when stepping straight back along the line.
        if (type_of(pc) != King) {
            if (more_than_one(checkers())) return false;
            if (!(between_bb(king_square(us), lsb(checkers())) & square_bb(to))) return false;
        } else if (attackers_of(to, pieces() ^ square_bb(from)) & pieces_of(them))
            return false;
    }
    return true;
}

bool Position::see_at_least(Move m, Value threshold) const {
    // Promotion, en passant and castling are not played out; they count as an even trade.
    if (move_kind(m) != Normal) return threshold <= 0;

    Square from = move_from(m), to = move_to(m);
    // The balance if the target is won and nothing is lost. If even that misses the threshold, no
    // reply can help.
    int swap = PieceValueTable[MidgameIndex][piece_on(to)] - threshold;
    if (swap < 0) return false;
    // Now suppose the moved piece is lost too. With threshold 0, a pawn taking a rook passes here
    // at once, while a rook taking a pawn has to be played out.
    swap = PieceValueTable[MidgameIndex][piece_on(from)] - swap;
    if (swap <= 0) return true;

    Bitboard occupied  = pieces() & ~square_bb(from) & ~square_bb(to);
    Color stm          = color_of(piece_on(from));
    Bitboard attackers = attackers_of(to, occupied);
    Bitboard stmAttackers, bb;
    // 1 while the side that made the move would succeed if the exchange stopped now; each further
    // capture flips it.
    int res = 1;

    while (true) {
        stm = opposite(stm);
        attackers &= occupied;
        if (!(stmAttackers = attackers & pieces_of(stm))) break;
        // Pinned pieces may not join in while a pinning slider is still on its square; once the
        // pinners have been used up in the exchange they may.
        if (pinners(opposite(stm)) & occupied) {
            stmAttackers &= ~blockers_for_king(stm);
            if (!stmAttackers) break;
        }
        res ^= 1;

        if ((bb = stmAttackers & pieces(Pawn))) {
            // The cheapest attacker always captures first. The balance is turned to the other
            // side's view with this piece at risk, and the exchange ends if the capturing side
            // comes out ahead even after losing it. Comparing with res settles ties, since the
            // side that moved first needs only to equal the threshold.
            if ((swap = PawnValueMg - swap) < res) break;
            occupied ^= square_bb(lsb(bb));
            // The pawn may have hidden a bishop or queen on the same diagonal. Attackers already
            // used are dropped by the mask with occupied at the top of the loop.
            attackers |= attacks_of<Bishop>(to, occupied) & pieces(Bishop, Queen);
        } else if ((bb = stmAttackers & pieces(Knight))) {
            if ((swap = KnightValueMg - swap) < res) break;
            // A knight is never on a line with its target, so nothing new is uncovered.
            occupied ^= square_bb(lsb(bb));
        } else if ((bb = stmAttackers & pieces(Bishop))) {
            if ((swap = BishopValueMg - swap) < res) break;
            occupied ^= square_bb(lsb(bb));
            attackers |= attacks_of<Bishop>(to, occupied) & pieces(Bishop, Queen);
        } else if ((bb = stmAttackers & pieces(Rook))) {
            if ((swap = RookValueMg - swap) < res) break;
            occupied ^= square_bb(lsb(bb));
            attackers |= attacks_of<Rook>(to, occupied) & pieces(Rook, Queen);
        } else if ((bb = stmAttackers & pieces(Queen))) {
            if ((swap = QueenValueMg - swap) < res) break;
            occupied ^= square_bb(lsb(bb));
            attackers |= (attacks_of<Bishop>(to, occupied) & pieces(Bishop, Queen)) |
                         (attacks_of<Rook>(to, occupied) & pieces(Rook, Queen));
        } else
            // Only the king is left: it may capture only if nothing recaptures.
            return (attackers & ~pieces_of(stm)) ? res ^ 1 : res;
    }
    return res != 0;
}

bool Position::is_draw(int ply) const {
    // A mate given on the hundredth ply comes before the draw, so a side in check must still have
    // a legal move.
    if (st->fiftyMoveCounter > 99 && (!checkers() || MoveList<Legal>(*this).size())) return true;
    // A positive distance below ply means the earlier occurrence lies after the search root, where
    // one return is enough. A negative value, from a third occurrence, is below any ply of 0 or
    // more.
    return st->repetition && st->repetition < ply;
}

bool Position::has_upcoming_repetition(int ply) const {
    // Asks whether one reversible move of either colour links this position to an earlier one,
    // using the table from init_keys instead of generating moves.
    int end = std::min(st->fiftyMoveCounter, st->pliesFromNull);
    if (end < 3) return false;

    Key originalKey          = st->key;
    const PositionState* stp = st->previous;
    // Only odd distances can be one move away, since the other side must be to move there. The
    // first round reaches the third record back.
    for (int i = 3; i <= end; i += 2) {
        stp         = stp->previous->previous;
        // What differs between the two keys. If it equals a stored entry, that single move
        // accounts for the whole difference.
        Key moveKey = originalKey ^ stp->key;
        int j       = repetition_slot1(moveKey);
        if (RepetitionKeys[j] != moveKey) {
            j = repetition_slot2(moveKey);
            if (RepetitionKeys[j] != moveKey) continue;
        }
        Move move = RepetitionMoves[j];
        Square s1 = move_from(move), s2 = move_to(move);
        // between_bb includes s2, which is taken out again: one end holds the moving piece, so
        // just the squares between must be free.
        if ((between_bb(s1, s2) ^ square_bb(s2)) & pieces()) continue;
        // The earlier position lies inside the search tree, so returning to it once is enough.
        if (ply > i) return true;
        // The stored move has no direction, so the piece is on whichever of the two squares is
        // occupied. At or before the root the move must belong to the side to move, and the
        // earlier position must itself have been repeated.
        Square s = empty(s1) ? s2 : s1;
        if (color_of(piece_on(s)) == sideToMove && stp->repetition) return true;
    }
    return false;
}

Key Position::key_after_move(Move m) const {
    // Applies the change of side, the moving piece and a piece taken on the destination. Changes
    // to castling rights or the en-passant file, a promoted piece and a castled rook are not
    // included, so it equals the key from make_move only when none of these occurs.
    Square from = move_from(m), to = move_to(m);
    Piece pc = piece_on(from), captured = piece_on(to);
    Key k = st->key ^ Zobrist::Side;
    if (captured) k ^= Zobrist::PieceSquare[captured][to];
    return k ^ Zobrist::PieceSquare[pc][to] ^ Zobrist::PieceSquare[pc][from];
}

bool Position::is_consistent(std::string* problem) const {
    // problem may be null when the caller wants just the yes or no.
    auto fail = [&](const char* what) {
        if (problem) *problem = what;
        return false;
    };
    Bitboard all           = 0;
    int counts[PieceSlots] = {};
    Score sum              = ZeroScore;
    for (Square s = SqA1; s <= SqH8; ++s) {
        Piece pc = board[s];
        // A set bit over an empty board square is not seen here; it shows up below, when the
        // occupancy sets are compared with all.
        if (!pc) continue;
        if (!(byTypeBB[type_of(pc)] & byColorBB[color_of(pc)] & square_bb(s)))
            return fail("board and piece sets disagree");
        all |= square_bb(s);
        ++counts[pc];
        ++counts[make_piece(color_of(pc), AllPieces)];
        sum = score_add(sum, PieceSquareTable[pc][s]);
    }
    if (all != pieces() || (pieces_of(White) | pieces_of(Black)) != all ||
        (pieces_of(White) & pieces_of(Black)))
        return fail("occupancy sets disagree");
    Bitboard types = 0;
    for (PieceType pt = Pawn; pt <= King; ++pt) {
        if (types & pieces(pt)) return fail("piece type sets overlap");
        types |= pieces(pt);
    }
    if (types != all) return fail("piece type sets do not cover the occupancy");
    for (int pc = 0; pc < PieceSlots; ++pc)
        if (counts[pc] != pieceCount[pc]) return fail("piece counts disagree");
    if (sum != psq) return fail("piece-square score disagrees");

    // Gets just the two fields that cannot be read off the pieces; compute_state derives the rest,
    // and each result is held against the value make_move kept up to date.
    PositionState fresh;
    std::memset(static_cast<void*>(&fresh), 0, sizeof(fresh));
    fresh.castlingRights  = st->castlingRights;
    fresh.enPassantSquare = st->enPassantSquare;
    compute_state(&fresh);
    if (fresh.key != st->key) return fail("key disagrees");
    if (fresh.pawnKey != st->pawnKey) return fail("pawn key disagrees");
    if (fresh.materialKey != st->materialKey) return fail("material key disagrees");
    if (fresh.nonPawnMaterial[White] != st->nonPawnMaterial[White] ||
        fresh.nonPawnMaterial[Black] != st->nonPawnMaterial[Black])
        return fail("non-pawn material disagrees");
    if (fresh.checkers != st->checkers) return fail("checkers disagree");
    for (Color c : {White, Black})
        if (fresh.blockersForKing[c] != st->blockersForKing[c] ||
            fresh.pinners[c] != st->pinners[c])
            return fail("pins disagree");
    return true;
}

std::string position_problem(const Position& pos) {
    static const char* const Names[2] = {"white", "black"};
    // The king counts come first because king_square below needs exactly one king for each side.
    for (Color c : {White, Black}) {
        int kings = popcount(pos.pieces_of(c, King));
        if (kings == 0) return std::string("no ") + Names[c] + " king";
        if (kings > 1) return std::string("more than one ") + Names[c] + " king";
        if (popcount(pos.pieces_of(c)) > 16)
            return std::string("more than 16 ") + Names[c] + " pieces";
    }
    if (pos.pieces(Pawn) & (Rank1BB | Rank8BB)) return "pawn on the first or last rank";
    Color them = opposite(pos.side_to_move());
    // Such a position would let the side to move capture the king.
    if (pos.attackers_of(pos.king_square(them)) & pos.pieces_of(pos.side_to_move()))
        return "the side not to move is in check";
    return std::string();
}

std::string fen_problem(const std::string& fen, bool isChess960) {
    // The text is checked first because set-up passes over malformed parts in silence, and the
    // position alone would not show what was wrong.
    if (std::string text = fen_text_problem(fen); !text.empty()) return text;
    auto pos = std::make_unique<Position>();
    auto st  = std::make_unique<PositionState>();
    pos->set_from_fen(fen, isChess960, st.get());
    return position_problem(*pos);
}

} // namespace Corvane

/*
 * Generates pseudo-legal moves by category and filters them into the legal list. generate picks
 * the side to move once, then generate_all works out a target set of allowed destination squares
 * and hands it to the pawn and piece generators. Each step writes at the list pointer and returns
 * the new end, so the result has to be passed on from call to call. King safety is left to the
 * legal generator, which tests only the moves that could expose the king.
 */
#include "board/movegen.h"

namespace Corvane {

namespace {

inline ScoredMove* emit(ScoredMove* list, Move m) {
    list->move = m;
    return list + 1;
}

// Captures and Quiets share the four promotions between them: the queen and a checking knight go
// to the first, the rest to the second. Together they yield each promotion once, so a change to
// one branch needs the matching change in the other. The evasion and non-evasion categories emit
// all four.
template <GenCategory Type>
ScoredMove* make_promotions(ScoredMove* list, Square from, Square to, Square enemyKing) {
    constexpr bool All = Type == Evasions || Type == NonEvasions;
    bool knightChecks  = (attacks_of<Knight>(to) & square_bb(enemyKing)) != 0;
    auto promo         = [&](PieceType pt) { return encode_move(Promotion, from, to, pt); };
    if constexpr (Type == Captures) {
        list = emit(list, promo(Queen));
        if (knightChecks) list = emit(list, promo(Knight));
    } else if constexpr (Type == Quiets) {
        list = emit(list, promo(Rook));
        list = emit(list, promo(Bishop));
        if (!knightChecks) list = emit(list, promo(Knight));
    } else if constexpr (All) {
        list = emit(list, promo(Queen));
        if (knightChecks) {
            list = emit(list, promo(Knight));
            list = emit(list, promo(Rook));
            list = emit(list, promo(Bishop));
        } else {
            list = emit(list, promo(Rook));
            list = emit(list, promo(Bishop));
            list = emit(list, promo(Knight));
        }
    }
    return list;
}

template <Color Us, GenCategory Type>
ScoredMove* generate_pawn_moves(const Position& pos, ScoredMove* list, Bitboard target) {
    constexpr Color Them        = opposite(Us);
    constexpr Bitboard Rank7    = Us == White ? Rank7BB : Rank2BB;
    constexpr Bitboard Rank3    = Us == White ? Rank3BB : Rank6BB;
    constexpr Direction Up      = pawn_push(Us);
    constexpr Direction UpRight = Us == White ? NorthEast : SouthWest;
    constexpr Direction UpLeft  = Us == White ? NorthWest : SouthEast;

    Square enemyKing      = pos.king_square(Them);
    Bitboard emptySquares = ~pos.pieces();
    // In check, a capture helps only if it takes the checking piece.
    Bitboard enemies      = Type == Evasions ? pos.checkers() : pos.pieces_of(Them);
    Bitboard pawnsOn7     = pos.pieces_of(Us, Pawn) & Rank7;
    Bitboard pawnsNotOn7  = pos.pieces_of(Us, Pawn) & ~Rank7;

    if constexpr (Type != Captures) {
        // Pawns one step from promotion are kept out here because their pushes must be encoded as
        // promotions.
        Bitboard b1 = shift<Up>(pawnsNotOn7) & emptySquares;
        Bitboard b2 = shift<Up>(b1 & Rank3) & emptySquares;
        // The target is applied after b2 is derived from b1: a double push may block a check even
        // when the single push does not.
        if constexpr (Type == Evasions) {
            b1 &= target;
            b2 &= target;
        }
        if constexpr (Type == QuietChecks) {
            // The squares from which our pawn attacks the king are those a pawn of the other side
            // would attack from the king's square.
            b1 &= pawn_attacks(Them, enemyKing);
            b2 &= pawn_attacks(Them, enemyKing);
            // Pushes that uncover a line to the king; a pawn on the king's file stays in it.
            Bitboard candidates =
                pos.blockers_for_king(Them) & pawnsNotOn7 & ~file_bb_of(enemyKing);
            if (candidates) {
                Bitboard dc1 = shift<Up>(candidates) & emptySquares;
                Bitboard dc2 = shift<Up>(dc1 & Rank3) & emptySquares;
                b1 |= dc1;
                b2 |= dc2;
            }
        }
        while (b1) {
            // Only the destination is known from the set, so the origin is found by stepping back.
            Square to = pop_lsb(b1);
            list      = emit(list, encode_move(to - Up, to));
        }
        while (b2) {
            Square to = pop_lsb(b2);
            list      = emit(list, encode_move(to - Up - Up, to));
        }
    }

    if (Type != QuietChecks && pawnsOn7) {
        Bitboard b1 = shift<UpRight>(pawnsOn7) & enemies;
        Bitboard b2 = shift<UpLeft>(pawnsOn7) & enemies;
        Bitboard b3 = shift<Up>(pawnsOn7) & emptySquares;
        // A promoting push must block the check; the two capture sets are already limited to the
        // checkers.
        if constexpr (Type == Evasions) b3 &= target;
        while (b1) {
            Square to = pop_lsb(b1);
            list      = make_promotions<Type>(list, to - UpRight, to, enemyKing);
        }
        while (b2) {
            Square to = pop_lsb(b2);
            list      = make_promotions<Type>(list, to - UpLeft, to, enemyKing);
        }
        while (b3) {
            Square to = pop_lsb(b3);
            list      = make_promotions<Type>(list, to - Up, to, enemyKing);
        }
    }

    if constexpr (Type == Captures || Type == Evasions || Type == NonEvasions) {
        Bitboard b1 = shift<UpRight>(pawnsNotOn7) & enemies;
        Bitboard b2 = shift<UpLeft>(pawnsNotOn7) & enemies;
        while (b1) {
            Square to = pop_lsb(b1);
            list      = emit(list, encode_move(to - UpRight, to));
        }
        while (b2) {
            Square to = pop_lsb(b2);
            list      = emit(list, encode_move(to - UpLeft, to));
        }

        Square ep = pos.en_passant_square();
        if (ep != NoSquare) {
            // A check uncovered by the double step cannot be answered by taking the pawn.
            if (Type == Evasions && (target & square_bb(ep + Up))) return list;
            // Looking back from the en-passant square with the opponent's pawn attacks finds our
            // pawns that can capture there, at most two.
            b1 = pawnsNotOn7 & pawn_attacks(Them, ep);
            while (b1) list = emit(list, encode_move(EnPassant, pop_lsb(b1), ep));
        }
    }
    return list;
}

template <Color Us, PieceType Pt, bool Checks>
ScoredMove* generate_piece_moves(const Position& pos, ScoredMove* list, Bitboard target) {
    Bitboard pieces = pos.pieces_of(Us, Pt);
    while (pieces) {
        Square from = pop_lsb(pieces);
        // Moves of these pieces were already emitted in full by the discovered-check loop of
        // generate_all, so taking them again would duplicate entries.
        if (Checks && (pos.blockers_for_king(opposite(Us)) & square_bb(from))) continue;
        Bitboard b = attacks_of<Pt>(from, pos.pieces()) & target;
        if constexpr (Checks) b &= pos.check_squares(Pt);
        while (b) list = emit(list, encode_move(from, pop_lsb(b)));
    }
    return list;
}

template <Color Us, GenCategory Type>
ScoredMove* generate_all(const Position& pos, ScoredMove* list) {
    constexpr Color Them  = opposite(Us);
    constexpr bool Checks = Type == QuietChecks;
    Square ksq            = pos.king_square(Us);
    Bitboard target;

    if constexpr (Type == Evasions) {
        // Squares the opponent attacks are still included here and fall out in the legality test.
        Bitboard b = attacks_of<King>(ksq) & ~pos.pieces_of(Us);
        while (b) list = emit(list, encode_move(ksq, pop_lsb(b)));
        // Against two checkers no single block or capture helps, so only king moves remain.
        if (more_than_one(pos.checkers())) return list;
        // The between set includes the checker's own square, so one target covers both blocking
        // and capturing. This needs a non-empty checker set, so evasions may be requested only
        // when in check.
        target = between_bb(ksq, lsb(pos.checkers()));
    } else if constexpr (Type == Captures)
        target = pos.pieces_of(Them);
    else if constexpr (Type == NonEvasions)
        target = ~pos.pieces_of(Us);
    else
        target = ~pos.pieces();

    if constexpr (Type == QuietChecks) {
        Square enemyKing = pos.king_square(Them);
        // Pieces that shield the enemy king from one of our sliders give check by leaving the
        // line. Pawns are handled in generate_pawn_moves.
        Bitboard dc      = pos.blockers_for_king(Them) & pos.pieces_of(Us) & ~pos.pieces(Pawn);
        while (dc) {
            Square from  = pop_lsb(dc);
            PieceType pt = type_of(pos.piece_on(from));
            Bitboard b   = attacks_of(pt, from, pos.pieces()) & ~pos.pieces();
            // A king stepping along the line would keep it closed, so squares on any queen line
            // from the enemy king are dropped.
            if (pt == King) b &= ~PseudoAttacks[Queen][enemyKing];
            while (b) list = emit(list, encode_move(from, pop_lsb(b)));
        }
    }

    list = generate_pawn_moves<Us, Type>(pos, list, target);
    list = generate_piece_moves<Us, Knight, Checks>(pos, list, target);
    list = generate_piece_moves<Us, Bishop, Checks>(pos, list, target);
    list = generate_piece_moves<Us, Rook, Checks>(pos, list, target);
    list = generate_piece_moves<Us, Queen, Checks>(pos, list, target);

    // Evasions has emitted its king moves above, and for QuietChecks the king can only give a
    // discovered check, also done above.
    if constexpr (Type == Captures || Type == Quiets || Type == NonEvasions) {
        Bitboard b = attacks_of<King>(ksq) & target;
        while (b) list = emit(list, encode_move(ksq, pop_lsb(b)));
        if constexpr (Type != Captures) {
            // Castling is encoded as the king moving to its own rook's square, which stays
            // unambiguous when the start squares vary.
            for (CastlingRights cr : {Us == White ? WhiteKingSide : BlackKingSide,
                                      Us == White ? WhiteQueenSide : BlackQueenSide})
                if (pos.can_castle(cr) && !pos.castling_impeded(cr))
                    list = emit(list, encode_move(Castling, ksq, pos.castling_rook_square(cr)));
        }
    }
    return list;
}

} // namespace

template <GenCategory Type> ScoredMove* generate(const Position& pos, ScoredMove* list) {
    static_assert(Type != Legal, "the legal list has its own generator");
    return pos.side_to_move() == White ? generate_all<White, Type>(pos, list)
                                       : generate_all<Black, Type>(pos, list);
}

// The template body is visible only here, so each category used elsewhere has to be instantiated
// explicitly.
template ScoredMove* generate<Captures>(const Position&, ScoredMove*);
template ScoredMove* generate<Quiets>(const Position&, ScoredMove*);
template ScoredMove* generate<QuietChecks>(const Position&, ScoredMove*);
template ScoredMove* generate<Evasions>(const Position&, ScoredMove*);
template ScoredMove* generate<NonEvasions>(const Position&, ScoredMove*);

// Only pinned pieces, king moves and en passant can be illegal among the pseudo-legal moves.
template <> ScoredMove* generate<Legal>(const Position& pos, ScoredMove* list) {
    Color us = pos.side_to_move();
    // Pinned pieces and the king need the test, and so does every en-passant capture.
    Bitboard suspects = (pos.blockers_for_king(us) & pos.pieces_of(us)) | pos.pieces_of(us, King);
    ScoredMove* cur   = list;

    // Evasions and NonEvasions both cover captures and quiet moves, so one call gives the complete
    // list.
    list = pos.checkers() ? generate<Evasions>(pos, list) : generate<NonEvasions>(pos, list);
    while (cur != list) {
        Move m       = cur->move;
        bool suspect = ((suspects >> move_from(m)) & 1) | (move_kind(m) == EnPassant);
        // A rejected move is overwritten by the last one and cur stays put, so the replacement is
        // tested too. The order of the list can change as a result.
        if (suspect && !pos.is_legal(m))
            *cur = *--list;
        else
            ++cur;
    }
    return list;
}

} // namespace Corvane

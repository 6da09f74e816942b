/*
 * Scores a position with the loaded network. The accumulators of both perspectives are first
 * brought up to date for the current ply, then joined into one input array and run through the
 * layer stack. An accumulator is reached by replaying piece changes from the nearest computed ply,
 * or by a refresh that can start from a cache entry. The results are stored in the position's
 * chain of plies, so later calls on that chain can start from them.
 */
#include "nnue/network_score.h"

#include <cstring>

#include "board/position.h"
#include "nnue/half_kp.h"

namespace Corvane::Eval::NNUE {

namespace {

// Has no general definition, so asking for an implementation that was not compiled in fails at
// compile time.
template <Implementation Impl> struct Kernels;

template <> struct Kernels<Implementation::Scalar> {
    static constexpr auto update_rows  = Scalar::update_rows;
    static constexpr auto refresh_rows = Scalar::refresh_rows;
    static constexpr auto transform    = Scalar::transform;
    static constexpr auto propagate    = Scalar::propagate;
};

#ifdef CORVANE_USE_AVX2
template <> struct Kernels<Implementation::Avx2> {
    static constexpr auto update_rows  = Avx2::update_rows;
    static constexpr auto refresh_rows = Avx2::refresh_rows;
    static constexpr auto transform    = Avx2::transform;
    static constexpr auto propagate    = Avx2::propagate;
};
#endif

#ifdef CORVANE_USE_NEON
template <> struct Kernels<Implementation::Neon> {
    static constexpr auto update_rows  = Neon::update_rows;
    static constexpr auto refresh_rows = Neon::refresh_rows;
    static constexpr auto transform    = Neon::transform;
    static constexpr auto propagate    = Neon::propagate;
};
#endif

#ifdef CORVANE_USE_SIMD128
template <> struct Kernels<Implementation::Simd128> {
    static constexpr auto update_rows  = Simd128::update_rows;
    static constexpr auto refresh_rows = Simd128::refresh_rows;
    static constexpr auto transform    = Simd128::transform;
    static constexpr auto propagate    = Simd128::propagate;
};
#endif

template <Implementation Impl> void refresh(const Position& pos, Color c, PositionState* st) {
    FeatureIndexList active;
    collect_active_features(pos, c, active);
    Kernels<Impl>::refresh_rows(*featureTransformer, st->accumulator.values[c], active.values,
                                active.count);
    st->accumulator.state[c] = AccumulatorState::Computed;
}

// The same values from the thread's last refresh with this king square: the rows of the
// pieces that left or came since then instead of one row per piece.
template <Implementation Impl>
void refresh(const Position& pos, Color c, PositionState* st, RefreshCache* cache) {
    if (!cache) return refresh<Impl>(pos, c, st);
    const Square king   = pos.king_square(c);
    RefreshEntry& entry = cache->entries[c][king];
    // An entry from another generation, or a new one at 0, restarts as the bare biases with an
    // empty board. The two agree, so the difference below then adds every piece except the kings.
    if (entry.generation != networkGeneration) {
        std::memcpy(entry.values, featureTransformer->biases, sizeof(entry.values));
        std::memset(entry.pieces, 0, sizeof(entry.pieces));
        entry.generation = networkGeneration;
    }
    FeatureIndexList removed, added;
    for (Color side : {White, Black})
        for (PieceType pt = Pawn; pt <= Queen; ++pt) {
            const Piece pc         = make_piece(side, pt);
            const Bitboard now     = pos.pieces_of(side, pt);
            // With pawns on d2 and e2 in the entry and on d2 and e4 now, gone is e2, came is e4
            // and d2 costs nothing.
            Bitboard gone          = entry.pieces[side][pt] & ~now;
            Bitboard came          = now & ~entry.pieces[side][pt];
            entry.pieces[side][pt] = now;
            while (gone) removed.push_back(feature_index(c, king, pop_lsb(gone), pc));
            while (came) added.push_back(feature_index(c, king, pop_lsb(came), pc));
        }
    // Works in place, so the entry's values again match the board just stored in it; every later
    // refresh from the entry relies on that.
    Kernels<Impl>::update_rows(*featureTransformer, entry.values, entry.values, removed.values,
                               removed.count, added.values, added.count);
    std::memcpy(st->accumulator.values[c], entry.values, sizeof(entry.values));
    st->accumulator.state[c] = AccumulatorState::Computed;
}

// s is the oldest uncomputed ply after the computed prev; the plies between s and st stay
// uncomputed, so at most two accumulators are written.
template <Implementation Impl>
void update_from(const Position& pos, Color c, PositionState* prev, PositionState* s,
                 PositionState* st) {
    FeatureIndexList removed, added;
    // An older ply's changes are indexed against the current position, which is right only because
    // the caller lets no ply from s to st be a move of this perspective's king.
    collect_changed_features(pos, s->dirtyPieces, c, removed, added);
    Kernels<Impl>::update_rows(*featureTransformer, prev->accumulator.values[c],
                               s->accumulator.values[c], removed.values, removed.count,
                               added.values, added.count);
    s->accumulator.state[c] = AccumulatorState::Computed;
    if (s == st) return;

    removed.count = added.count = 0;
    // The order of the plies does not matter, as rows are only added and subtracted: a knight that
    // goes g1-f3-g5 puts f3 in both lists, where it cancels out.
    for (PositionState* r = st; r != s; r = r->previous)
        collect_changed_features(pos, r->dirtyPieces, c, removed, added);
    Kernels<Impl>::update_rows(*featureTransformer, s->accumulator.values[c],
                               st->accumulator.values[c], removed.values, removed.count,
                               added.values, added.count);
    st->accumulator.state[c] = AccumulatorState::Computed;
}

} // namespace

template <Implementation Impl>
void update_accumulator(const Position& pos, Color c, RefreshCache* cache) {
    PositionState* st   = pos.state();
    const Piece ownKing = make_piece(c, King);
    if (st->accumulator.state[c] == AccumulatorState::Computed) return;
    // Feature indices depend on the king square, so after a move of this perspective's king no
    // earlier accumulator fits. Only slot 0 is tested, so a moving king has to be recorded there.
    if (st->accumulator.state[c] != AccumulatorState::Empty || st->dirtyPieces.piece[0] == ownKing)
        return refresh<Impl>(pos, c, st, cache);

    // An update costs count + 1 rows per ply, a refresh about one row per piece.
    int budget = popcount(pos.pieces()) - st->dirtyPieces.count - 3;
    // The budget is a refresh's rows (all pieces but the two kings) less this ply's count + 1.
    // With 32 pieces and one changed piece it is 32 - 1 - 3 = 28. With 4 pieces it is 0, which
    // still allows a computed parent, but an uncomputed one makes it negative and ends in a
    // refresh.
    for (PositionState* s = st; budget >= 0;) {
        PositionState* prev = s->previous;
        if (!prev || prev->accumulator.state[c] == AccumulatorState::RefreshRequired) break;
        if (prev->accumulator.state[c] == AccumulatorState::Computed)
            return update_from<Impl>(pos, c, prev, s, st);
        // Tested after the computed case: a computed ply is a valid start even if its own move was
        // a king move, while an uncomputed one would have to be replayed across that move.
        if (prev->dirtyPieces.piece[0] == ownKing) break;
        budget -= prev->dirtyPieces.count + 1;
        s = prev;
    }
    refresh<Impl>(pos, c, st, cache);
}

template <Implementation Impl> Value network_score(const Position& pos, RefreshCache* cache) {
    update_accumulator<Impl>(pos, White, cache);
    update_accumulator<Impl>(pos, Black, cache);
    const Accumulator& acc = pos.state()->accumulator;
    const Color us         = pos.side_to_move();
    alignas(64) std::uint8_t input[InputDimensions];
    Kernels<Impl>::transform(acc.values[us], acc.values[opposite(us)], input);
    return Kernels<Impl>::propagate(*layerStack, input);
}

// Takes its kernels at run time and builds both accumulators locally, touching no ply and no
// cache. Expects a king of each colour, since its square goes into every feature index.
Value network_score(const Piece (&board)[SquareCount], Color sideToMove, Implementation impl) {
    const KernelSet k = kernel_set(impl);
    alignas(64) std::int16_t acc[ColorCount][HalfDimensions];
    for (Color c : {White, Black}) {
        Square king = NoSquare;
        for (Square s = 0; s < SquareCount; ++s)
            if (board[s] == make_piece(c, King)) king = s;
        FeatureIndexList active;
        // Kings get no feature. The count test keeps the list in bounds: pieces past the limit, in
        // square order, are left out.
        for (Square s = 0; s < SquareCount; ++s)
            if (board[s] != NoPiece && type_of(board[s]) != King &&
                active.count < MaxActiveFeatures)
                active.push_back(feature_index(c, king, s, board[s]));
        k.refresh_rows(*featureTransformer, acc[c], active.values, active.count);
    }
    alignas(64) std::uint8_t input[InputDimensions];
    k.transform(acc[sideToMove], acc[opposite(sideToMove)], input);
    return k.propagate(*layerStack, input);
}

// Other source files can link only the instantiations listed here, so a new implementation needs
// its own pair as well as a Kernels specialisation.
template void update_accumulator<Implementation::Scalar>(const Position&, Color, RefreshCache*);
template Value network_score<Implementation::Scalar>(const Position&, RefreshCache*);
#ifdef CORVANE_USE_AVX2
template void update_accumulator<Implementation::Avx2>(const Position&, Color, RefreshCache*);
template Value network_score<Implementation::Avx2>(const Position&, RefreshCache*);
#endif
#ifdef CORVANE_USE_NEON
template void update_accumulator<Implementation::Neon>(const Position&, Color, RefreshCache*);
template Value network_score<Implementation::Neon>(const Position&, RefreshCache*);
#endif
#ifdef CORVANE_USE_SIMD128
template void update_accumulator<Implementation::Simd128>(const Position&, Color, RefreshCache*);
template Value network_score<Implementation::Simd128>(const Position&, RefreshCache*);
#endif

} // namespace Corvane::Eval::NNUE

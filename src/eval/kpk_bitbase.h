// King and pawn against king: which positions the pawn side wins.
#pragma once

#include "board/types.h"

namespace Corvane::Eval {

// Number of records: side to move x 24 pawn squares (files a-d) x 64 x 64 king squares.
constexpr int KpkRecordCount = 196608;

// Builds the bitbase by retrograde iteration; returns the number of passes it took.
// Must run once before any probe; repeated calls rebuild the same table.
int init_kpk_bitbase();

// Squares must already be normalised: pawn side is White, pawn on files a-d.
// us is 0 when the pawn side is to move, 1 otherwise.
bool probe_kpk(Square strongKing, Square pawn, Square weakKing, Color us);

} // namespace Corvane::Eval

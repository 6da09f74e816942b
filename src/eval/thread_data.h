// What one search thread keeps for the classical evaluation.
#pragma once

#include "board/types.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "nnue/refresh_cache.h"

namespace Corvane::Eval {

// Each search thread owns one, so evaluation needs no locking. The caches are allocated once,
// here, and are never cleared: their entries depend only on their keys.
struct ThreadData {
    MaterialTable materialTable;
    PawnTable pawnTable;
    NNUE::RefreshCache refreshCache;
    // Set by the search for its side; zero outside a search.
    Score contempt = ZeroScore;
};

} // namespace Corvane::Eval

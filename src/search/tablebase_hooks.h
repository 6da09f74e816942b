// What the search asks of the endgame tablebases, in one place so that the
// search does not depend on how the tables are found and probed.
#pragma once

#include "board/types.h"
#include "syzygy/tablebase.h"

namespace Corvane {

// Pieces on the board below which (or at which, from tablebase_probe_depth on)
// the search probes; 0 disables probing in the tree.
inline int tablebase_probe_limit() { return Syzygy::probeLimit; }
inline int tablebase_probe_depth() { return Syzygy::probeDepth; }
inline bool tablebase_rule50() { return Syzygy::rule50Enabled; }
// The root moves were ranked from the tables.
inline bool root_in_tablebase() { return Syzygy::rootInTablebase; }
// Win/draw/loss from -2 to 2; ok is false when the tables have no answer.
inline int tablebase_wdl(Position& pos, bool& ok) {
    Syzygy::ProbeState state;
    Syzygy::WdlScore wdl = Syzygy::wdl_score(pos, state);
    ok                   = state != Syzygy::ProbeFailed;
    return wdl;
}

} // namespace Corvane

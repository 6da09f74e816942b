// What the search asks of the endgame tablebases, in one place so that the
// search does not depend on how the tables are found and probed. Until the
// tablebase code is part of the build, probing is off.
#pragma once

#include "board/types.h"

namespace Corvane {

class Position;

// Pieces on the board below which (or at which, from tablebase_probe_depth on)
// the search probes; 0 disables probing in the tree.
inline int tablebase_probe_limit() { return 0; }
inline int tablebase_probe_depth() { return 0; }
inline bool tablebase_rule50() { return true; }
// The root moves were ranked from the tables.
inline bool root_in_tablebase() { return false; }
// Win/draw/loss from -2 to 2; ok is false when the tables have no answer.
inline int tablebase_wdl(Position&, bool& ok) {
    ok = false;
    return 0;
}

} // namespace Corvane

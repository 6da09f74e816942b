// Values as protocol text: centipawns, mate distances and win/draw/loss chances.
#pragma once

#include <string>

#include "board/types.h"

namespace Corvane {

// "cp <centipawns>" or "mate <moves>".
std::string value_to_text(Value v);
// Per mille chance of a win with value v at game ply ply.
int win_rate(Value v, int ply);
// " wdl <win> <draw> <loss>".
std::string wdl_text(Value v, int ply);

} // namespace Corvane

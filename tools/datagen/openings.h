// Start positions for the generated games: one FEN (or EPD line) per line.
#pragma once

#include <string>
#include <vector>

namespace Corvane::Datagen {

// The positions of an EPD file as FENs. EPD lines carry no move counters and may carry
// operations after the four fields; the counters default to "0 1". Lines that do not
// describe a playable position are skipped and counted in rejected.
bool read_openings(const std::string& path, std::vector<std::string>& fens, int& rejected,
                   std::string& error);

} // namespace Corvane::Datagen

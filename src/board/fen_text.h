// Checking FEN text field by field before anything is set up from it.
#pragma once

#include <string>

namespace Corvane {

// What is wrong with the text of fen, or "" when every field is well formed: eight ranks
// of eight squares with known piece letters, w or b, castling letters, an en-passant
// square on the rank the side to move could take on, counters of 0 or more and nothing
// after them. The fields after the side to move may be missing.
std::string fen_text_problem(const std::string& fen);

// The castling letters of fen that set-up drops because their king or rook is not where
// the right needs it (for example "Kq"); "" when every letter is kept.
std::string dropped_castling_letters(const std::string& fen, bool isChess960);

} // namespace Corvane

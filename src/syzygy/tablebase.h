// Syzygy endgame tablebases: registry, probes and root-move ranking.
#pragma once

#include <string>

#include "board/root_move.h"
#include "board/types.h"

namespace Corvane {
class Position;
}

namespace Corvane::Syzygy {

using WdlScore = int;
enum : WdlScore { Loss = -2, BlessedLoss = -1, Draw = 0, CursedWin = 1, Win = 2 };

// How the search uses the tables; the defaults are the options'.
struct ProbeSettings {
    bool rule50    = true; // the fifty-move rule turns wins beyond it into cursed wins
    int probeDepth = 1;
    int probeLimit = 7;
};

using ProbeState = int;
enum : ProbeState { ProbeFailed = 0, ProbeOk = 1, ProbeOpponentSide = -1, ProbeZeroing = 2 };

// Texts of the "d" printout.
const char* wdl_text(WdlScore wdl);
const char* probe_state_text(ProbeState state);

// Rebuilds the registry from a ":" (or ";") separated directory list and reports the
// number of tables found. An empty list or "<empty>" just empties the registry.
void init(const std::string& paths);

// Largest piece count of a registered table, 0 without tables.
int max_table_pieces();

// Number of registered WDL tables.
int table_count();

// Result for the side to move under the fifty-move rule. A failed probe sets
// state to ProbeFailed and the result means nothing.
WdlScore wdl_score(Position& pos, ProbeState& state);

// Signed plies to the next capture or pawn move: positive when the side to move
// wins, 100 added to the magnitude of cursed wins and blessed losses.
int dtz_score(Position& pos, ProbeState& state);

// Whether a position repeated within the plies the fifty-move counter covers.
bool recently_repeated(const Position& pos);

// Ranks the root moves by distance to zero; false when a table is missing.
bool rank_by_dtz(Position& pos, RootMoveList& rootMoves, bool rule50);
// Ranks the root moves by win/draw/loss only; false when a table is missing.
bool rank_by_wdl(Position& pos, RootMoveList& rootMoves, bool rule50);
// Ranks and sorts the root moves when the root is in the tables, and sets the
// limits for probing inside the search from the settings.
void setup_root_moves(Position& pos, RootMoveList& rootMoves, const ProbeSettings& settings);

// The "Tablebases WDL: " and "Tablebases DTZ: " lines of the "d" printout, each
// preceded by a newline; empty when the position has too many pieces for the
// tables or a castling right. Probe a private copy: the probes make moves on it.
std::string probe_report(Position& pos);

// Settings for the search, written by setup_root_moves before each search.
extern bool rootInTablebase;
extern bool rule50Enabled;
extern int probeDepth;
extern int probeLimit;

} // namespace Corvane::Syzygy

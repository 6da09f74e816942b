// Probing positions for win/draw/loss and distance to zero, and ranking root moves.
#include <algorithm>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "syzygy/table.h"

namespace Corvane::Syzygy {

// These four are rewritten by each setup_root_moves() call; rootInTablebase is true only if every
// root move could be ranked.
bool rootInTablebase = false;
bool rule50Enabled   = true;
int probeDepth       = 0;
int probeLimit       = 0;

namespace {

ProbeInput probe_input(const Position& pos) {
    ProbeInput input;
    input.materialKey = pos.material_key();
    input.sideToMove  = pos.side_to_move();
    // Squares are taken from the lowest bit upwards, and the bound of 32 keeps the writes inside
    // the arrays.
    for (Bitboard b = pos.pieces(); b && input.count < 32;) {
        Square s                     = pop_lsb(b);
        input.pieces[input.count]    = pos.piece_on(s);
        input.squares[input.count++] = s;
    }
    return input;
}

bool is_zeroing(const Position& pos, Move m) {
    return pos.is_capture(m) || type_of(pos.moved_piece(m)) == Pawn;
}

bool has_legal_move(const Position& pos) { return MoveList<Legal>(pos).size() > 0; }

int sign(int v) { return (v > 0) - (v < 0); }

// Distance to zero of a position whose best move zeroes, by its result.
int zeroing_dtz(WdlScore wdl) {
    // The sign is the side to move's view. Results that the fifty-move rule turns into draws lie
    // 100 further out, so a cursed win gives 101 where a win gives 1.
    return wdl == Win           ? 1
           : wdl == CursedWin   ? 101
           : wdl == BlessedLoss ? -101
           : wdl == Loss        ? -1
                                : 0;
}

// Searches the captures (or all zeroing moves) before trusting the table, which
// may store "don't care" values for positions where a capture is best.
WdlScore search_zeroing(Position& pos, ProbeState& state, bool allZeroing);

WdlScore capture_search(Position& pos, ProbeState& state) {
    return search_zeroing(pos, state, false);
}

// Returns the result for the side to move. Only the outermost call can include quiet pawn moves;
// the recursion follows captures alone, so it ends when none are left. On return, ProbeZeroing
// means that a searched move reaches the result, ProbeOk that the table must be asked for the
// distance.
WdlScore search_zeroing(Position& pos, ProbeState& state, bool allZeroing) {
    WdlScore best = Loss;
    int count     = 0;
    MoveList<Legal> moves(pos);
    // Captures go first: a winning capture then settles the result before a pawn move
    // (an under-promotion, say) can need a table that is not there.
    for (int pass = 0; pass < (allZeroing ? 2 : 1); ++pass)
        for (const ScoredMove& sm : moves) {
            Move m = sm.move;
            if (pass == 0 ? !pos.is_capture(m) : pos.is_capture(m) || !is_zeroing(pos, m)) continue;
            count += 1;
            PositionState st;
            pos.make_move(m, st);
            WdlScore v = -capture_search(pos, state);
            pos.unmake_move(m);
            // Checked after the move is taken back, so a failed probe still leaves pos as it was.
            if (state == ProbeFailed) return Draw;
            if (v > best) {
                if (v >= Win) {
                    state = ProbeZeroing;
                    return v;
                }
                best = v;
            }
        }
    // With allZeroing, quiet pawn moves count here too. If the loop covered every legal move, best
    // is already exact and the table is not read. Without legal moves count is 0 and the table
    // decides.
    bool allCaptures = count > 0 && count == int(moves.size());
    if (!allCaptures) {
        WdlScore v = table_value(probe_input(pos), WdlTable, state, Draw);
        if (state == ProbeFailed) return Draw;
        // A tie goes to the searched move: if both say CursedWin, the state becomes ProbeZeroing
        // below.
        if (v > best) {
            state = ProbeOk;
            return v;
        }
    }
    state = best > Draw || allCaptures ? ProbeZeroing : ProbeOk;
    return best;
}

// The fifty-move band of a root move from its distance to zero and the counter.
int dtz_rank(int dtz, int c50, bool repeated) {
    // With c50 at 30, a dtz of 20 ends at 50 and ranks 1000, or 950 after a repetition; a dtz of
    // 80 ends at 110 and ranks 890. For losses the distance counts twice: -20 gives 70 and ranks
    // -1000, -40 gives 110 and ranks -930.
    if (dtz > 0) return dtz + c50 <= 99 && !repeated ? 1000 : 1000 - (dtz + c50);
    if (dtz < 0) return c50 - 2 * dtz < 100 ? -1000 : -1000 + (c50 - dtz);
    return 0;
}

// Ranks at or beyond the bound score as decided. Between them the score stays small but never
// zero: with a bound of 900, rank 890 gives 90 * 208 / 200 = 93.
Value rank_score(int r, int bound) {
    if (r >= bound) return MateThreshold - 1;
    if (r > 0) return std::max(3, r - 800) * 208 / 200;
    if (r == 0) return DrawValue;
    if (r > -bound) return std::min(-3, r + 800) * 208 / 200;
    return -(MateThreshold - 1);
}

} // namespace

WdlScore wdl_score(Position& pos, ProbeState& state) {
    state = ProbeOk;
    return capture_search(pos, state);
}

int dtz_score(Position& pos, ProbeState& state) {
    state        = ProbeOk;
    WdlScore wdl = search_zeroing(pos, state, true);
    if (state == ProbeFailed || wdl == Draw) return 0;
    // A zeroing move achieves the result, so the distance follows without reading the DTZ table.
    if (state == ProbeZeroing) return zeroing_dtz(wdl);

    int dtz = table_value(probe_input(pos), DtzTable, state, wdl);
    if (state == ProbeFailed) return 0;
    // The table value has no sign of its own here: 7 becomes 107 for a cursed win and -107 for a
    // blessed loss.
    if (state != ProbeOpponentSide)
        return (wdl == CursedWin || wdl == BlessedLoss ? dtz + 100 : dtz) * sign(wdl);

    // The file holds the other side to move: look one ply ahead.
    int minDtz = 65535;
    for (const ScoredMove& sm : MoveList<Legal>(pos)) {
        Move m       = sm.move;
        bool zeroing = is_zeroing(pos, m);
        PositionState st;
        pos.make_move(m, st);
        // Negation turns the opponent's distance into the mover's. A quiet move then adds its own
        // ply below: -6 for the opponent becomes 6, then 7.
        int d = zeroing ? -zeroing_dtz(capture_search(pos, state)) : -dtz_score(pos, state);
        // Mate ends the game at once, so it counts as 1 even where the added ply would make it 2.
        if (d == 1 && pos.checkers() && !has_legal_move(pos)) minDtz = 1;
        if (!zeroing) d += sign(d);
        // Moves that change the result are passed over. The minimum is the quickest win, or for a
        // loss the most negative value, which is the longest defence.
        if (d < minDtz && sign(d) == sign(wdl)) minDtz = d;
        pos.unmake_move(m);
        if (state == ProbeFailed) return 0;
    }
    // No move matched, as when the side to move is already mated.
    return minDtz == 65535 ? -1 : minDtz;
}

bool recently_repeated(const Position& pos) {
    const PositionState* st = pos.state();
    int n                   = std::min(st->fiftyMoveCounter, st->pliesFromNull);
    // Walks back through the reversible plies. With three or fewer left behind a state, it cannot
    // repeat an earlier position.
    while (n > 3 && st) {
        n -= 1;
        if (st->repetition) return true;
        st = st->previous;
    }
    return false;
}

// Returns false at the first failed probe, with earlier moves already ranked; the caller must then
// overwrite or reset the ranks. A bound of 1 makes every positive rank a win when the fifty-move
// rule is off.
bool rank_by_dtz(Position& pos, RootMoveList& rootMoves, bool rule50) {
    int c50   = pos.state()->fiftyMoveCounter;
    bool rep  = recently_repeated(pos);
    int bound = rule50 ? 900 : 1;
    for (RootMoveInfo& rm : rootMoves) {
        Move m           = rm.pv[0];
        ProbeState state = ProbeOk;
        PositionState st;
        pos.make_move(m, st);
        int dtz;
        // The counter is 0 only after a zeroing move, whose distance follows from the result
        // alone.
        if (pos.state()->fiftyMoveCounter == 0)
            dtz = zeroing_dtz(-capture_search(pos, state));
        else {
            int d = dtz_score(pos, state);
            dtz   = d > 0 ? -d - 1 : d < 0 ? -d + 1 : 0;
        }
        // A mated opponent has distance -1, which became 2 above. This needs the move still on the
        // board.
        if (pos.checkers() && dtz == 2 && !has_legal_move(pos)) dtz = 1;
        pos.unmake_move(m);
        if (state == ProbeFailed) return false;
        rm.tablebaseRank  = dtz_rank(dtz, c50, rep);
        rm.tablebaseScore = rank_score(rm.tablebaseRank, bound);
    }
    return true;
}

bool rank_by_wdl(Position& pos, RootMoveList& rootMoves, bool rule50) {
    static constexpr int Ranks[5]    = {-1000, -899, 0, 899, 1000};
    static constexpr Value Scores[5] = {-(MateThreshold - 1), -2, 0, 2, MateThreshold - 1};
    for (RootMoveInfo& rm : rootMoves) {
        Move m           = rm.pv[0];
        ProbeState state = ProbeOk;
        PositionState st;
        pos.make_move(m, st);
        WdlScore v = capture_search(pos, state);
        pos.unmake_move(m);
        if (state == ProbeFailed) return false;
        WdlScore wdl     = -v;
        // The rank is taken before the fifty-move rule is folded away, so a cursed win keeps 899
        // and sorts below a true win even when both get the same score.
        rm.tablebaseRank = Ranks[wdl + 2];
        if (!rule50) wdl = wdl > 0 ? Win : wdl < 0 ? Loss : Draw;
        rm.tablebaseScore = Scores[wdl + 2];
    }
    return true;
}

void setup_root_moves(Position& pos, RootMoveList& rootMoves, const ProbeSettings& settings) {
    rootInTablebase = false;
    rule50Enabled   = settings.rule50;
    probeDepth      = settings.probeDepth;
    probeLimit      = settings.probeLimit;
    // When the limit exceeds the largest table present, it is lowered to that size and the depth
    // condition is dropped.
    if (probeLimit > max_table_pieces()) {
        probeLimit = max_table_pieces();
        probeDepth = 0;
    }

    bool dtzAvailable = true;
    // Positions with castling rights are left out, as Syzygy tables do not cover them.
    if (probeLimit >= popcount(pos.pieces()) && !pos.castling_rights()) {
        rootInTablebase = rank_by_dtz(pos, rootMoves, rule50Enabled);
        if (!rootInTablebase) {
            dtzAvailable    = false;
            rootInTablebase = rank_by_wdl(pos, rootMoves, rule50Enabled);
        }
    }

    if (rootInTablebase) {
        // Stable, so moves of equal rank keep their previous order.
        std::stable_sort(rootMoves.begin(), rootMoves.end(),
                         [](const RootMoveInfo& a, const RootMoveInfo& b) {
                             return a.tablebaseRank > b.tablebaseRank;
                         });
        // Zero turns off further probing. The limit survives only when the ranks come from WDL
        // alone and the best move wins. front() is read only after a DTZ probe failed on some
        // move, so the list is not empty then.
        if (dtzAvailable || rootMoves.front().tablebaseScore <= 0) probeLimit = 0;
    } else
        for (RootMoveInfo& rm : rootMoves) rm.tablebaseRank = 0;
}

// A failed probe still prints a value, Draw or 0, so the state in brackets tells whether it
// counts. Values are padded on the left to four characters.
std::string probe_report(Position& pos) {
    if (popcount(pos.pieces()) > max_table_pieces() || pos.castling_rights()) return "";
    auto padded = [](const std::string& text) {
        return std::string(text.size() < 4 ? 4 - text.size() : 0, ' ') + text;
    };
    ProbeState wdlState, dtzState;
    WdlScore wdl = wdl_score(pos, wdlState);
    int dtz      = dtz_score(pos, dtzState);
    return "\nTablebases WDL: " + padded(wdl_text(wdl)) + " (" + probe_state_text(wdlState) +
           ")\nTablebases DTZ: " + padded(std::to_string(dtz)) + " (" + probe_state_text(dtzState) +
           ")";
}

const char* wdl_text(WdlScore wdl) {
    switch (wdl) {
    case Loss: return "Loss";
    case BlessedLoss: return "Blessed loss";
    case Draw: return "Draw";
    case CursedWin: return "Cursed win";
    case Win: return "Win";
    default: return "None";
    }
}

const char* probe_state_text(ProbeState state) {
    switch (state) {
    case ProbeFailed: return "Failed";
    case ProbeOk: return "Success";
    case ProbeOpponentSide: return "Probed opponent side";
    case ProbeZeroing: return "Best move zeroes DTZ";
    default: return "None";
    }
}

} // namespace Corvane::Syzygy

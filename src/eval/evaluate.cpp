/*
 * Turns a position into one score for the side to move by choosing between the classical
 * evaluation and a neural network. evaluate() limits the fifty-move counter, lets
 * choose_and_evaluate() pick the evaluator when a network is installed and enabled, then damps and
 * bounds the result. Lopsided positions start with the classical value and may still switch to the
 * network. Both evaluators work through the caller's ThreadData, while the network hook is one
 * file-wide pointer. trace_evaluation() prints the parts as a table from White's view.
 */
#include "eval/evaluate.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "board/bitboard.h"
#include "board/network_switch.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/classical.h"

namespace Corvane::Eval {

namespace {

// Called without a null check, so code that reaches it must first pass network_in_use(), as
// evaluate() and trace_evaluation() do.
NetworkScoreFunction NetworkScore = nullptr;

constexpr int NetworkThreshold    = 682;
constexpr int SwitchBackThreshold = 176;
constexpr int SmallImbalance      = 31;
constexpr Value LowMaterial       = 2 * RookValueMg;

// w is 16 plus the fifty-move counter, so the bar rises by w/16. With npm 6400 it is 682 + 100 =
// 782 at counter 0 and twice that, 1564, at counter 16.
bool large_psq(int psq, Value npm, int w) { return psq * 16 > (NetworkThreshold + npm / 64) * w; }

bool opposite_bishops(const Position& pos) {
    Bitboard bishops = pos.pieces(Bishop);
    return pos.count(White, Bishop) == 1 && pos.count(Black, Bishop) == 1 &&
           (bishops & DarkSquaresBB) && (bishops & ~DarkSquaresBB);
}

// The network cannot see that a Chess960 corner bishop behind its own pawn is shut in.
Value cornered_bishop_correction(const Position& pos) {
    // sign is from White's view: a shut-in white bishop subtracts, a black one adds, and an
    // occupied decider square costs 200 instead of 150. With only the a1/b2 pattern present, b3
    // occupied and Black to move, the sum is -200 and the result +200.
    struct Corner {
        Square bishop, pawn, decider;
        Piece bishopPiece, pawnPiece;
        int sign;
    };
    static constexpr Corner Corners[] = {
        {SqA1, SqB2, SqB3, WhiteBishop, WhitePawn, -1},
        {SqH1, SqG2, SqG3, WhiteBishop, WhitePawn, -1},
        {SqA8, SqB7, SqB6, BlackBishop, BlackPawn, 1},
        {SqH8, SqG7, SqG6, BlackBishop, BlackPawn, 1},
    };
    Value correction = 0;
    for (const Corner& c : Corners)
        if (pos.piece_on(c.bishop) == c.bishopPiece && pos.piece_on(c.pawn) == c.pawnPiece)
            correction += c.sign * (pos.empty(c.decider) ? 150 : 200);
    return pos.side_to_move() == White ? correction : -correction;
}

// A damaged or odd network may answer anything; within the evaluation's range the
// scaling below cannot overflow.
Value saturated_network_score(const Position& pos, ThreadData& td) {
    return std::clamp(NetworkScore(pos, &td.refreshCache), -EvaluationLimit, EvaluationLimit);
}

Value network_value(const Position& pos, ThreadData& td, int r50) {
    int pawns = pos.count(WhitePawn) + pos.count(BlackPawn);
    // With r50 0, npm 3200 and four pawns the scale is 580 + (3200 + 2016) / 32 = 743, so a raw
    // score of 200 becomes 200 * 743 / 1024 + 28 = 173.
    Value v   = saturated_network_score(pos, td) *
                  network_scale(pos.non_pawn_material(), pawns, r50) / 1024 +
              NetworkBonus;
    if (pos.is_chess960()) v += cornered_bishop_correction(pos);
    return v;
}

Value choose_and_evaluate(const Position& pos, ThreadData& td, std::uint64_t nodes, int r50) {
    int psq   = std::abs(score_eg(pos.psq_score()));
    Value npm = pos.non_pawn_material();
    int w     = 16 + r50;
    // 11 is binary 1011, so the coin is true when the low four bits of the node count are 0 or 4,
    // two cases in sixteen.
    bool coin = (nodes & 11) == 0;

    bool largePsq        = large_psq(psq, npm, w);
    bool classical       = largePsq || (psq > SmallImbalance && coin);
    int pawns            = pos.count(WhitePawn) + pos.count(BlackPawn);
    // Less than two rooks' worth of pieces for both sides together and at most one pawn. This
    // choice is final: the switch to the network below skips it.
    bool strongClassical = npm < LowMaterial && pawns < 2;

    // A classical value picked by the coin alone also stays. At counter 0 a lopsided position
    // switches when |v| is below 176 or, with opposite bishops and the coin, below the bar of
    // large_psq().
    Value v =
        classical || strongClassical ? evaluate_classical(pos, td) : network_value(pos, td, r50);

    // The classical value came out balanced after all: the network judges those better.
    if (largePsq && !strongClassical &&
        (std::abs(v) * 16 < SwitchBackThreshold * w ||
         (opposite_bishops(pos) && std::abs(v) * 16 < (NetworkThreshold + npm / 64) * w && coin)))
        v = network_value(pos, td, r50);
    return v;
}

std::string pawns_text(Value v) {
    std::ostringstream os;
    os << std::fixed << std::setprecision(2) << double(v) / PawnValueEg;
    return os.str();
}

std::string cell(Score s) {
    std::ostringstream os;
    os << std::fixed << std::setprecision(2) << std::setw(5) << double(score_mg(s)) / PawnValueEg
       << " " << std::setw(5) << double(score_eg(s)) / PawnValueEg;
    return os.str();
}

} // namespace

bool large_imbalance(const Position& pos, int r50) {
    return large_psq(std::abs(score_eg(pos.psq_score())), pos.non_pawn_material(), 16 + r50);
}

void set_network_score_function(NetworkScoreFunction f) { NetworkScore = f; }

bool network_in_use() { return networkEnabled && NetworkScore != nullptr; }

Value evaluate(const Position& pos, ThreadData& td, std::uint64_t nodes) {
    // A FEN may carry any counter; beyond 100 the damping would flip the sign, so such
    // counters damp to zero like 100 does.
    int r50 = std::clamp(pos.fifty_move_counter(), 0, 100);
    Value v =
        network_in_use() ? choose_and_evaluate(pos, td, nodes, r50) : evaluate_classical(pos, td);
    // At counter 40 a value of 200 becomes 200 * 60 / 100 = 120.
    v = v * (100 - r50) / 100;
    return std::clamp(v, -EvaluationLimit, EvaluationLimit);
}

std::string trace_evaluation(const Position& pos, ThreadData& td, std::uint64_t nodes) {
    if (pos.checkers()) return "Final evaluation: none (in check)";

    EvalTrace trace{};
    td.contempt = ZeroScore;
    Value v     = evaluate_classical_traced(pos, td, trace);

    struct Row {
        const char* label;
        int term;
    };
    static constexpr Row Rows[] = {
        {"    Material | ", MaterialTerm}, {"   Imbalance | ", ImbalanceTerm},
        {"       Pawns | ", Pawn},         {"     Knights | ", Knight},
        {"     Bishops | ", Bishop},       {"       Rooks | ", Rook},
        {"      Queens | ", Queen},        {"    Mobility | ", MobilityTerm},
        {" King safety | ", King},         {"     Threats | ", ThreatTerm},
        {"      Passed | ", PassedTerm},   {"       Space | ", SpaceTerm},
        {"    Winnable | ", WinnableTerm},
    };
    const std::string separator = " ------------+-------------+-------------+------------\n";

    auto row = [&](const Row& r) {
        // The terms tested next hold one net value, kept in the White slot, so their side columns
        // show dashes. Other rows print both sides and White minus Black.
        const Score* s = trace.scores[r.term];
        bool whole = r.term == MaterialTerm || r.term == ImbalanceTerm || r.term == WinnableTerm ||
                     r.term == TotalTerm;
        std::string text = r.label;
        if (whole)
            text += std::string(" ----  ----") + " | " + " ----  ----";
        else
            text += cell(s[White]) + " | " + cell(s[Black]);
        return text + " | " + cell(whole ? s[White] : score_sub(s[White], s[Black])) + "\n";
    };

    std::string out = "     Term    |    White    |    Black    |    Total   \n"
                      "             |   MG    EG  |   MG    EG  |   MG    EG \n" +
                      separator;
    for (const Row& r : Rows) out += row(r);
    out += separator;
    out += row(Row{"       Total | ", TotalTerm});

    Value white = pos.side_to_move() == White ? v : -v;
    out += "\nClassical evaluation: " + pawns_text(white) + " (white side)\n";

    if (network_in_use()) {
        // Shown before the scale, bonus and damping that evaluate() applies, so it can differ from
        // the final line even when the network was chosen.
        Value n = saturated_network_score(pos, td);
        out += "\nNNUE evaluation:      " + pawns_text(pos.side_to_move() == White ? n : -n) +
               " (white side)\n";
    }

    Value final = evaluate(pos, td, nodes);
    out += "\nFinal evaluation:     " + pawns_text(pos.side_to_move() == White ? final : -final) +
           " (white side)\n";
    return out;
}

} // namespace Corvane::Eval

// Hands the search the moves of a node one at a time, most promising first,
// generating each category only when the earlier ones are used up.
#pragma once

#include "board/movegen.h"
#include "board/position.h"
#include "board/types.h"
#include "search/history.h"

namespace Corvane {

enum MoveStage : int {
    StageTableMove,
    StageCaptureGen,
    StageGoodCaptures,
    StageRefutations,
    StageQuietGen,
    StageQuiets,
    StageBadCaptures,
    StageEvasionTableMove,
    StageEvasionGen,
    StageEvasions,
    StageProbeCutTableMove,
    StageProbeCutGen,
    StageProbeCutCaptures,
    StageQuiescenceTableMove,
    StageQuiescenceCaptureGen,
    StageQuiescenceCaptures,
    StageQuietCheckGen,
    StageQuietChecks
};

// followUps holds six tables, for the moves 1 to 6 plies back; entries 2 and 4 are unused.
using FollowUpList = const PieceSquareHistory* const*;

class MoveSelector {
public:
    MoveSelector(const MoveSelector&)            = delete;
    MoveSelector& operator=(const MoveSelector&) = delete;

    // Main search.
    MoveSelector(const Position& pos, Move tableMove, Depth depth, const FromToHistory* mainHistory,
                 const EarlyPlyHistory* earlyPlyHistory, const CaptureHistory* captureHistory,
                 FollowUpList followUps, Move counterMove, const Move* killers, int ply);
    // Quiescence search.
    MoveSelector(const Position& pos, Move tableMove, Depth depth, const FromToHistory* mainHistory,
                 const CaptureHistory* captureHistory, FollowUpList followUps,
                 Square recaptureSquare);
    // Probcut: captures whose exchange reaches the threshold.
    MoveSelector(const Position& pos, Move tableMove, Value threshold,
                 const CaptureHistory* captureHistory);

    // NoMove when exhausted. skipQuiets drops the quiet moves not yet returned.
    Move next_move(bool skipQuiets = false);

    int stage() const { return currentStage; }

private:
    enum SelectRule { SelectBest, SelectNext };
    template <SelectRule Rule, typename Filter> Move select(Filter filter);
    void score_captures();
    void score_quiets();
    void score_evasions();
    void sort_quiets(int limit);

    const Position& pos;
    const FromToHistory* mainHistory       = nullptr;
    const EarlyPlyHistory* earlyPlyHistory = nullptr;
    const CaptureHistory* captureHistory   = nullptr;
    FollowUpList followUps                 = nullptr;
    Move tableMove;
    ScoredMove refutations[3] = {};
    ScoredMove *cur, *endMoves, *endBadCaptures;
    int currentStage;
    Square recaptureSquare = NoSquare;
    Value threshold        = 0;
    Depth depth            = 0;
    int ply                = 0;
    ScoredMove moves[MaxMoves];
};

} // namespace Corvane

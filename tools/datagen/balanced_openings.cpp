#include "datagen/balanced_openings.h"

#include <cstdlib>
#include <memory>

#include "board/movegen.h"
#include "board/position.h"
#include "platform/clock.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "uci/search_settings.h"
#include "uci/thread_setup.h"

namespace Corvane::Datagen {

std::string balanced_opening(const GameSettings& settings, Random& rng,
                             const std::atomic<bool>& stop) {
    for (int attempt = 0; attempt < OpeningTries && !stop; ++attempt) {
        // The pool keeps the history of its last search: every try gets its own.
        auto states        = std::make_unique<StateHistory>(1);
        StateHistory* hist = states.get();
        auto pos           = std::make_unique<Position>();
        pos->set_from_fen(Position::StartFen, false, &hist->back());
        const int plies = OpeningPlies + int(rng.below(2));
        bool playable   = true;
        for (int i = 0; i < plies && playable; ++i) {
            MoveList<Legal> moves(*pos);
            playable = moves.size() > 0;
            if (!playable) break;
            hist->emplace_back();
            pos->make_move(moves.begin()[rng.below(moves.size())].move, hist->back());
        }
        // A position in check or already over tells little about the opening.
        if (!playable || pos->checkers() || MoveList<Legal>(*pos).size() == 0 || pos->is_draw(0))
            continue;

        SearchLimits limits;
        limits.startTime      = now();
        limits.depth          = settings.depth;
        limits.nodes          = settings.nodes;
        const std::string fen = pos->to_fen();
        // From a clean table, so that the judgement depends on the position alone.
        reset_search_state();
        threadPool.start_search(*pos, states, limits, search_options_from_table(), false);
        threadPool.wait_for_search_finished();
        const Value score = threadPool.main()->rootMoveList[0].score;
        if (score != -InfiniteValue && std::abs(score) <= OpeningWindow) return fen;
    }
    return Position::StartFen;
}

} // namespace Corvane::Datagen

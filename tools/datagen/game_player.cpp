/*
 * Plays one game by searching for both sides in the shared thread pool and turns selected
 * positions into packed training records. Each turn tests for the end of the game, searches,
 * perhaps keeps the position, updates the resign and draw counters and makes a move. Kept
 * positions wait unpacked until the game ends, as each record carries the result seen from its
 * side to move. A stopped game comes back without records and with complete still false.
 */
#include "datagen/game_player.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "platform/clock.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "uci/search_settings.h"

namespace Corvane::Datagen {

namespace {

// The score stays relative to the side to move. It is narrowed to 16 bits, so callers pass only
// scores below the tablebase-win range; the ply is capped to fit its field.
Trainer::TrainingPosition snapshot(const Position& pos, Value score) {
    Trainer::TrainingPosition t{};
    for (Square s = 0; s < SquareCount; ++s) t.board[s] = pos.piece_on(s);
    t.sideToMove = pos.side_to_move();
    t.score      = std::int16_t(score);
    t.ply        = std::uint16_t(std::min(pos.game_ply(), 65535));
    return t;
}

// Gives NoMove when there is no legal move, which ends the random plies in play_game.
Move random_legal_move(const Position& pos, Random& rng) {
    MoveList<Legal> moves(pos);
    return moves.size() ? moves.begin()[rng.below(moves.size())].move : NoMove;
}

} // namespace

bool insufficient_material(const Position& pos) {
    if (pos.pieces(Pawn, Rook) || pos.pieces(Queen)) return false;
    const Bitboard minors = pos.pieces(Knight, Bishop);
    if (popcount(minors) <= 1) return true;
    const Bitboard bishops = pos.pieces(Bishop);
    // A knight among two or more minors makes the sets differ and gives false, even for two
    // knights against a bare king.
    return minors == bishops && (!(bishops & DarkSquaresBB) || !(bishops & LightSquaresBB));
}

GameRecord play_game(const std::string& fen, const GameSettings& settings, Random& rng,
                     const std::atomic<bool>& stop) {
    GameRecord game;
    // The pool takes the history over at the first search; its records never move, so
    // the position and later moves keep using them through this pointer.
    auto states        = std::make_unique<StateHistory>(1);
    StateHistory* hist = states.get();
    auto pos           = std::make_unique<Position>();
    pos->set_from_fen(fen, false, &hist->back());

    // The new record must exist before the move is made, as the position writes into it. Random
    // plies count here too, and so towards maxPlies.
    auto play = [&](Move m) {
        hist->emplace_back();
        pos->make_move(m, hist->back());
        ++game.plies;
    };

    // The + 1 makes the upper bound reachable: a setting of 2 gives 0, 1 or 2 plies.
    const int randomPlies = int(rng.below(std::uint64_t(settings.randomPlies) + 1));
    for (int i = 0; i < randomPlies; ++i) {
        Move m = random_legal_move(*pos, rng);
        if (m == NoMove) break;
        play(m);
    }

    std::vector<Trainer::TrainingPosition> kept;
    int engineMoves = 0, resignRun = 0, resignSign = 0, drawRun = 0;
    while (true) {
        if (stop) return game;
        // Tested before the draw rules, so a mate on the last allowed ply still counts as a win.
        // If White is to move and in check here, the result is 0.
        if (MoveList<Legal>(*pos).size() == 0) {
            game.whiteResult = pos->checkers() ? (pos->side_to_move() == White ? 0 : 2) : 1;
            break;
        }
        if (pos->is_draw(0) || insufficient_material(*pos) || game.plies >= settings.maxPlies) {
            game.whiteResult = 1;
            break;
        }

        SearchLimits limits;
        limits.startTime = now();
        limits.depth     = settings.depth;
        if (settings.nodes) {
            // Lies between -jitter and +jitter: 5000 nodes with 0.2 give 4000 to 6000. The floor
            // of 1 below matters because 0 would mean no node limit.
            const double spread = settings.jitter * (2 * rng.unit() - 1);
            limits.nodes =
                std::max<std::int64_t>(1, std::llround(double(settings.nodes) * (1 + spread)));
        }
        threadPool.start_search(*pos, states, limits, search_options_from_table(), false);
        threadPool.wait_for_search_finished();
        const RootMoveInfo& best = threadPool.main()->rootMoveList[0];
        const Move move          = best.pv[0];
        const Value score        = best.score;
        if (move == NoMove) return game; // cannot happen with legal moves; never guess

        // Mate and tablebase-win values say who wins, not how well a side stands.
        const bool scored = std::abs(score) < TablebaseWinThreshold;
        if (engineMoves >= settings.skipPlies && scored && !pos->checkers() &&
            !pos->is_capture_or_promotion(move))
            kept.push_back(snapshot(*pos, score));
        ++engineMoves;

        // A search interrupted before its first iteration ends has no score to trust.
        const int whiteScore = score == -InfiniteValue        ? 0
                               : pos->side_to_move() == White ? score
                                                              : -score;
        const int sign       = whiteScore >= settings.resignScore    ? 1
                               : whiteScore <= -settings.resignScore ? -1
                                                                     : 0;
        // Counts scores in a row beyond the limit for the same side: signs 1, 1, -1, 0 give runs
        // of 1, 2, 1, 0. It reads the previous resignSign, so that is updated afterwards.
        resignRun            = sign && sign == resignSign ? resignRun + 1 : sign ? 1 : 0;
        resignSign           = sign;
        const bool quiet     = score != -InfiniteValue && pos->game_ply() >= settings.drawPly &&
                           std::abs(whiteScore) <= settings.drawScore;
        drawRun              = quiet ? drawRun + 1 : 0;
        // With randomMoves at 0 the test stops before drawing a number, which leaves the random
        // sequence unchanged.
        const bool randomise = settings.randomMoves > 0 && rng.unit() < settings.randomMoves;
        play(randomise ? random_legal_move(*pos, rng) : move);
        if (settings.resignPlies > 0 && resignRun >= settings.resignPlies) {
            game.whiteResult = resignSign > 0 ? 2 : 0;
            break;
        }
        if (settings.drawPlies > 0 && drawRun >= settings.drawPlies) {
            game.whiteResult = 1;
            break;
        }
    }

    game.complete = true;
    for (Trainer::TrainingPosition& t : kept) {
        // Mirrors the result for Black: a white win is stored as 2 with White to move and 0 with
        // Black, a draw as 1 for both.
        t.result = std::uint8_t(t.sideToMove == White ? game.whiteResult : 2 - game.whiteResult);
        game.records.push_back(Trainer::pack(t));
    }
    return game;
}

} // namespace Corvane::Datagen

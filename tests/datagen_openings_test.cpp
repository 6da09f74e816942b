// The openings the generator makes without an opening file, judged again by the search
// the way a worker runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "board/network_switch.h"
#include "board/position.h"
#include "datagen/balanced_openings.h"
#include "eval/endgame.h"
#include "eval/kpk_bitbase.h"
#include "platform/clock.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "syzygy/tablebase.h"
#include "uci/file_options.h"
#include "uci/options.h"
#include "uci/search_settings.h"
#include "uci/thread_setup.h"

namespace Corvane {
namespace {

using Datagen::balanced_opening;
using Datagen::GameSettings;
using Datagen::Random;

class BalancedOpenings : public ::testing::Test {
protected:
    void SetUp() override {
        init_options();
        attach_tablebase_options();
        init_board_tables();
        Eval::init_kpk_bitbase();
        Eval::init_endgames();
        option("Use NNUE").assign("false");
        networkEnabled = false;
        option("Contempt").assign("0");
        option("Hash").assign("2");
        option("Threads").assign("1");
        start_search_threads();
        settings.nodes = 400;
    }
    void TearDown() override { stop_search_threads(); }

    // The score a worker's search gives the position, from a clean table.
    Value judge(const std::string& fen) {
        auto states = std::make_unique<StateHistory>(1);
        auto pos    = std::make_unique<Position>();
        pos->set_from_fen(fen, false, &states->back());
        SearchLimits limits;
        limits.startTime = now();
        limits.nodes     = settings.nodes;
        reset_search_state();
        threadPool.start_search(*pos, states, limits, search_options_from_table(), false);
        threadPool.wait_for_search_finished();
        return threadPool.main()->rootMoveList[0].score;
    }

    GameSettings settings;
    std::atomic<bool> stop{false};
};

TEST_F(BalancedOpenings, AreRandomLinesTheSearchFindsLevel) {
    std::set<std::string> seen;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        Random rng{seed};
        const std::string fen = balanced_opening(settings, rng, stop);
        SCOPED_TRACE(fen);
        ASSERT_EQ(fen_problem(fen), "");
        // 8 plies leave white to move in move 5, 9 plies black.
        std::istringstream fields(fen);
        std::string board, side, castling, enPassant;
        int halfmoves = 0, fullmove = 0;
        fields >> board >> side >> castling >> enPassant >> halfmoves >> fullmove;
        EXPECT_EQ(fullmove, 5);
        EXPECT_TRUE(side == "w" || side == "b");
        EXPECT_LE(std::abs(judge(fen)), Datagen::OpeningWindow);
        seen.insert(fen);
        // The same seed makes the same opening: a run depends on its seed alone.
        Random again{seed};
        EXPECT_EQ(balanced_opening(settings, again, stop), fen);
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(BalancedOpenings, StopGivesTheInitialPositionAtOnce) {
    stop = true;
    Random rng{1};
    EXPECT_EQ(balanced_opening(settings, rng, stop), Position::StartFen);
}

} // namespace
} // namespace Corvane

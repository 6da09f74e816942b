// Shared set-up for the evaluation tests.
#pragma once

#include <memory>
#include <string>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/kpk_bitbase.h"
#include "eval/thread_data.h"

namespace Corvane::EvalTest {

inline void init_eval_once() {
    // A static local runs this once, for whichever test asks first, so a test filtered to run
    // alone still finds its tables built.
    static const bool done = [] {
        init_board_tables();
        Eval::init_kpk_bitbase();
        Eval::init_endgames();
        return true;
    }();
    (void)done;
}

// A position that owns its state record.
struct TestPosition {
    explicit TestPosition(const std::string& fen, bool chess960 = false) {
        init_eval_once();
        pos.set_from_fen(fen, chess960, &st);
    }
    // Declared before pos, so it is destroyed after the position that was given its address.
    PositionState st;
    Position pos;
};

inline std::unique_ptr<Eval::ThreadData> fresh_thread_data() {
    return std::make_unique<Eval::ThreadData>();
}

} // namespace Corvane::EvalTest

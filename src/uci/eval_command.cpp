#include "uci/eval_command.h"

#include <memory>

#include "board/position.h"
#include "eval/evaluate.h"
#include "nnue/network_setup.h"
#include "platform/sync_output.h"
#include "uci/options.h"

namespace Corvane::UCI {

namespace {

// Until the search threads exist, the command owns the caches that the main thread will.
Eval::ThreadData& command_thread_data() {
    static std::unique_ptr<Eval::ThreadData> data = std::make_unique<Eval::ThreadData>();
    return *data;
}

} // namespace

void eval_command(const Position& current) {
    PositionState st;
    Position copy;
    copy.set_from_fen(current.to_fen(), option("UCI_Chess960").equals("true"), &st);

    Eval::NNUE::check_network();
    sync_println("\n" + Eval::trace_evaluation(copy, command_thread_data(), 0));
}

} // namespace Corvane::UCI

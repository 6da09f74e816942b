#include "uci/startup.h"

#include <iostream>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/kpk_bitbase.h"
#include "nnue/network_score.h"
#include "uci/command_line.h"
#include "uci/engine_info.h"
#include "uci/file_options.h"
#include "uci/options.h"
#include "uci/thread_setup.h"
#include "uci/tune.h"

namespace Corvane {

void start_up(int argc, char* argv[]) {
    // Written before the output lock exists in anyone's hands, hence directly.
    std::cout << engine_id(false) << std::endl;
    init_command_line(argc, argv);

    // The options come before everything else: their handlers hand each new value to
    // the subsystem below that it rebuilds.
    init_options();
    init_tuning();
    attach_tablebase_options();

    init_piece_square_tables();
    // Board tables: bitboards and attacks, then Zobrist keys and repetition tables.
    init_bitboards();
    init_zobrist();
    Eval::init_kpk_bitbase();
    Eval::init_endgames();
    // Search: the pool for "Threads", the table for "Hash", then cleared search
    // state, which also loads the tablebases from "SyzygyPath".
    start_search_threads();
    // Network: load it now and again whenever "Use NNUE" or "EvalFile" changes.
    Eval::set_network_score_function(
        static_cast<Eval::NetworkScoreFunction>(&Eval::NNUE::network_score));
    attach_network_to_options();
}

void shut_down() { stop_search_threads(); }

} // namespace Corvane

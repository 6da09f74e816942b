#include "uci/startup.h"

#include <iostream>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/kpk_bitbase.h"
#include "nnue/network_score.h"
#include "nnue/network_setup.h"
#include "search/thread_setup.h"
#include "syzygy/tablebase.h"
#include "uci/command_line.h"
#include "uci/engine_info.h"
#include "uci/options.h"
#include "uci/tune.h"

namespace Corvane {

void start_up(int argc, char* argv[]) {
    // Written before the output lock exists in anyone's hands, hence directly.
    std::cout << engine_id(false) << std::endl;
    init_command_line(argc, argv);

    // The options come before everything else: the subsystems below read them and
    // attach their change handlers, e.g. option("Threads").set_handler(...).
    init_options();
    init_tuning();
    Syzygy::attach_tablebase_options();

    init_piece_square_tables();
    // Board tables: bitboards and attacks, then Zobrist keys and repetition tables.
    init_bitboards();
    init_zobrist();
    Eval::init_kpk_bitbase();
    Eval::init_endgames();
    // Search: the pool for "Threads" (also sizing the table from "Hash"), then
    // cleared search state, which also loads the tablebases from "SyzygyPath".
    start_search_threads();
    // Network: load it now and again whenever "Use NNUE" or "EvalFile" changes.
    Eval::set_network_score_function(
        static_cast<Eval::NetworkScoreFunction>(&Eval::NNUE::network_score));
    Eval::NNUE::attach_network_to_options();
}

void shut_down() { stop_search_threads(); }

} // namespace Corvane

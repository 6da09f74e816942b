#include "uci/startup.h"

#include <iostream>

#include "eval/psqt.h"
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

    init_piece_square_tables();
    // Board tables: bitboards and attacks, then Zobrist keys and repetition tables.
    // Endgames: the KPK bitbase and the endgame registry.
    // Search: resize the thread pool to "Threads" (this also sizes the table from
    // "Hash"), then clear_search_state(), which also loads the tablebases from
    // "SyzygyPath".
    // Network: load the network.
}

void shut_down() {
    // Search: resize the thread pool to zero threads, waiting for a running search.
}

} // namespace Corvane

/*
 * Ties the option table to the thread pool and the transposition table. Start-up attaches the
 * handlers, builds the pool and clears the search state; later option changes run through those
 * handlers. The game owner held by UCI points into the main thread, so it is set again after each
 * resize and dropped at shutdown.
 */
#include "search/thread_setup.h"

#include <string>

#include "platform/sync_output.h"
#include "search/thread.h"
#include "search/transposition.h"
#include "uci/game.h"
#include "uci/go_command.h"
#include "uci/options.h"

namespace Corvane {

namespace {

// The command loop's position belongs to the main thread, which a resize replaces.
void resize_threads(std::size_t n) {
    threadPool.resize_pool(n);
    if (!threadPool.empty()) UCI::set_game_owner(threadPool.main(), &threadPool.main()->nodes);
}

} // namespace

void attach_search_options() {
    option("Threads").set_handler(
        [](const EngineOption& o) { resize_threads(std::size_t(o.as_int())); });
    option("Hash").set_handler([](const EngineOption& o) {
        const std::size_t wanted = std::size_t(o.as_int());
        // A failed resize leaves the old table in place, so size_mb() below still reports the old
        // size.
        if (transpositionTable.resize(wanted)) return;
        // A GUI would otherwise go on believing in the size it asked for.
        const std::string kept = std::to_string(transpositionTable.size_mb());
        option("Hash").set_text(kept);
        sync_println("info string Failed to allocate " + std::to_string(wanted) +
                     "MB for the transposition table; keeping " + kept + "MB");
    });
    option("Clear Hash").set_handler([](const EngineOption&) {
        if (!UCI::refused_while_searching("Clear Hash")) threadPool.clear_search_state();
    });
}

void start_search_threads() {
    attach_search_options();
    resize_threads(std::size_t(option("Threads").as_int()));
    threadPool.clear_search_state();
}

void stop_search_threads() {
    // The owner goes first, because emptying the pool destroys the main thread it points to.
    UCI::set_game_owner(nullptr, nullptr);
    threadPool.resize_pool(0);
    transpositionTable.release();
}

} // namespace Corvane

#include "uci/thread_setup.h"

#include <string>

#include "platform/process_exit.h"
#include "platform/processor_groups.h"
#include "platform/sync_output.h"
#include "search/thread.h"
#include "search/transposition.h"
#include "syzygy/tablebase.h"
#include "uci/game.h"
#include "uci/options.h"

namespace Corvane {

namespace {

// The table comes after the threads: its clearing workers, bound like them, then put its
// pages near the threads that use them. The command loop's position belongs to the main
// thread, which a resize replaces. False when the pool had to keep another size.
bool resize_threads(std::size_t n) {
    set_search_thread_count(n);
    const bool resized = threadPool.resize_pool(n);
    set_search_thread_count(threadPool.size());
    transpositionTable.resize(std::size_t(option("Hash").as_int()));
    if (!threadPool.empty()) UCI::set_game_owner(threadPool.main(), &threadPool.main()->nodes);
    return resized;
}

// A deliberate exit in the middle of a search: the search ends first, as on "quit".
bool stop_for_exit() {
    threadPool.stop = true;
    if (Thread::on_search_thread()) return false;
    stop_search_threads();
    return true;
}

} // namespace

void attach_search_options() {
    option("Threads").set_handler([](const EngineOption& o) {
        const std::size_t wanted = std::size_t(o.as_int());
        if (resize_threads(wanted)) return;
        // As for Hash: the option shows the pool that really runs.
        const std::string kept = std::to_string(threadPool.size());
        option("Threads").set_text(kept);
        sync_println("info string Failed to create " + std::to_string(wanted) +
                     " search threads; keeping " + kept);
    });
    option("Hash").set_handler([](const EngineOption& o) {
        const std::size_t wanted = std::size_t(o.as_int());
        if (transpositionTable.resize(wanted)) return;
        // A GUI would otherwise go on believing in the size it asked for.
        const std::string kept = std::to_string(transpositionTable.size_mb());
        option("Hash").set_text(kept);
        sync_println("info string Failed to allocate " + std::to_string(wanted) +
                     "MB for the transposition table; keeping " + kept + "MB");
    });
    option("Clear Hash").set_handler([](const EngineOption&) {
        threadPool.end_search();
        reset_search_state();
    });
}

void start_search_threads() {
    attach_search_options();
    resize_threads(std::size_t(option("Threads").as_int()));
    // Later sizes keep the old table when the memory is short; at start-up there is none.
    if (transpositionTable.size_mb() == 0) {
        sync_println("info string Not enough memory for the transposition table; exiting");
        exit_process(1);
    }
    reset_search_state();
    set_shutdown_hook(stop_for_exit);
}

void reset_search_state() {
    threadPool.clear_search_state();
    Syzygy::init(option("SyzygyPath").as_text());
}

void stop_search_threads() {
    UCI::set_game_owner(nullptr, nullptr);
    threadPool.resize_pool(0);
    transpositionTable.release();
    set_shutdown_hook(nullptr);
}

} // namespace Corvane

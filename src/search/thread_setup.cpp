#include "search/thread_setup.h"

#include "search/thread.h"
#include "search/transposition.h"
#include "uci/options.h"

namespace Corvane {

void attach_search_options() {
    option("Threads").set_handler(
        [](const EngineOption& o) { threadPool.resize_pool(std::size_t(o.as_int())); });
    option("Hash").set_handler(
        [](const EngineOption& o) { transpositionTable.resize(std::size_t(o.as_int())); });
    option("Clear Hash").set_handler([](const EngineOption&) { threadPool.clear_search_state(); });
}

void start_search_threads() {
    attach_search_options();
    threadPool.resize_pool(std::size_t(option("Threads").as_int()));
    threadPool.clear_search_state();
}

void stop_search_threads() {
    threadPool.resize_pool(0);
    transpositionTable.release();
}

} // namespace Corvane

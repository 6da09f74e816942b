// Bringing the search threads up at start-up and down at shutdown, and the options that
// rebuild them: each handler hands its plain value to the pool or the table.
#pragma once

namespace Corvane {

// Attaches the "Threads", "Hash" and "Clear Hash" handlers to the option table.
void attach_search_options();

// After the option table exists: the handlers, the pool for "Threads", the table for
// "Hash" and cleared search state.
void start_search_threads();

// What "ucinewgame" and "Clear Hash" reset: the search state, and the tablebases read
// again from "SyzygyPath".
void reset_search_state();

// Waits for a running search, then ends every search thread and frees the table.
void stop_search_threads();

} // namespace Corvane

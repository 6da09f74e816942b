// Bringing the search threads up at start-up and down at shutdown.
#pragma once

namespace Corvane {

// Attaches the "Threads", "Hash" and "Clear Hash" handlers to the option table.
void attach_search_options();

// After the option table exists: the handlers, the pool for "Threads" (which sizes
// the table from "Hash") and cleared search state.
void start_search_threads();

// Waits for a running search, then ends every search thread and frees the table.
void stop_search_threads();

} // namespace Corvane

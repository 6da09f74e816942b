// Program start-up and shutdown around the command loop.
#pragma once

namespace Corvane {

// Initialises every subsystem in dependency order; the identification line comes
// first so a GUI sees the engine at once.
void start_up(int argc, char* argv[]);

// Releases the search threads after the loop has ended.
void shut_down();

} // namespace Corvane

// Standard input for an engine that runs in a Web Worker: the page posts one command line
// per message, and the command loop reads them on its own thread as if from a console.
#pragma once

#include <string_view>

namespace Corvane {

// Makes std::cin read the posted lines, waiting while none has come.
void read_input_from_messages();

// True when a posted line (or the rest of one) waits to be read.
bool message_input_waiting();

// Queues one posted line; called from the worker's message handler, never blocks for long.
void post_input_line(std::string_view line);

} // namespace Corvane

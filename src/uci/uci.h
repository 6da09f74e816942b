// The UCI command loop.
#pragma once

#include <string>

namespace Corvane::UCI {

// Runs the loop: with command-line words, executes them once as one command;
// otherwise reads standard input until "quit" or end of input.
void loop(int argc, char* argv[]);

// Executes one command line; returns false when the loop should end.
bool execute(const std::string& line);

} // namespace Corvane::UCI

// What the engine tells a person who asks: the "help" command and the command line's
// --help and --version.
#pragma once

#include <string>

namespace Corvane {

// The commands the loop understands and where the full description is, each line
// starting with linePrefix (the "help" command uses "info string " so GUIs keep quiet).
std::string help_text(const std::string& linePrefix);

// Answers --help or --version given as the only command-line word: writes the answer
// to standard output and returns true. Anything else is left to the command loop.
bool answer_command_line_request(int argc, char* argv[]);

} // namespace Corvane

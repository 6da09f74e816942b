// Where the program was started from, kept for finding the network file.
#pragma once

#include <string>

namespace Corvane {

struct CommandLineInfo {
    std::string programPath;      // argv[0] unchanged
    std::string workingDirectory; // empty if it could not be read
    std::string binaryDirectory;  // ends in a separator
};

// The binary directory is the program path up to its last separator; a bare name
// means "./", and a leading "./" is replaced by the working directory.
CommandLineInfo make_command_line_info(const std::string& programPath,
                                       const std::string& workingDirectory);

// Records argv[0] and the current directory; called once at start-up.
void init_command_line(int argc, char* argv[]);
const CommandLineInfo& command_line_info();

} // namespace Corvane

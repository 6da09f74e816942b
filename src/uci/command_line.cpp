/*
 * Works out the directory the binary lies in from the program path and the working directory, and
 * keeps the result in one file-local record.
 */
#include "uci/command_line.h"

#include <unistd.h>

#include <vector>

namespace Corvane {

namespace {
CommandLineInfo info;
}

CommandLineInfo make_command_line_info(const std::string& programPath,
                                       const std::string& workingDirectory) {
    CommandLineInfo r{programPath, workingDirectory, ""};
    std::size_t pos   = programPath.find_last_of("\\/");
    r.binaryDirectory = pos == std::string::npos ? "./" : programPath.substr(0, pos + 1);
    // Dropping only the dot keeps the separator, so "./bin/corvane" started in "/work" gives
    // "/work" + "/bin/" = "/work/bin/".
    if (r.binaryDirectory.compare(0, 2, "./") == 0 || r.binaryDirectory.compare(0, 2, ".\\") == 0)
        r.binaryDirectory = workingDirectory + r.binaryDirectory.substr(1);
    return r;
}

void init_command_line(int argc, char* argv[]) {
    std::vector<char> buf(40000);
    std::string cwd = getcwd(buf.data(), buf.size()) ? buf.data() : "";
    info            = make_command_line_info(argc > 0 && argv[0] ? argv[0] : "", cwd);
}

const CommandLineInfo& command_line_info() { return info; }

} // namespace Corvane

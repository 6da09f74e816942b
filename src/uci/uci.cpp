#include "uci/uci.h"

#include <iostream>
#include <sstream>

#include "platform/sync_output.h"
#include "uci/engine_info.h"

namespace Corvane::UCI {

namespace {

void not_available(const std::string& command) {
    sync_println("info string " + command + " is not available in this build yet");
}

} // namespace

bool execute(const std::string& line) {
    std::istringstream is(line);
    std::string token;
    is >> std::skipws >> token;

    if (token == "quit") return false;
    if (token == "stop" || token == "ponderhit") return true;
    if (token == "uci") {
        sync_println("id name " + engine_id(true) + "\n\nuciok");
    } else if (token == "isready") {
        sync_println("readyok");
    } else if (token == "compiler") {
        sync_println(compiler_info());
    } else if (token == "setoption" || token == "go" || token == "position" ||
               token == "ucinewgame" || token == "flip" || token == "bench" || token == "d" ||
               token == "eval") {
        not_available(token);
    } else if (!token.empty() && token[0] != '#') {
        sync_println("Unknown command: " + line);
    }
    return true;
}

void loop(int argc, char* argv[]) {
    if (argc > 1) {
        std::string command;
        for (int i = 1; i < argc; ++i) command += std::string(argv[i]) + " ";
        execute(command);
        return;
    }
    std::string line;
    while (std::getline(std::cin, line))
        if (!execute(line)) return;
}

} // namespace Corvane::UCI

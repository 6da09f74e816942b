#include "uci/uci.h"

#include <iostream>
#include <sstream>

#include "platform/sync_output.h"
#include "uci/engine_info.h"
#include "uci/options.h"

namespace Corvane::UCI {

namespace {

// Placeholder answer for commands whose subsystem is not part of the build yet.
void not_available(const std::string& command) {
    sync_println("info string " + command + " is not available in this build yet");
}

} // namespace

bool execute(const std::string& line) {
    std::istringstream is(line);
    std::string token;
    is >> std::skipws >> token;

    // Matched exactly and in this order; GUIs rely on the case-sensitive names.
    if (token == "quit" || token == "stop") {
        // Search: set the pool's stop flag.
    } else if (token == "ponderhit") {
        // Search: clear the main thread's ponder flag.
    } else if (token == "uci")
        sync_println("id name " + engine_id(true) + "\n" + option_listing() + "\nuciok");
    else if (token == "setoption")
        set_option(is);
    else if (token == "go")
        not_available(token);
    else if (token == "position")
        not_available(token);
    else if (token == "ucinewgame")
        not_available(token);
    else if (token == "isready")
        sync_println("readyok");
    else if (token == "flip")
        not_available(token);
    else if (token == "bench")
        not_available(token);
    else if (token == "d")
        not_available(token);
    else if (token == "eval")
        not_available(token);
    else if (token == "compiler")
        sync_println(compiler_info());
    else if (!token.empty() && token[0] != '#')
        sync_println("Unknown command: " + line);

    return token != "quit";
}

void loop(int argc, char* argv[]) {
    if (argc > 1) {
        std::string command;
        for (int i = 1; i < argc; ++i) command += std::string(argv[i]) + " ";
        execute(command);
        return;
    }
    std::string line;
    // End of input or a read error counts as "quit".
    while (std::getline(std::cin, line))
        if (!execute(line)) return;
    execute("quit");
}

} // namespace Corvane::UCI

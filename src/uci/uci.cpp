#include "uci/uci.h"

#include <iostream>
#include <sstream>

#include "board/position.h"
#include "platform/sync_output.h"
#include "search/thread.h"
#include "uci/bench.h"
#include "uci/engine_info.h"
#include "uci/eval_command.h"
#include "uci/go_command.h"
#include "uci/notation.h"
#include "uci/options.h"

namespace Corvane::UCI {

namespace {

// Placeholder answer for commands whose subsystem is not part of the build yet.
void not_available(const std::string& command) {
    sync_println("info string " + command + " is not available in this build yet");
}

// The loop's position and the records of the moves played since its set-up.
Position rootPos;
StateHistoryPtr states; // handed to the pool by "go"
bool positionSet = false;

void set_position(const std::string& fen) {
    positionSet = true;
    states      = std::make_unique<StateHistory>(1);
    rootPos.set_from_fen(fen, option("UCI_Chess960").as_int() != 0, &states->back(),
                         threadPool.empty() ? nullptr : threadPool.main());
}

void ensure_position() {
    if (!positionSet) set_position(Position::StartFen);
}

void position(std::istream& is) {
    std::string token, fen;
    is >> token;
    if (token == "startpos") {
        fen = Position::StartFen;
        is >> token; // normally "moves"
    } else if (token == "fen")
        while (is >> token && token != "moves") fen += token + " ";
    else
        return;

    set_position(fen);
    while (is >> token) {
        Move m = text_to_move(rootPos, token);
        if (m == NoMove) break;
        states->emplace_back();
        rootPos.make_move(m, states->back());
    }
}

} // namespace

bool execute(const std::string& line) {
    std::istringstream is(line);
    std::string token;
    is >> std::skipws >> token;

    // Matched exactly and in this order; GUIs rely on the case-sensitive names.
    if (token == "quit" || token == "stop")
        threadPool.stop = true;
    else if (token == "ponderhit") {
        if (!threadPool.empty()) threadPool.main()->ponder = false;
    } else if (token == "uci")
        sync_println("id name " + engine_id(true) + "\n" + option_listing() + "\nuciok");
    else if (token == "setoption")
        set_option(is);
    else if (token == "go") {
        ensure_position();
        go(is, rootPos, states);
    } else if (token == "position")
        position(is);
    else if (token == "ucinewgame")
        new_game();
    else if (token == "isready")
        sync_println("readyok");
    else if (token == "flip")
        not_available(token);
    else if (token == "bench") {
        ensure_position();
        run_bench(
            is, rootPos.to_fen(), [](const std::string& command) { execute(command); },
            [] { return rootPos.to_fen(); });
    } else if (token == "d")
        not_available(token);
    else if (token == "eval") {
        ensure_position();
        eval_command(rootPos);
    } else if (token == "compiler")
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

#include "uci/uci.h"

#include <deque>
#include <iostream>
#include <sstream>

#include "board/position.h"
#include "platform/console_input.h"
#include "platform/sync_output.h"
#include "search/thread.h"
#include "uci/bench.h"
#include "uci/engine_info.h"
#include "uci/eval_command.h"
#include "uci/game.h"
#include "uci/go_command.h"
#include "uci/help.h"
#include "uci/options.h"

namespace Corvane::UCI {

namespace {

// These handlers rebuild what a running search reads (threads, table, tablebases,
// network), so a running search is ended first, as "go" and "ucinewgame" do; a value
// that will be rejected leaves the search alone.
void end_search_before(const std::string& line) {
    std::istringstream is(line);
    std::string token, name, value;
    is >> token >> token; // "setoption", then normally "name", read as set_option does
    while (is >> token && token != "value") name += (name.empty() ? "" : " ") + token;
    while (is >> token) value += (value.empty() ? "" : " ") + token;
    if (!has_option(name)) return;
    for (const char* guarded :
         {"Threads", "Hash", "Clear Hash", "SyzygyPath", "Use NNUE", "EvalFile"}) {
        if (NameOrder()(name, guarded) || NameOrder()(guarded, name)) continue;
        EngineOption trial = option(name);
        trial.set_handler(nullptr);
        if (trial.assign(value)) threadPool.end_search();
    }
}

// Lines the loop reads while the benchmark runs: "isready" is answered at once, "stop",
// "quit" and the end of input end the benchmark, anything else waits until it is over.
bool readingInput   = false;
bool quitAfterBench = false;
std::deque<std::string> linesAfterBench;

bool bench_interrupted() {
    if (!readingInput) return false;
    for (std::string line;;) {
        bool ended     = false;
        const bool got = take_waiting_line(line, ended);
        if (got) {
            std::istringstream is(line);
            std::string token;
            is >> token;
            if (token == "isready")
                sync_println("readyok");
            else if (token == "stop")
                return true;
            else if (token == "quit")
                ended = true;
            else
                linesAfterBench.push_back(line);
        }
        if (ended) {
            quitAfterBench = true;
            return true;
        }
        if (!got) return false;
    }
}

} // namespace

bool execute(const std::string& line) {
    std::istringstream is(line);
    std::string token;
    is >> std::skipws >> token;

    // Matched exactly and in this order; GUIs rely on the case-sensitive names.
    if (token == "quit" || token == "stop") {
        threadPool.stop = true;
        if (token == "stop") settle_refused_go();
    } else if (token == "ponderhit") {
        if (!threadPool.empty()) threadPool.main()->ponder = false;
        settle_refused_go();
    } else if (token == "uci")
        sync_println("id name " + engine_id(true) + "\n" + option_listing() + "\nuciok");
    else if (token == "setoption") {
        end_search_before(line);
        set_option(is);
    } else if (token == "go")
        go(is, game_position(), game_states());
    else if (token == "position")
        position_command(is);
    else if (token == "ucinewgame")
        new_game();
    else if (token == "isready")
        sync_println("readyok");
    else if (token == "flip")
        flip_command();
    else if (token == "bench")
        run_bench(
            is, game_position().to_fen(), [](const std::string& command) { execute(command); },
            [] { return game_position().to_fen(); }, bench_interrupted);
    else if (token == "d")
        d_command();
    else if (token == "eval")
        eval_command(game_position());
    else if (token == "compiler")
        sync_println(compiler_info());
    else if (token == "help")
        sync_println(help_text("info string "));
    else if (!token.empty() && token[0] != '#')
        sync_println("info string Unknown command: " + line);

    return token != "quit" && !quitAfterBench;
}

void loop(int argc, char* argv[]) {
    init_game();
    if (argc > 1) {
        std::string command;
        for (int i = 1; i < argc; ++i) command += std::string(argv[i]) + " ";
        execute(command);
        return;
    }
    take_over_input();
    readingInput = true;
    std::string line;
    // End of input or a read error counts as "quit".
    while (true) {
        if (!linesAfterBench.empty()) {
            line = linesAfterBench.front();
            linesAfterBench.pop_front();
        } else if (!read_input_line(line))
            break;
        if (!execute(line)) return;
    }
    execute("quit");
}

} // namespace Corvane::UCI

/*
 * Answers requests for help or the version from one fixed table of command lines. The same table
 * serves the prefixed text and the command line's --help, which passes an empty prefix and puts
 * the identification and usage in front.
 */
#include "uci/help.h"

#include <iostream>

#include "uci/engine_info.h"

namespace Corvane {

namespace {

// Each entry is one output line without a newline; help_text adds the separators. An entry with a
// newline inside would leave its second part without the prefix.
const char* const CommandLines[] = {
    "Commands (UCI on standard input, one per line):",
    "  uci, isready, ucinewgame, setoption name <name> [value <value>]",
    "  position startpos|fen <fen> [moves <move>...]",
    "  go [wtime|btime|winc|binc|movestogo|depth|nodes|movetime|mate <n>] [infinite] [ponder]",
    "     [searchmoves <move>...]",
    "  stop, ponderhit, quit",
    "  go perft <depth>  count the move paths of the current position",
    "  d                 show the board, its FEN and key",
    "  eval              show the evaluation of the current position",
    "  flip              mirror the position, swapping the colours",
    "  compiler          show how this program was built",
    "  bench [hash threads limit positions limittype evaltype]",
    "                    defaults 16 1 13 default depth mixed",
    "  help              this list",
    "Every option and command is described in README.md at the top of the source tree.",
};

} // namespace

std::string help_text(const std::string& linePrefix) {
    std::string text;
    // The newline goes before each line except the first, recognised by the still empty text, so
    // the result has no final newline and the caller ends it.
    for (const char* line : CommandLines) text += (text.empty() ? "" : "\n") + linePrefix + line;
    return text;
}

bool answer_command_line_request(int argc, char* argv[]) {
    // argv[0] is counted, so 2 means exactly one word. "corvane bench" gets past this test but
    // matches no word below and returns false; "corvane --help bench" already stops here.
    if (argc != 2) return false;
    const std::string word = argv[1];
    if (word == "--version") {
        std::cout << engine_id(false) << std::endl;
        return true;
    }
    if (word == "--help" || word == "-h") {
        std::cout << engine_id(false) << "\n"
                  << "usage: corvane              UCI on standard input and output\n"
                  << "       corvane <command>... run one command, then exit (corvane bench)\n"
                  << "       corvane --version    the name and version\n"
                  << "       corvane --help, -h   this text\n"
                  << help_text("") << std::endl;
        return true;
    }
    return false;
}

} // namespace Corvane

#include "uci/help.h"
#include "uci/startup.h"
#include "uci/uci.h"

// A processor without this build's instructions was refused before main, by the check in
// platform/processor_features.cpp that runs ahead of every other initialiser.
int main(int argc, char* argv[]) {
    // Answered before start-up, which would print the identification and load everything.
    if (Corvane::answer_command_line_request(argc, argv)) return 0;
    Corvane::start_up(argc, argv);
    Corvane::UCI::loop(argc, argv);
    Corvane::shut_down();
    return 0;
}

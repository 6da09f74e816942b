#include <new>

#include "platform/process_exit.h"
#include "platform/sync_output.h"
#include "uci/help.h"
#include "uci/startup.h"
#include "uci/uci.h"

// A processor without this build's instructions was refused before main, by the check in
// platform/processor_features.cpp that runs ahead of every other initialiser.
int main(int argc, char* argv[]) {
    // Answered before start-up, which would print the identification and load everything.
    if (Corvane::answer_command_line_request(argc, argv)) return 0;
    try {
        Corvane::start_up(argc, argv);
    } catch (const std::bad_alloc&) {
        // A tight memory limit: one clear line and a failing status instead of an abort.
        Corvane::sync_println("info string Not enough memory to start; exiting");
        Corvane::exit_process(1);
    }
    Corvane::UCI::loop(argc, argv);
    Corvane::shut_down();
    return 0;
}

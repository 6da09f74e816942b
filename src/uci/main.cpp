#include "uci/help.h"
#include "uci/startup.h"
#include "uci/uci.h"

#ifdef __EMSCRIPTEN__
#include "platform/message_input.h"
#endif

int main(int argc, char* argv[]) {
#ifdef __EMSCRIPTEN__
    // In a Web Worker the command lines arrive as messages, not on a console.
    Corvane::read_input_from_messages();
#endif
    // Answered before start-up, which would print the identification and load everything.
    if (Corvane::answer_command_line_request(argc, argv)) return 0;
    Corvane::start_up(argc, argv);
    Corvane::UCI::loop(argc, argv);
    Corvane::shut_down();
    return 0;
}

#include "uci/startup.h"
#include "uci/uci.h"

int main(int argc, char* argv[]) {
    Corvane::start_up(argc, argv);
    Corvane::UCI::loop(argc, argv);
    Corvane::shut_down();
    return 0;
}

#include <iostream>

#include "uci/engine_info.h"
#include "uci/uci.h"

int main(int argc, char* argv[]) {
    std::cout << Corvane::engine_id(false) << std::endl;
    Corvane::UCI::loop(argc, argv);
    return 0;
}

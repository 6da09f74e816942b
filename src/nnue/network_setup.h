// Loading the network a file name asks for, and checking it before use.
#pragma once

#include <string>
#include <vector>

#include "nnue/embedded_network.h"

namespace Corvane::Eval::NNUE {

struct NetworkSources {
    EmbeddedNetwork internal;     // used only under the default name
    std::string programDirectory; // ends in a separator
};

// Sets networkEnabled to useNnue and loads evalFile from the built-in network, the working
// directory or the program's directory, in that order; check_network then reports on
// evalFile. Prints nothing.
void init(bool useNnue, const std::string& evalFile, const NetworkSources& sources);

struct NetworkReport {
    bool usable;
    std::vector<std::string> lines; // "info string ..." lines to print
};

NetworkReport network_report(const std::string& evalFile, const std::string& defaultEvalFile);

// Prints which evaluation is in use; exits with status 1 after a five-line report when
// the network last asked for is required and not loaded. Called before every search and
// "eval".
void check_network();

} // namespace Corvane::Eval::NNUE

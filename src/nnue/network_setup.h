// Choosing, loading and checking the network named by the options.
#pragma once

#include <string>
#include <vector>

#include "nnue/embedded_network.h"

namespace Corvane::Eval::NNUE {

struct NetworkSources {
    EmbeddedNetwork internal;     // used only under the default name
    std::string programDirectory; // ends in a separator
};

// Sets networkEnabled from "Use NNUE" and loads "EvalFile" from the built-in network,
// the working directory or the program's directory, in that order. Prints nothing.
void init();
void init(bool useNnue, const std::string& evalFile, const NetworkSources& sources);

// Start-up: loads the network now and again whenever "Use NNUE" or "EvalFile" change.
void attach_network_to_options();

struct NetworkReport {
    bool usable;
    std::vector<std::string> lines; // "info string ..." lines to print
};

NetworkReport network_report(const std::string& evalFile, const std::string& defaultEvalFile);

// Prints which evaluation is in use; exits with status 1 after a five-line report when
// the required network is not loaded. Called before every search and "eval".
void check_network();

} // namespace Corvane::Eval::NNUE

// The "bench" command: a fixed set of searches whose node total is a
// reproducible signature of the search, and a speed test.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace Corvane {

// The command lines "bench" runs, from its arguments (hash, threads, limit,
// positions, limit type, evaluation type) and the FEN of the current position.
std::vector<std::string> bench_commands(const std::string& currentFen, std::istream& args);

} // namespace Corvane

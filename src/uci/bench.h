// The "bench" command: a fixed set of searches whose node total is a
// reproducible signature of the search, and a speed test.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace Corvane {

// The command lines "bench" runs, from its arguments (hash, threads, limit,
// positions, limit type, evaluation type) and the FEN of the current position.
// Entries of a position file whose FEN cannot be played are skipped with a notice;
// a limit that could not end a search (not a number, out of range, a limit type such as
// infinite or mate) or a file that cannot be opened gives a notice and no commands at all.
std::vector<std::string> bench_commands(const std::string& currentFen, std::istream& args);

// The positions of the built-in list as plain FENs: no set-up commands, no move lists.
std::vector<std::string> bench_fens();

using CommandRunner = std::function<void(const std::string&)>;

// Runs the benchmark through the command loop's own command runner, so that the
// positions and options act on the loop's state; fen gives the loop's current
// position. Progress and the summary go to standard error. interrupted, when given, is
// asked between commands and while a search runs; true ends the benchmark (and its
// search) without totals.
void run_bench(std::istream& args, const std::string& currentFen, const CommandRunner& execute,
               const std::function<std::string()>& fen,
               const std::function<bool()>& interrupted = nullptr);

} // namespace Corvane

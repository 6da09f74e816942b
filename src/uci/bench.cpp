/*
 * Runs the benchmark and holds its built-in positions. bench_commands checks the limit, takes
 * positions from the built-in array, the current board or a file, and turns them into a list of
 * UCI commands. run_bench executes that list in order, waits for each search to end, adds up the
 * nodes and prints the totals to standard error. An empty list means the request was refused with
 * a message, and nothing runs. Lines containing "setoption" among the positions are passed on as
 * commands and are not counted as positions.
 */
#include "uci/bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "board/perft.h"
#include "board/position.h"
#include "platform/clock.h"
#include "platform/debug_counters.h"
#include "platform/file_kind.h"
#include "platform/sync_output.h"
#include "search/thread.h"
#include "uci/go_command.h"
#include "uci/thread_setup.h"

namespace Corvane {

namespace {

// An entry is either a FEN, optionally followed by moves, or a setoption command; the code tells
// them apart by searching for "setoption". Order matters: with mixed evaluation, a position's
// place decides which evaluation it gets, so inserting one shifts those after it and can change
// the node total.
const char* const BenchPositions[] = {
    "setoption name UCI_Chess960 value false",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14 moves d4e6",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14 moves g2g4",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
    "4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22",
    "3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1",
    "2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1 moves g5g6 f3e3 g6g5 e3f3",
    "8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1",
    "7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1",
    "8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1",
    "8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1",
    "5k2/7R/4P2p/5K2/p1r2P1p/8/8/8 b - - 0 1",
    "6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1",
    "1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1",
    "6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1",
    "8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 w - - 0 1",
    "5rk1/q6p/2p3bR/1pPp1rP1/1P1Pp3/P3B1Q1/1K3P2/R7 w - - 93 90",
    "4rrk1/1p1nq3/p7/2p1P1pp/3P2bp/3Q1Bn1/PPPB4/1K2R1NR w - - 40 21",
    "r3k2r/3nnpbp/q2pp1p1/p7/Pp1PPPP1/4BNN1/1P5P/R2Q1RK1 w kq - 0 16",
    "3Qb1k1/1r2ppb1/pN1n2q1/Pp1Pp1Pr/4P2p/4BP2/4B1R1/1R5K b - - 11 40",
    "4k3/3q1r2/1N2r1b1/3ppN2/2nPP3/1B1R2n1/2R1Q3/3K4 w - - 5 1",
    "8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1",
    "8/8/8/5N2/8/p7/8/2NK3k w - - 0 1",
    "8/3k4/8/8/8/4B3/4KB2/2B5 w - - 0 1",
    "8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1",
    "8/2p4P/8/kr6/6R1/8/8/1K6 w - - 0 1",
    "8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1",
    "8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124",
    "6k1/3b3r/1p1p4/p1n2p2/1PPNpP1q/P3Q1p1/1R1RB1P1/5K2 b - - 0 1",
    "r2r1n2/pp2bk2/2p1p2p/3q4/3PN1QP/2P3R1/P4PP1/5RK1 w - - 0 1",
    "8/8/8/8/8/6k1/6p1/6K1 w - -",
    "7k/7P/6K1/8/3B4/8/8/8 b - -",
    "setoption name UCI_Chess960 value true",
    ("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1 moves g2g3 d7d5 d2d4 c8h3 c1g5 "
     "e8d6 g5e7 f7f6"),
    "setoption name UCI_Chess960 value false",
};

std::string next_token(std::istream& is, const char* fallback) {
    std::string token;
    return (is >> token) ? token : std::string(fallback);
}

// No FEN with its moves comes near this; a file of one endless line would otherwise be
// read whole into memory.
constexpr std::size_t MaxLineLength   = std::size_t(1) << 16;
constexpr std::uintmax_t MaxFileBytes = std::uintmax_t(64) << 20;

// Every usable line of the file; false, after one line saying why, when it gives none.
bool read_position_file(const std::string& source, std::vector<std::string>& positions) {
    if (file_kind(source) == FileKind::Other) {
        sync_println("info string Unable to open file " + source + ": not a regular file");
        return false;
    }
    std::ifstream file(source, std::ios::binary);
    if (!file.is_open()) {
        sync_println("info string Unable to open file " + source);
        return false;
    }
    // The extra byte holds the terminator that getline writes, so a line of exactly 65536
    // characters still fits.
    std::vector<char> buffer(MaxLineLength + 1);
    std::uintmax_t total = 0;
    bool anyPosition     = false;
    for (long number = 1;; ++number) {
        file.getline(buffer.data(), std::streamsize(buffer.size()));
        std::size_t length = std::size_t(file.gcount());
        total += length;
        if (total > MaxFileBytes) {
            sync_println("info string Bench file " + source + " is larger than " +
                         std::to_string(MaxFileBytes >> 20) + " MB");
            return false;
        }
        if (file.fail() && !file.eof() && !file.bad()) {
            sync_println("info string Skipping line " + std::to_string(number) + " of " + source +
                         ": longer than " + std::to_string(MaxLineLength) + " characters");
            file.clear();
            // Discards the rest of the line, but at most one byte more than the cap leaves. An
            // endless line thus brings total to MaxFileBytes + 1, and the size check of the next
            // pass ends the reading. The clear has to come first, as a stream in a failed state
            // would skip nothing.
            file.ignore(std::streamsize(MaxFileBytes - total + 1), '\n');
            total += std::uintmax_t(file.gcount());
            continue;
        }
        if (length == 0 && file.fail()) break;
        // gcount includes the line end: "abc" followed by one counts 4 and is cut to 3. A last
        // line without a line end has reached the end of the file and keeps its length.
        if (!file.eof()) --length; // the line end
        std::string line(buffer.data(), length);
        // The file is opened in binary mode, so a Windows line end leaves its '\r' in the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // A broken FEN would leave the board without a king or with the side not to
        // move in check, which the search cannot handle: skip it with a notice.
        if (line.find("setoption") == std::string::npos) {
            std::string fen     = line.substr(0, line.find(" moves"));
            std::string problem = fen_problem(fen, false);
            // The line is dropped only when fen_problem objects under both values of its second
            // argument; the message shows the first answer.
            if (!problem.empty() && !fen_problem(fen, true).empty()) {
                sync_println("info string Skipping bench position " + fen + ": " + problem);
                continue;
            }
            anyPosition = true;
        }
        positions.push_back(line);
        if (file.eof()) break;
    }
    // Otherwise the benchmark would report "Nodes searched: 0" as if it had run.
    if (!anyPosition) sync_println("info string No usable position in file " + source);
    return anyPosition;
}

} // namespace

// Gives starting FENs only: setoption entries are left out and any moves are cut off.
std::vector<std::string> bench_fens() {
    std::vector<std::string> fens;
    for (const std::string entry : BenchPositions)
        if (entry.find("setoption") == std::string::npos)
            fens.push_back(entry.substr(0, entry.find(" moves")));
    return fens;
}

// Arguments go by position, so a later one can only be given together with those before it. With
// none given, the built-in positions are searched with "go depth 13", a hash value of 16 and one
// thread.
std::vector<std::string> bench_commands(const std::string& currentFen, std::istream& args) {
    std::string hash      = next_token(args, "16");
    std::string threads   = next_token(args, "1");
    std::string limit     = next_token(args, "13");
    std::string source    = next_token(args, "default");
    std::string limitType = next_token(args, "depth");
    std::string evalType  = next_token(args, "mixed");

    // The loop is busy with the benchmark, so every search must end by itself: a limit
    // type that never ends one (infinite, mate, ponder, an increment alone) or a value
    // "go" would refuse or clamp is refused here, before anything runs.
    if (limitType != "eval") {
        struct LimitBound {
            const char* type;
            std::uint64_t max;
        };
        const LimitBound bounds[] = {
            {"depth", std::uint64_t(UCI::MaxSearchDepth)}, {"perft", std::uint64_t(MaxPerftDepth)},
            {"nodes", std::uint64_t(INT64_MAX)},           {"movetime", std::uint64_t(INT64_MAX)},
            {"wtime", std::uint64_t(INT64_MAX)},           {"btime", std::uint64_t(INT64_MAX)},
        };
        const LimitBound* bound = nullptr;
        for (const LimitBound& b : bounds)
            if (limitType == b.type) bound = &b;
        if (!bound) {
            sync_println("info string Bench limit type " + limitType +
                         " does not end a search; use depth, nodes, movetime, perft, wtime, "
                         "btime or eval");
            return {};
        }
        // Only digits pass, because stoull would accept a leading minus sign and wrap the value
        // round.
        if (limit.empty() || limit.find_first_not_of("0123456789") != std::string::npos) {
            sync_println("info string Bench limit is not a number: " + limit);
            return {};
        }
        // Leading zeros do not count: "007" has 1 digit. For "000" the search gives npos, min
        // turns that into the length 3 and the count is 0; the value 0 is then refused as below 1.
        const std::size_t digits =
            limit.size() - std::min(limit.find_first_not_of('0'), limit.size());
        std::uint64_t value = 0;
        // Nineteen digits fit in an unsigned 64-bit value, so stoull cannot go out of range here,
        // while twenty might. INT64_MAX itself has nineteen digits, so no limit up to it is lost.
        if (digits <= 19) value = std::stoull(limit);
        if (digits > 19 || value < 1 || value > bound->max) {
            sync_println("info string Bench limit " + limit + " is not from 1 to " +
                         std::to_string(bound->max) + " for " + limitType);
            return {};
        }
    }
    // eval takes no limit, which is why the checks above are skipped for it.
    std::string perPosition = limitType == "eval" ? "eval" : "go " + limitType + " " + limit;

    std::vector<std::string> positions;
    if (source == "default")
        positions.assign(std::begin(BenchPositions), std::end(BenchPositions));
    else if (source == "current")
        positions.push_back(currentFen);
    else if (!read_position_file(source, positions))
        return {};

    // Threads and hash are set before ucinewgame, where run_bench resets the search and restarts
    // its clock, so the time to apply them is not measured.
    std::vector<std::string> list = {"setoption name Threads value " + threads,
                                     "setoption name Hash value " + hash, "ucinewgame"};
    int counter                   = 0;
    for (const std::string& entry : positions) {
        if (entry.find("setoption") != std::string::npos) {
            list.push_back(entry);
            continue;
        }
        // Mixed alternates by counter: the first position runs classical, the second NNUE. An
        // unknown evaluation word adds no option, so the setting in force stays.
        if (evalType == "classical" || (evalType == "mixed" && counter % 2 == 0))
            list.push_back("setoption name Use NNUE value false");
        else if (evalType == "NNUE" || evalType == "mixed")
            list.push_back("setoption name Use NNUE value true");
        list.push_back("position fen " + entry);
        list.push_back(perPosition);
        ++counter;
    }
    // A full run ends with NNUE switched on, whichever evaluation the last position used.
    list.push_back("setoption name Use NNUE value true");
    return list;
}

// interrupted may be empty; the benchmark then cannot be stopped and each search is simply waited
// for. fen is called after the position command has been executed, so the progress line shows the
// board about to be searched.
void run_bench(std::istream& args, const std::string& currentFen, const CommandRunner& execute,
               const std::function<std::string()>& fen, const std::function<bool()>& interrupted) {
    std::vector<std::string> list = bench_commands(currentFen, args);
    if (list.empty()) return;

    const long total = std::count_if(list.begin(), list.end(), [](const std::string& c) {
        return c.rfind("go ", 0) == 0 || c.rfind("eval", 0) == 0;
    });

    TimePoint start     = now();
    std::uint64_t nodes = 0;
    long number         = 1;

    auto stop_requested = [&] { return interrupted && interrupted(); };
    bool stopped        = false;
    for (const std::string& command : list) {
        std::istringstream is(command);
        std::string token;
        is >> token;

        if (token == "go" || token == "eval") {
            if (stop_requested()) {
                stopped = true;
                break;
            }
            std::cerr << "\nPosition: " << number++ << "/" << total << " (" << fen() << ")"
                      << std::endl;
            execute(command);
            if (token == "go") {
                // Input is read while the search runs, so "stop" and "quit" reach it.
                if (interrupted)
                    while (threadPool.main()->is_searching()) {
                        // Once stopped is set, interrupted is not asked again, but the loop goes
                        // on until the search has really ended.
                        if (!stopped && interrupted()) {
                            stopped         = true;
                            threadPool.stop = true;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                // Also does the waiting when there is no interrupted callback. The node total is
                // read only after it, when the search no longer adds to it.
                threadPool.main()->wait_until_idle();
                nodes += threadPool.total_nodes();
                if (stopped) break;
            }
        } else if (token == "setoption" || token == "position")
            execute(command);
        else if (token == "ucinewgame") {
            // Handled here instead of being passed to execute, so the clock restarts right after
            // the reset.
            reset_search_state();
            start = now(); // clearing the table is not part of the measurement
        }
    }

    // A part of the benchmark is no signature of the search: no totals that look like one.
    if (stopped) {
        // number is one past the last position begun: stopping during the second leaves it at 3
        // and prints 2, while 1 means that none began.
        sync_println(number == 1
                         ? std::string("info string Bench stopped before its first "
                                       "position; no totals")
                         : "info string Bench stopped at position " + std::to_string(number - 1) +
                               " of " + std::to_string(total) + "; no totals");
        return;
    }

    // The added millisecond keeps the nodes per second from dividing by zero when the run takes
    // less than one.
    const TimePoint elapsed = now() - start + 1;
    debug_print();
    std::cerr << "\n==========================="
              << "\nTotal time (ms) : " << elapsed << "\nNodes searched  : " << nodes
              << "\nNodes/second    : " << 1000 * nodes / std::uint64_t(elapsed) << std::endl;
}

} // namespace Corvane

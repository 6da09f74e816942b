// Perft speed: leaf nodes per second on one thread for the deep standard cases.
//   --quick   one ply less everywhere
//   --runs N  time each case N times and keep the fastest (default 3; shared machines are noisy)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "board/perft.h"
#include "board/position.h"

using namespace Corvane;

namespace {

// The expected count belongs to the full depth, so it cannot be used when --quick takes a ply off.
struct Case {
    const char* fen;
    int depth;
    std::uint64_t expected; // 0: not checked
};

const Case Cases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 15833292},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 89941194},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, 0},
};

} // namespace

int main(int argc, char* argv[]) {
    init_board_tables();
    bool quick = false;
    int runs   = 3;
    // Unknown arguments are ignored, and so is --runs as the last word. Text that is not a number
    // reads as 0 and is raised to one run, so the timing loop below runs at least once.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    int failures           = 0;
    std::uint64_t allNodes = 0;
    double allSeconds      = 0;
    for (const Case& c : Cases) {
        auto pos = std::make_unique<Position>();
        PositionState st;
        pos->set_from_fen(c.fen, false, &st);
        int depth           = quick ? c.depth - 1 : c.depth;
        std::uint64_t nodes = 0;
        // Larger than any real time, so the first run replaces it.
        double seconds      = 1e300;
        for (int r = 0; r < runs; ++r) {
            auto start = std::chrono::steady_clock::now();
            // Each run overwrites the count, so the check below sees the last one.
            nodes      = perft_count(*pos, depth);
            seconds    = std::min(
                   seconds,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        bool ok = quick || !c.expected || nodes == c.expected;
        failures += !ok;
        // One run's nodes are paired with the fastest time: runs of 2.0, 1.8 and 1.9 s add 1.8 s
        // to the total. The overall rate therefore describes the best runs, not the whole time
        // spent.
        allNodes += nodes;
        allSeconds += seconds;
        std::printf("perft %d %-72s %12llu %8.3f s %7.1f Mnps%s\n", depth, c.fen,
                    (unsigned long long)nodes, seconds, nodes / seconds / 1e6, ok ? "" : "  WRONG");
    }
    std::printf("total %llu nodes in %.3f s: %.1f Mnps\n", (unsigned long long)allNodes, allSeconds,
                allNodes / allSeconds / 1e6);
    // A wrong count does not stop the remaining cases; it shows in the exit status, so a script
    // can detect it.
    return failures ? 1 : 0;
}

// Search speed: nodes per second with one thread and with N threads on a fixed
// set of positions under "go movetime", and the ratio of the two.
//   corvane_bench_search [threads=8] [movetime ms=3000]
// The engine's own output goes to standard output; the figures to standard error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "search/thread.h"
#include "uci/startup.h"
#include "uci/uci.h"

using namespace Corvane;

namespace {

const char* const Positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
};

double measure(int threads, int movetime) {
    UCI::execute("setoption name Threads value " + std::to_string(threads));
    std::uint64_t nodes = 0;
    TimePoint elapsed   = 0;
    for (const char* fen : Positions) {
        UCI::execute("ucinewgame");
        UCI::execute(std::string("position fen ") + fen);
        TimePoint start = now();
        UCI::execute("go movetime " + std::to_string(movetime));
        threadPool.main()->wait_until_idle();
        elapsed += now() - start;
        nodes += threadPool.total_nodes();
    }
    double nps = 1000.0 * double(nodes) / double(elapsed ? elapsed : 1);
    std::fprintf(stderr, "threads %3d: %12llu nodes in %6lld ms, %10.0f nodes/s\n", threads,
                 (unsigned long long)nodes, (long long)elapsed, nps);
    return nps;
}

} // namespace

int main(int argc, char* argv[]) {
    const int threads   = argc > 1 ? std::atoi(argv[1]) : 8;
    const int movetime  = argc > 2 ? std::atoi(argv[2]) : 3000;
    char* programOnly[] = {argv[0], nullptr};
    start_up(1, programOnly);
    UCI::execute("setoption name Hash value 256");

    const double single = measure(1, movetime);
    const double many   = measure(threads, movetime);
    std::fprintf(stderr, "ratio %d threads / 1 thread: %.2f\n", threads, many / single);
    shut_down();
    return 0;
}

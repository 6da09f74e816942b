// Classical evaluation speed: evaluations per second over a fixed position set, with the
// material and pawn caches warm and with every probe forced to miss. Also checks that
// evaluating allocates nothing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/kpk_bitbase.h"

using namespace Corvane;

namespace {

std::atomic<std::uint64_t> Allocations{0};

const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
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
    "6k1/3b3r/1p1p4/p1n2p2/1PPNpP1q/P3Q1p1/1R1RB1P1/5K2 b - - 0 1",
    "r2r1n2/pp2bk2/2p1p2p/3q4/3PN1QP/2P3R1/P4PP1/5RK1 w - - 0 1",
    "8/8/8/8/8/6k1/6p1/6K1 w - - 0 1",
    "7k/7P/6K1/8/3B4/8/8/8 b - - 0 1",
};
constexpr int PositionCount = int(sizeof(Fens) / sizeof(Fens[0]));

struct Result {
    double perSecond;
    std::int64_t checksum;
    std::uint64_t allocations;
};

template <bool Cold>
Result run(std::vector<std::unique_ptr<Position>>& positions, Eval::ThreadData& td, int rounds) {
    std::int64_t checksum   = 0;
    std::uint64_t allocated = Allocations.load();
    auto start              = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (auto& pos : positions) {
            if constexpr (Cold) {
                td.materialTable[pos->material_key()]->key = ~pos->material_key();
                td.pawnTable[pos->pawn_key()]->key         = ~pos->pawn_key();
            }
            checksum += Eval::evaluate(*pos, td, std::uint64_t(r));
        }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {double(rounds) * positions.size() / seconds, checksum, Allocations.load() - allocated};
}

} // namespace

void* operator new(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement pair allocates with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

int main(int argc, char* argv[]) {
    init_board_tables();
    Eval::init_kpk_bitbase();
    Eval::init_endgames();

    int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (rounds < 1) rounds = 1;

    std::vector<std::unique_ptr<PositionState>> states;
    std::vector<std::unique_ptr<Position>> positions;
    for (const char* fen : Fens) {
        states.push_back(std::make_unique<PositionState>());
        positions.push_back(std::make_unique<Position>());
        positions.back()->set_from_fen(fen, false, states.back().get());
    }
    auto td = std::make_unique<Eval::ThreadData>();

    run<false>(positions, *td, 10);
    Result warm = run<false>(positions, *td, rounds);
    Result cold = run<true>(positions, *td, rounds / 4 + 1);

    std::printf("positions           : %d\n", PositionCount);
    std::printf("warm caches         : %.0f evaluations/s\n", warm.perSecond);
    std::printf("cold caches         : %.0f evaluations/s\n", cold.perSecond);
    std::printf("allocations in loop : %llu\n",
                (unsigned long long)(warm.allocations + cold.allocations));
    std::printf("checksum            : %lld\n", (long long)(warm.checksum + cold.checksum));
    return warm.allocations + cold.allocations == 0 ? 0 : 1;
}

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
#include "uci/bench.h"

using namespace Corvane;

namespace {

// Atomic because operator new can be called from any thread. It is initialised at compile time, so
// allocations made during static start-up find it ready.
std::atomic<std::uint64_t> Allocations{0};

struct Result {
    double perSecond;
    std::int64_t checksum;
    std::uint64_t allocations;
};

// Cold is a template parameter, so the warm loop carries no test for it.
template <bool Cold>
Result run(std::vector<std::unique_ptr<Position>>& positions, Eval::ThreadData& td, int rounds) {
    std::int64_t checksum   = 0;
    std::uint64_t allocated = Allocations.load();
    auto start              = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (auto& pos : positions) {
            if constexpr (Cold) {
                // The complement of a key can never equal the key, so the next probe misses and
                // the entry is worked out again. These two writes are part of the cold timing.
                td.materialTable[pos->material_key()]->key = ~pos->material_key();
                td.pawnTable[pos->pawn_key()]->key         = ~pos->pawn_key();
            }
            // Summing the results keeps the calls from being optimised away.
            checksum += Eval::evaluate(*pos, td, std::uint64_t(r));
        }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Converting rounds first makes the product a double, which avoids integer overflow.
    return {double(rounds) * positions.size() / seconds, checksum, Allocations.load() - allocated};
}

} // namespace

void* operator new(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like running out of memory, so at least one byte
    // is requested.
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
    // atoi gives 0 for text that is not a number, so such an argument means one round.
    if (rounds < 1) rounds = 1;

    std::vector<std::unique_ptr<PositionState>> states;
    std::vector<std::unique_ptr<Position>> positions;
    for (const std::string& fen : bench_fens()) {
        // Each position is given a pointer to its state. Holding both by unique_ptr keeps the
        // addresses fixed while the vectors grow, and states, declared first, is destroyed last.
        states.push_back(std::make_unique<PositionState>());
        positions.push_back(std::make_unique<Position>());
        positions.back()->set_from_fen(fen, false, states.back().get());
    }
    auto td = std::make_unique<Eval::ThreadData>();

    // Fills the caches before timing; its result is dropped.
    run<false>(positions, *td, 10);
    Result warm = run<false>(positions, *td, rounds);
    // The + 1 keeps at least one round: 20000 gives 5001, and 1 gives 1.
    Result cold = run<true>(positions, *td, rounds / 4 + 1);

    std::printf("positions           : %zu\n", positions.size());
    std::printf("warm caches         : %.0f evaluations/s\n", warm.perSecond);
    std::printf("cold caches         : %.0f evaluations/s\n", cold.perSecond);
    std::printf("allocations in loop : %llu\n",
                (unsigned long long)(warm.allocations + cold.allocations));
    // The sum grows with the rounds, so compare it only between runs with the same argument.
    std::printf("checksum            : %lld\n", (long long)(warm.checksum + cold.checksum));
    // The exit code is 1 if either timed run allocated, so a script can use this as a check.
    return warm.allocations + cold.allocations == 0 ? 0 : 1;
}

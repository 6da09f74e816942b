// Network evaluations per second, per implementation: along games with incremental
// updates, with a refresh every time, and the layers alone.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "board/movegen.h"
#include "board/network_switch.h"
#include "board/position.h"
#include "nnue/kernels.h"
#include "nnue/memory_buffer.h"
#include "nnue/network.h"
#include "nnue/network_fixture.h"
#include "nnue/network_score.h"

using namespace Corvane;
using namespace Corvane::Eval::NNUE;

namespace {

using Clock = std::chrono::steady_clock;

// Random games, kept as move lists so every implementation replays the same ones.
std::vector<std::vector<Move>> random_games(int count) {
    // The fixed seed gives the same stream of numbers on each run, so figures from separate runs
    // rest on the same games.
    std::mt19937_64 rng(1);
    std::vector<std::vector<Move>> games;
    for (int g = 0; g < count; ++g) {
        // The position keeps pointing at its states, and a deque can grow at its end without
        // moving the elements it already holds.
        std::deque<PositionState> states(1);
        Position pos;
        pos.set_from_fen(Position::StartFen, false, &states.back());
        std::vector<Move> moves;
        // The cap also bounds the state stack in games_per_second: 200 moves need 201 states,
        // which fit its 256.
        for (int ply = 0; ply < 200; ++ply) {
            MoveList<Legal> legal(pos);
            if (legal.size() == 0) break;
            Move m = legal.begin()[rng() % legal.size()].move;
            moves.push_back(m);
            states.emplace_back();
            pos.make_move(m, states.back());
        }
        games.push_back(moves);
    }
    return games;
}

// CachedRefresh refreshes as Refresh does, but from a thread's refresh cache.
enum class Mode { MovesOnly, Incremental, Refresh, CachedRefresh };

// The states live in one vector sized up front, as a search keeps them in a stack.
template <Implementation Impl>
double games_per_second(const std::vector<std::vector<Move>>& games, Mode mode, long& evaluations,
                        Value& checksum) {
    const auto start = Clock::now();
    evaluations      = 0;
    for (int round = 0; round < 20; ++round)
        for (const auto& moves : games) {
            // One entry for the initial position and one per move, so move i writes to entry i +
            // 1. Being static, the stack is allocated once per implementation and reused by each
            // game and mode.
            static std::vector<PositionState> states(256);
            static const auto cache = std::make_unique<RefreshCache>();
            Position pos;
            pos.set_from_fen(Position::StartFen, false, &states[0]);
            for (std::size_t i = 0; i < moves.size(); ++i) {
                pos.make_move(moves[i], states[i + 1]);
                // The moves are still counted below, so this mode yields a rate of moves alone, in
                // the same unit as the other modes.
                if (mode == Mode::MovesOnly) continue;
                // Marking both sides of the current state makes the evaluation rebuild them
                // instead of updating from the state before the move.
                if (mode == Mode::Refresh || mode == Mode::CachedRefresh)
                    pos.state()->accumulator.state[White] = pos.state()->accumulator.state[Black] =
                        AccumulatorState::RefreshRequired;
                checksum +=
                    network_score<Impl>(pos, mode == Mode::CachedRefresh ? cache.get() : nullptr);
            }
            evaluations += long(moves.size());
        }
    return double(evaluations) / std::chrono::duration<double>(Clock::now() - start).count();
}

// The layers on the inputs of real positions (the games' own), whose zeros follow the
// network's, instead of random bytes.
std::vector<std::array<std::uint8_t, InputDimensions>>
layer_inputs(const std::vector<std::vector<Move>>& games) {
    std::vector<std::array<std::uint8_t, InputDimensions>> inputs;
    // The scalar kernels prepare the inputs for all implementations, so each is timed on the same
    // bytes.
    const KernelSet k = kernel_set(Implementation::Scalar);
    for (const auto& moves : games) {
        std::vector<PositionState> states(moves.size() + 1);
        Position pos;
        pos.set_from_fen(Position::StartFen, false, &states[0]);
        for (std::size_t i = 0; i < moves.size(); ++i) {
            pos.make_move(moves[i], states[i + 1]);
            // Both sides are needed, as transform takes the accumulator of the side to move first
            // and the opponent's second. Doing this after each move leaves the previous state
            // computed for the next one.
            for (Color c : {White, Black})
                update_accumulator<Implementation::Scalar>(pos, c, nullptr);
            const Accumulator& acc = pos.state()->accumulator;
            const Color us         = pos.side_to_move();
            inputs.emplace_back();
            k.transform(acc.values[us], acc.values[opposite(us)], inputs.back().data());
        }
    }
    return inputs;
}

double layers_per_second(Implementation impl,
                         const std::vector<std::array<std::uint8_t, InputDimensions>>& inputs,
                         Value& checksum) {
    const KernelSet k = kernel_set(impl);
    // An array of bytes inside a vector has no promised alignment beyond one byte; this copy
    // starts on a 64-byte boundary.
    alignas(64) std::uint8_t input[InputDimensions];
    const long n   = 2000000;
    double seconds = 0;
    for (long i = 0; i < n; ++i) {
        // Copied outside the timing, as the engine has its input in cache.
        std::memcpy(input, inputs[std::size_t(i) % inputs.size()].data(), sizeof(input));
        const auto start = Clock::now();
        // Four passes per pair of clock readings spread the cost of reading the clock; the result
        // counts them all, 4 * 2000000 = 8000000 evaluations.
        for (int r = 0; r < 4; ++r) checksum += k.propagate(*layerStack, input);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return double(4 * n) / seconds;
}

// The run without evaluations has to come first, because its rate is what net_rate subtracts from
// the other three. Each run overwrites evaluations with the same number, 20 times the moves of all
// games.
template <Implementation Impl>
void report(const char* name, const std::vector<std::vector<Move>>& games,
            const std::vector<std::array<std::uint8_t, InputDimensions>>& inputs, Value& checksum) {
    long evaluations = 0;
    // Rates with the cost of making the moves taken out.
    const double moves = games_per_second<Impl>(games, Mode::MovesOnly, evaluations, checksum);
    // Rates cannot be subtracted, but times per move can. With 10000000 moves/s (0.1 us) and a
    // measured 1000000/s (1 us), 0.9 us remain, about 1111111/s. This needs a measured rate below
    // that of the moves alone.
    auto net_rate      = [&](double rate) { return 1.0 / (1.0 / rate - 1.0 / moves); };
    const double incremental =
        net_rate(games_per_second<Impl>(games, Mode::Incremental, evaluations, checksum));
    const double refreshed =
        net_rate(games_per_second<Impl>(games, Mode::Refresh, evaluations, checksum));
    const double cached =
        net_rate(games_per_second<Impl>(games, Mode::CachedRefresh, evaluations, checksum));
    // Needs no correction, since only the propagate calls are inside its timing.
    const double layers = layers_per_second(Impl, inputs, checksum);
    std::printf("%-7s incremental %10.0f/s   refresh %10.0f/s   cached refresh %10.0f/s   "
                "layers only %10.0f/s   (%ld evaluations per run, moves alone %.0f/s)\n",
                name, incremental, refreshed, cached, layers, evaluations, moves);
}

} // namespace

// With a file name, that network (e.g. the built-in one) instead of a small fixture.
int main(int argc, char** argv) {
    init_board_tables();
    networkEnabled = true;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        // A file that did not open is caught first, so load_network is not called on it.
        if (!in || !load_network(argv[1], in)) {
            std::fprintf(stderr, "cannot load the network %s\n", argv[1]);
            return 1;
        }
    } else {
        // The fixture is written out as a network file in memory and read back, so both branches
        // go through load_network. The bytes and the buffer stay in scope until it has returned.
        std::ostringstream file;
        write_network(make_fixture_network(7, FixtureKind::Small), file);
        const std::string bytes = file.str();
        MemoryBuffer buffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        std::istream in(&buffer);
        if (!load_network("fixture", in)) return 1;
    }

    // Made once and shared by all reports. The network must be loaded by now, because layer_inputs
    // computes accumulators with it.
    const auto games  = random_games(50);
    const auto inputs = layer_inputs(games);
    Value checksum    = 0;
    report<Implementation::Scalar>("scalar", games, inputs, checksum);
#ifdef CORVANE_USE_AVX2
    report<Implementation::Avx2>("avx2", games, inputs, checksum);
#endif
#ifdef CORVANE_USE_NEON
    report<Implementation::Neon>("neon", games, inputs, checksum);
#endif
    // Printing the sum makes every score count towards visible output, so the compiler cannot drop
    // the evaluations being timed.
    std::printf("checksum %d\n", checksum);
    return 0;
}

// Move ordering and table speed: moves handed out by the selector over a
// perft-style walk, and table probes plus stores per second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>

#include "board/movegen.h"
#include "board/position.h"
#include "search/move_selector.h"
#include "search/transposition.h"
#include "uci/options.h"

using namespace Corvane;

namespace {

struct OrderingTables {
    FromToHistory mainHistory;
    EarlyPlyHistory earlyPlyHistory;
    CaptureHistory captureHistory;
    FollowUpHistory followUps;
};

// Counts the legal moves at each ply down to depth, not just the leaves: depth 2 from the usual
// starting position gives 20 + 400 = 420. The move made at this ply uses the record at st and the
// recursion gets st + 1, so the caller must supply depth - 1 free records.
std::uint64_t walk(Position& pos, PositionState* st, int depth, OrderingTables& t,
                   const PieceSquareHistory* const* followUps) {
    const Move killers[2] = {NoMove, NoMove};
    MoveSelector ms(pos, NoMove, depth, &t.mainHistory, &t.earlyPlyHistory, &t.captureHistory,
                    followUps, NoMove, killers, 5);
    std::uint64_t count = 0;
    for (Move m; (m = ms.next_move()) != NoMove;) {
        // A move that fails this test is neither counted nor made, but the time the selector spent
        // on it is still measured.
        if (!pos.is_legal(m)) continue;
        ++count;
        // Moves at the last ply are counted without being made, so making and unmaking weigh only
        // on the upper plies.
        if (depth > 1) {
            pos.make_move(m, *st);
            count += walk(pos, st + 1, depth - 1, t, followUps);
            pos.unmake_move(m);
        }
    }
    return count;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    init_board_tables();
    init_options();

    auto tables = std::make_unique<OrderingTables>();
    std::mt19937_64 rng(1);
    // The remainder lies in 0..20000, so each cell gets a value in -10000..10000, which fits
    // int16_t. The fixed seed gives each run the same history.
    for (auto& row : tables->mainHistory.cells)
        for (auto& c : row) c.value = std::int16_t(int(rng() % 20001) - 10000);
    fill_cells(tables->earlyPlyHistory.cells, 0);
    fill_cells(tables->captureHistory.cells, 0);
    for (auto& row : tables->followUps.tables)
        for (PieceSquareHistory& h : row) fill_cells(h.cells, 0);
    // Entries 2 and 4 are null; the other four share one zeroed table.
    const PieceSquareHistory* followUps[6] = {&tables->followUps.tables[0][0],
                                              &tables->followUps.tables[0][0],
                                              nullptr,
                                              &tables->followUps.tables[0][0],
                                              nullptr,
                                              &tables->followUps.tables[0][0]};

    auto pos    = std::make_unique<Position>();
    // states[0] belongs to the root, and the walk of depth 4 below uses states[1] to states[3].
    auto states = std::make_unique<PositionState[]>(16);
    pos->set_from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false,
                      &states[0]);
    auto start            = std::chrono::steady_clock::now();
    const std::uint64_t n = walk(*pos, &states[1], 4, *tables, followUps);
    double s              = seconds_since(start);
    std::printf("selector walk: %llu moves in %.3f s, %.1f M moves/s\n", (unsigned long long)n, s,
                n / s / 1e6);

    transpositionTable.resize(64);
    constexpr int Probes = 20000000;
    start                = std::chrono::steady_clock::now();
    std::uint64_t found  = 0;
    for (int i = 0; i < Probes; ++i) {
        // The key is drawn inside the timed loop, so the printed rate includes the generator's
        // cost.
        const Key key = rng();
        bool hit;
        HashEntry* e = transpositionTable.probe(key, hit);
        found += hit;
        // The store follows each probe, hit or not. The masks cycle the two numbers through
        // 0..1023 and 0..31.
        e->save(key, Value(i & 1023), false, LowerBound, i & 31, NoMove, 0);
    }
    s = seconds_since(start);
    std::printf("table: %d probes and stores in %.3f s, %.1f M/s (%llu hits)\n", Probes, s,
                Probes / s / 1e6, (unsigned long long)found);
    transpositionTable.release();
    return 0;
}

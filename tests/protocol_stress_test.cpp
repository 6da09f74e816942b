// Commands at random moments while searches start and stop: the engine must
// neither hang nor crash, and must answer every "go" with exactly one "bestmove".
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "engine_process.h"

namespace {

// rfind with position 0 can match only at the start of a line, so "bestmove e2e4 ponder e7e5"
// counts and a line with the word further in does not.
long count_bestmoves(const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("bestmove", 0) == 0; });
}

} // namespace

TEST(ProtocolStress, RandomStopsPonderhitsThreadChangesAndQuit) {
    EngineProcess engine;
    ASSERT_TRUE(engine.running());
    engine.send("uci");
    ASSERT_FALSE(engine.read_until("uciok", 10000).empty());

    // The last position is stalemate: the king on h8 is not attacked, but g8, g7 and h7 are
    // covered. A "go" there must still be answered.
    const char* positions[] = {
        "position startpos",
        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5",
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
        "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    };
    // Drawn independently of the position, so e2e4 and d2d4 may both be illegal, as after 1. e4
    // e5.
    const char* gos[] = {
        "go infinite",
        "go depth 30",
        "go movetime 30",
        "go nodes 20000",
        "go wtime 2000 btime 2000 winc 20 binc 20",
        "go ponder wtime 3000 btime 3000",
        "go infinite searchmoves e2e4 d2d4",
        "go depth 2",
    };

    // The fixed seed repeats the sequence of draws, but the timing against the engine still varies
    // between runs.
    std::mt19937 rng(20261220);
    auto pick           = [&](int n) { return int(rng() % unsigned(n)); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    int searches        = 0;

    while (std::chrono::steady_clock::now() < deadline && searches < 300) {
        if (pick(25) == 0) {
            engine.send("setoption name Threads value " + std::to_string(1 + pick(3)));
            engine.send("isready");
            ASSERT_FALSE(engine.read_until("readyok", 20000).empty()) << "after Threads";
        }
        // The bounds 5 and 8 must match the lengths of the two arrays.
        engine.send(positions[pick(5)]);
        std::string go = gos[pick(8)];
        engine.send(go);
        ++searches;

        // A wait of 0 to 24 ms lets "stop" land before, during or after a short search such as "go
        // depth 2".
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(25)));
        std::vector<std::string> lines;
        if (pick(3) == 0) {
            engine.send("isready");
            lines = engine.read_until("readyok", 5000);
            ASSERT_FALSE(lines.empty()) << "no readyok during " << go;
        }
        if (go.find("ponder") != std::string::npos && pick(2) == 0) {
            engine.send("ponderhit");
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(25)));
        }
        engine.send("stop");

        // lines may already hold the bestmove when the search ended by itself.
        if (count_bestmoves(lines) == 0) {
            auto rest = engine.read_until("bestmove", 10000);
            ASSERT_FALSE(rest.empty()) << "no bestmove for " << go;
            lines.insert(lines.end(), rest.begin(), rest.end());
        }
        // The "readyok" works as a fence: a surplus "bestmove" sent before it lands in tail and
        // makes the count 2. It also drains this round's output, so the next round cannot mistake
        // it for its own.
        engine.send("isready");
        auto tail = engine.read_until("readyok", 10000);
        ASSERT_FALSE(tail.empty()) << "no readyok after " << go;
        lines.insert(lines.end(), tail.begin(), tail.end());
        ASSERT_EQ(count_bestmoves(lines), 1) << go;
    }
    // Keeps the test from passing when slow replies used up the time after a few rounds.
    EXPECT_GT(searches, 20);

    // Quit while a search runs: the engine ends cleanly.
    engine.send("position startpos");
    engine.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine.send("quit");
    EXPECT_EQ(engine.finish(10000), 0);
}

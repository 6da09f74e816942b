/*
 * Checks the tablebase win/draw/loss and distance probes against expected results read from
 * cases.tsv. The fixture reloads the registry and the cases before each of its tests, and
 * expect_results runs both probes on one FEN. The same expectations serve for colour-swapped and
 * mirrored positions and for four threads probing at once.
 */
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "syzygy_test_support.h"

using namespace Corvane;
using namespace Corvane::SyzygyTest;

namespace {

struct TableCase {
    std::string fen;
    Syzygy::WdlScore wdl;
    int dtz; // signed, as dtz_score gives it
};

// Reads lines of FEN, result and unsigned distance, separated by tabs. A line without the first
// two fields is skipped, and a file that cannot be opened gives an empty list, which SetUp turns
// into a failure.
std::vector<TableCase> read_cases() {
    std::vector<TableCase> cases;
    std::ifstream in(shared_tables() + "/cases.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string fen, result;
        int distance = 0;
        if (!std::getline(fields, fen, '\t') || !std::getline(fields, result, '\t')) continue;
        fields >> distance;
        Syzygy::WdlScore wdl = result == "Win"           ? Syzygy::Win
                               : result == "CursedWin"   ? Syzygy::CursedWin
                               : result == "Draw"        ? Syzygy::Draw
                               : result == "BlessedLoss" ? Syzygy::BlessedLoss
                                                         : Syzygy::Loss;
        // A losing result gets its sign here: Loss with 26 is stored as -26, while Win with 25
        // stays 25.
        cases.push_back({fen, wdl, wdl < 0 ? -distance : distance});
    }
    return cases;
}

// The same position with files a to h exchanged; only valid without castling rights.
std::string mirror_files(const std::string& fen) {
    // Only the piece field is reversed, rank by rank: "7Q" becomes "Q7". The other fields are
    // copied as they are, so the position must not carry an en passant square either.
    std::istringstream ranks(fen.substr(0, fen.find(' ')));
    std::string rank, mirrored;
    while (std::getline(ranks, rank, '/'))
        mirrored += (mirrored.empty() ? "" : "/") + std::string(rank.rbegin(), rank.rend());
    return mirrored + fen.substr(fen.find(' '));
}

class SyzygyProbe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_shared_tables()) GTEST_SKIP() << "no tablebase files in " << shared_tables();
        quiet_init(shared_tables());
        cases = read_cases();
        // An empty list would let the loops over it pass without checking anything.
        ASSERT_FALSE(cases.empty());
    }
    std::vector<TableCase> cases;
};

void expect_results(const std::string& fen, const TableCase& c) {
    Board board(fen);
    Syzygy::ProbeState state;
    EXPECT_EQ(Syzygy::wdl_score(board.pos, state), c.wdl) << fen;
    // Compared with ProbeFailed rather than ProbeOk, because a best move that zeroes the counter
    // is reported as a state of its own.
    EXPECT_NE(state, Syzygy::ProbeFailed) << fen;
    EXPECT_EQ(Syzygy::dtz_score(board.pos, state), c.dtz) << fen;
    EXPECT_NE(state, Syzygy::ProbeFailed) << fen;
}

TEST_F(SyzygyProbe, EveryCaseGivesItsExpectedWdlAndDtz) {
    for (const TableCase& c : cases) expect_results(c.fen, c);
}

TEST_F(SyzygyProbe, ColourSwappedAndMirroredPositionsGiveTheSameResults) {
    for (const TableCase& c : cases) {
        Board swapped(c.fen);
        // Results are seen from the side to move, so the expected values still hold after the
        // swap.
        swapped.pos.flip();
        expect_results(swapped.pos.to_fen(), c);
        expect_results(mirror_files(c.fen), c);
    }
}

TEST_F(SyzygyProbe, ThreadsMappingTablesAtOnceAgree) {
    // A fresh registry, so the threads race for every first mapping.
    quiet_init(shared_tables());
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed; the totals are read after the
    // joins.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                // Thread t starts at 113 * t and steps by 7, so the threads meet the tables in
                // different orders. A case count divisible by 7 would leave some cases unvisited.
                const TableCase& c = cases[(i * 7 + std::size_t(t) * 113) % cases.size()];
                Board board(c.fen);
                Syzygy::ProbeState state;
                mismatches[t] += Syzygy::wdl_score(board.pos, state) != c.wdl;
                mismatches[t] += Syzygy::dtz_score(board.pos, state) != c.dtz;
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

TEST_F(SyzygyProbe, ReportLinesForTheBoardPrintout) {
    struct Case {
        const char* fen;
        const char* report;
    } reports[] = {
        {"8/1R6/5k2/7K/8/8/8/8 w - - 0 1",
         "\nTablebases WDL:  Win (Success)\nTablebases DTZ:   25 (Success)"},
        {"8/8/3K4/8/8/8/4k3/2R5 b - - 0 1",
         "\nTablebases WDL: Loss (Success)\nTablebases DTZ:  -26 (Success)"},
        {"8/1k6/5n1B/7B/8/K7/8/8 w - - 0 1",
         "\nTablebases WDL: Cursed win (Success)\nTablebases DTZ:  109 (Success)"},
        {"8/8/3k4/8/8/3K4/8/2R1n3 w - - 0 1",
         "\nTablebases WDL:  Win (Best move zeroes DTZ)\nTablebases DTZ:    1 (Best move "
         "zeroes DTZ)"},
        {"8/8/3k4/8/8/4K3/PPP5/7Q w - - 0 1", ""},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", ""},
    };
    // The last two positions expect no report at all: one has six pieces, the other a castling
    // right.
    for (const Case& c : reports) {
        Board board(c.fen);
        EXPECT_EQ(Syzygy::probe_report(board.pos), c.report) << c.fen;
    }
}

TEST(SyzygyWithoutFiles, BareKingsAreADrawAndOtherMaterialFails) {
    quiet_init("");
    Board kings("8/8/3k4/8/8/4K3/8/8 w - - 0 1");
    Syzygy::ProbeState state;
    EXPECT_EQ(Syzygy::wdl_score(kings.pos, state), Syzygy::Draw);
    EXPECT_EQ(state, Syzygy::ProbeOk);
    EXPECT_EQ(Syzygy::dtz_score(kings.pos, state), 0);
    EXPECT_EQ(state, Syzygy::ProbeOk);

    Board rook("8/8/3k4/8/8/4K3/8/7R w - - 0 1");
    Syzygy::wdl_score(rook.pos, state);
    EXPECT_EQ(state, Syzygy::ProbeFailed);
}

} // namespace

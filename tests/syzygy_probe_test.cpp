#include <fstream>
#include <sstream>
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
        cases.push_back({fen, wdl, wdl < 0 ? -distance : distance});
    }
    return cases;
}

// The same position with files a to h exchanged; only valid without castling rights.
std::string mirror_files(const std::string& fen) {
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
        ASSERT_FALSE(cases.empty());
    }
    std::vector<TableCase> cases;
};

void expect_results(const std::string& fen, const TableCase& c) {
    Board board(fen);
    Syzygy::ProbeState state;
    EXPECT_EQ(Syzygy::wdl_score(board.pos, state), c.wdl) << fen;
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
        swapped.pos.flip();
        expect_results(swapped.pos.to_fen(), c);
        expect_results(mirror_files(c.fen), c);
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

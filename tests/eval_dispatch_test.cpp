#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "board/network_switch.h"
#include "eval/classical.h"
#include "eval/evaluate.h"
#include "eval_test_support.h"

using namespace Corvane;
using namespace Corvane::Eval;
using Corvane::EvalTest::TestPosition;

namespace {

Value FakeNetworkValue = 0;
Value fake_network(const Position&, NNUE::RefreshCache*) { return FakeNetworkValue; }

// Installs a stand-in network for one test and restores the classical set-up afterwards.
class EvaluateWithFakeNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        savedEnabled   = networkEnabled;
        networkEnabled = true;
        set_network_score_function(fake_network);
    }
    void TearDown() override {
        set_network_score_function(nullptr);
        networkEnabled = savedEnabled;
    }
    bool savedEnabled = true;
};

std::string with_counter(const std::string& placement, int fifty) {
    return placement + " " + std::to_string(fifty) + " 1";
}

} // namespace

TEST(Evaluate, FiftyMoveCounterDampsTowardsZero) {
    auto td = EvalTest::fresh_thread_data();
    struct Case {
        int fifty;
        Value value;
    } cases[] = {{0, 11335}, {50, 5667}, {99, 113}, {100, 0}, {150, 0}};
    for (const Case& c : cases) {
        TestPosition t(with_counter("4k3/8/8/8/8/8/8/R3K3 w - -", c.fifty));
        EXPECT_EQ(evaluate(t.pos, *td, 0), c.value) << c.fifty;
    }
    // Halving truncates toward zero for the side that is worse off as well.
    TestPosition t(with_counter("4k3/8/8/8/8/8/8/R3K3 b - -", 50));
    EXPECT_EQ(evaluate(t.pos, *td, 0), -5667);
}

TEST(Evaluate, WithoutNetworkUsesTheClassicalValue) {
    auto td = EvalTest::fresh_thread_data();
    TestPosition t("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3");
    EXPECT_FALSE(network_in_use());
    EXPECT_EQ(evaluate(t.pos, *td, 0), evaluate_classical(t.pos, *td));
}

TEST_F(EvaluateWithFakeNetwork, BalancedPositionsGoToTheNetwork) {
    auto td = EvalTest::fresh_thread_data();
    TestPosition t("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3");
    FakeNetworkValue = 1000;
    int pawns        = 16;
    int scale        = 580 + (t.pos.non_pawn_material() + 504 * pawns) / 32;
    EXPECT_EQ(evaluate(t.pos, *td, 1), 1000 * scale / 1024 + 28);
    // Results stay inside the range kept for tablebase and mate values.
    FakeNetworkValue = 30000;
    EXPECT_EQ(evaluate(t.pos, *td, 1), EvaluationLimit);
    FakeNetworkValue = -30000;
    EXPECT_EQ(evaluate(t.pos, *td, 1), -EvaluationLimit);
}

TEST_F(EvaluateWithFakeNetwork, HugeFiftyMoveCountersGiveZero) {
    auto td          = EvalTest::fresh_thread_data();
    FakeNetworkValue = 700;
    for (int fifty : {100, 101, 1000000000}) {
        TestPosition t(with_counter("rnbqkbnr/ppp1pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", fifty));
        EXPECT_EQ(evaluate(t.pos, *td, 1), 0) << fifty;
        EXPECT_EQ(evaluate(t.pos, *td, 16), 0) << fifty;
    }
}

TEST_F(EvaluateWithFakeNetwork, ClassicalForLargeImbalanceAndLowMaterial) {
    auto td          = EvalTest::fresh_thread_data();
    FakeNetworkValue = 12345;
    // A queen up: the piece-square imbalance alone sends it to the classical evaluation.
    TestPosition queenUp("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(evaluate(queenUp.pos, *td, 1), evaluate_classical(queenUp.pos, *td));
    // Bishop and rook pawn against king: always classical, never switched back.
    TestPosition kbpk("7k/8/8/8/7P/8/8/3BK3 w - - 0 1");
    EXPECT_EQ(evaluate(kbpk.pos, *td, 1), evaluate_classical(kbpk.pos, *td));
}

TEST_F(EvaluateWithFakeNetwork, NodeCounterCoinPicksClassicalForSmallImbalances) {
    auto td          = EvalTest::fresh_thread_data();
    FakeNetworkValue = 500;
    // One pawn up: the endgame half of the piece-square sum is above 31 but not large.
    TestPosition t("rnbqkbnr/ppp1pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Value classical = evaluate_classical(t.pos, *td);
    EXPECT_EQ(evaluate(t.pos, *td, 16), classical);
    EXPECT_EQ(evaluate(t.pos, *td, 4), classical);
    EXPECT_NE(evaluate(t.pos, *td, 1), classical);
    EXPECT_NE(evaluate(t.pos, *td, 8), classical);
}

TEST_F(EvaluateWithFakeNetwork, Chess960CorneredBishopCorrectsNetworkValues) {
    auto td          = EvalTest::fresh_thread_data();
    FakeNetworkValue = 0;
    // All four corner bishops sit behind their pawns: -150 twice for White, +150 twice for Black.
    TestPosition open("bnrqkrnb/pppppppp/8/8/8/8/PPPPPPPP/BNRQKRNB w - - 0 1", true);
    EXPECT_EQ(evaluate(open.pos, *td, 1), 28);
    // A piece on b3 walls the a1 bishop in for good: -200 instead of -150.
    TestPosition shut("bnrqkrnb/pppppppp/8/8/8/1N6/PPPPPPPP/B1RQKRNB w - - 0 1", true);
    EXPECT_EQ(evaluate(shut.pos, *td, 1), 28 - 50);
    // Outside Chess960 there is no correction.
    TestPosition standard("bnrqkrnb/pppppppp/8/8/8/1N6/PPPPPPPP/B1RQKRNB w - - 0 1");
    EXPECT_EQ(evaluate(standard.pos, *td, 1), 28);
}

TEST_F(EvaluateWithFakeNetwork, OutOfRangeNetworkScoresSaturateBeforeScaling) {
    auto td = EvalTest::fresh_thread_data();
    // A balanced position with much material, so the network decides and scales up.
    TestPosition t("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3");
    struct Case {
        Value network;
        Value expected;
    } cases[] = {
        {std::numeric_limits<Value>::max(), EvaluationLimit},
        {642902 * 16, EvaluationLimit},
        {std::numeric_limits<Value>::min(), -EvaluationLimit},
        {-EvaluationLimit - 1, -EvaluationLimit},
    };
    for (const Case& c : cases) {
        FakeNetworkValue = c.network;
        EXPECT_EQ(evaluate(t.pos, *td, 1), c.expected) << c.network;
        // The breakdown shows the saturated score, not the raw one.
        EXPECT_EQ(trace_evaluation(t.pos, *td, 1).find("NNUE evaluation:      6429"),
                  std::string::npos);
    }
    FakeNetworkValue = 0;
}

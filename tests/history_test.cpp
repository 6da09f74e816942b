/*
 * Checks the arithmetic of the history tables: the bonus for a depth, the damped update of one
 * cell and the shift of the early-ply rows.
 */
#include <gtest/gtest.h>

#include <memory>

#include "search/history.h"

using namespace Corvane;

namespace {

TEST(History, BonusGrowsWithDepthUntilItCollapses) {
    struct Case {
        int depth, bonus;
    } cases[] = {{1, 31}, {2, 280}, {14, 4204}, {15, 66}, {40, 66}};
    for (const Case& c : cases) EXPECT_EQ(history_bonus(c.depth), c.bonus) << c.depth;
}

TEST(History, GravityKeepsCellsWithinTheirDamping) {
    struct Case {
        int start, bonus, result;
    } cases[] = {
        {13365, 4204, 13365}, {0, 4204, 4204},     {-13365, -4204, -13365},
        {1000, -4204, -3518}, {-7000, 4204, -595}, {13365, -13365, -13365},
    };
    for (const Case& c : cases) {
        HistoryCell<13365> cell{std::int16_t(c.start)};
        // The division truncates: 1000 - 4204 - 1000 * 4204 / 13365 = 1000 - 4204 - 314 = -3518.
        // At 13365 the damping cancels a positive bonus whole, so the cell stays where it is.
        cell.update(c.bonus);
        EXPECT_EQ(int(cell), c.result) << c.start << " + " << c.bonus;
    }
    // Repeated bonuses approach the damping constant without passing it.
    HistoryCell<29952> cell{0};
    for (int i = 0; i < 500; ++i) cell.update(4204);
    EXPECT_LE(int(cell), 29952);
    EXPECT_GT(int(cell), 29000);
}

TEST(History, EarlyPlyRowsMoveDownTwoPliesPerSearch) {
    auto h = std::make_unique<EarlyPlyHistory>();
    for (int ply = 0; ply < EarlyPlies; ++ply)
        for (int i = 0; i < FromToCount; ++i)
            h->cells[ply][i].value = std::int16_t(ply * 10 + i % 7);
    h->shift_two_plies();
    // Each value tells its row and column, so 20 + i % 7 in row 0 can only have come from row 2.
    for (int i : {0, 1, 4095}) {
        EXPECT_EQ(int(h->cells[0][i]), 20 + i % 7) << i;
        EXPECT_EQ(int(h->cells[1][i]), 30 + i % 7) << i;
        EXPECT_EQ(int(h->cells[2][i]), 0) << i;
        EXPECT_EQ(int(h->cells[3][i]), 0) << i;
    }
}

} // namespace

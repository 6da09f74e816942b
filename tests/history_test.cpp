#include <gtest/gtest.h>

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
        cell.update(c.bonus);
        EXPECT_EQ(int(cell), c.result) << c.start << " + " << c.bonus;
    }
    // Repeated bonuses approach the damping constant without passing it.
    HistoryCell<29952> cell{0};
    for (int i = 0; i < 500; ++i) cell.update(4204);
    EXPECT_LE(int(cell), 29952);
    EXPECT_GT(int(cell), 29000);
}

} // namespace

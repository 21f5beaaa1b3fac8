// The game's random numbers are the same on every build: mt19937_64's bits are fixed by the
// standard, and the mapping to a range is our own (the standard library's distributions map
// them differently in libstdc++ and libc++). These answers are the ones every build gives.
#include "platform/Random.h"
#include <array>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

TEST(Random, OneSeedGivesTheSameNumbersOnEveryBuild) {
    eng::Random a(1);
    std::vector<int> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(a.range(0, 62)); // the player identifier's characters
    EXPECT_EQ(ids, (std::vector<int>{8, 8, 27, 1, 21, 56, 29, 4, 35, 39, 5, 34}));

    eng::Random b(3);
    std::vector<int> wide;
    for (int i = 0; i < 8; ++i)
        wide.push_back(b.range(-5, 1000000007));
    EXPECT_EQ(wide, (std::vector<int>{558765991, 590241273, 346368908, 559795638, 361302688,
                                      737244085, 422657216, 704724965}));

    eng::Random c(3);
    std::vector<int> full;
    for (int i = 0; i < 4; ++i)
        full.push_back(c.range(INT_MIN, INT_MAX));
    EXPECT_EQ(full, (std::vector<int>{252398002, -1306684725, 387583309, -659840512}));
}

TEST(Random, StaysInItsRangeAndTakesEveryValueAlike) {
    eng::Random r(7);
    std::array<int, 3> counts{};
    for (int i = 0; i < 30000; ++i) {
        int v = r.range(4, 7);
        ASSERT_GE(v, 4);
        ASSERT_LT(v, 7);
        ++counts[static_cast<std::size_t>(v - 4)];
    }
    for (int n : counts)
        EXPECT_NEAR(n, 10000, 400);
    EXPECT_EQ(r.range(5, 5), 5); // an empty range gives its start
    EXPECT_EQ(r.range(5, 2), 5);
    for (int i = 0; i < 1000; ++i) {
        int v = r.range(INT_MIN, INT_MIN + 2);
        ASSERT_TRUE(v == INT_MIN || v == INT_MIN + 1);
    }
}

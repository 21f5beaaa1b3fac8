// The stored progress: defaults at load, reading damaged texts, and the merge of a match.
#include "progress/DataMng.h"
#include "unit/TestWorld.h"
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using game::DataMng;

namespace {

std::string row(const std::vector<int>& ones) {
    std::string s;
    for (int i = 0; i < 64; ++i) {
        s += std::find(ones.begin(), ones.end(), i) != ones.end() ? "1" : "0";
        if (i < 63) s += ",";
    }
    return s;
}

std::vector<int> marks(const std::vector<int>& ones) {
    std::vector<int> m(64, 0);
    for (int i : ones)
        m[static_cast<std::size_t>(i)] = 1;
    return m;
}

} // namespace

TEST(DataMngLoad, FirstRunWritesDefaultsAndSecondRunChangesNothing) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    DataMng::Load(store, tw.platform.log);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(store.getInt("recOpenCnt" + std::to_string(n), -1), 0);
        EXPECT_EQ(store.getString("recOpenPoint" + std::to_string(n)), row({}));
        EXPECT_EQ(store.getString("recOpenPoint" + std::to_string(n)).size(), 127u);
    }
    for (const char* k : {"setStageLv", "setSaveMode", "setPutMode", "setOpenMode"})
        EXPECT_EQ(store.getInt(k), 1) << k;
    EXPECT_FALSE(store.hasKey("setBgmFlag")); // the app services write that one
    auto dump = store.dump();
    EXPECT_EQ(dump["ints"].size() + dump["texts"].size(), 36u);

    store.setString("recOpenPoint4", row({0, 5, 63}));
    store.setInt("recOpenCnt4", 3);
    store.setInt("setPutMode", 0);
    ASSERT_TRUE(store.flush());
    auto before = store.dump();
    DataMng::Load(store, tw.platform.log);
    EXPECT_EQ(store.dump(), before);
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(DataMng::openPoint[4][0], 1);
    EXPECT_EQ(DataMng::openPoint[4][5], 1);
    EXPECT_EQ(DataMng::openPoint[4][63], 1);
    EXPECT_EQ(DataMng::openPoint[4][1], 0);
    EXPECT_TRUE(tw.platform.log.lines().empty());
}

TEST(DataMngLoad, DamagedProgressIsReadAsFarAsItGoesAndLeftAlone) {
    struct Case {
        std::string text;
        std::vector<int> opened; // cells read as 1
    };
    const Case cases[] = {
        {"1,1,0", {0, 1}},                     // too short
        {row({2}) + ",1", {2}},                // too long: the 65th piece is ignored
        {"1,x,1" + row({}).substr(5), {0, 2}}, // a piece that is no number counts as closed
        {"", {}},                              // empty
        {"1, 1" + row({}).substr(3), {0}},     // blanks are not digits
        {"2,1" + row({}).substr(3), {1}},      // a number that is no flag counts as closed
        {"1,-1" + row({}).substr(3), {0}},     // so does a negative one
    };
    for (const auto& c : cases) {
        testing_world::TestWorld tw;
        auto& store = *tw.platform.store;
        store.setString("recOpenPoint7", c.text);
        DataMng::Load(store, tw.platform.log);
        EXPECT_EQ(store.getString("recOpenPoint7"), c.text); // never rewritten by the load
        for (int i = 0; i < 64; ++i) {
            bool open = std::find(c.opened.begin(), c.opened.end(), i) != c.opened.end();
            EXPECT_EQ(DataMng::openPoint[7][static_cast<std::size_t>(i)], open ? 1 : 0)
                << c.text << " cell " << i;
        }
        ASSERT_EQ(tw.platform.log.lines().size(), 1u) << c.text;
        EXPECT_NE(tw.platform.log.lines()[0].find("recOpenPoint7"), std::string::npos);
    }
}

TEST(DataMngLoad, CountOutsideZeroToSixtyFourIsReportedAndKept) {
    for (int count : {-1, 0, 64, 65}) {
        testing_world::TestWorld tw;
        auto& store = *tw.platform.store;
        store.setInt("recOpenCnt12", count);
        DataMng::Load(store, tw.platform.log);
        EXPECT_EQ(store.getInt("recOpenCnt12"), count);
        bool bad = count < 0 || count > 64;
        ASSERT_EQ(tw.platform.log.lines().size(), bad ? 1u : 0u) << count;
        if (bad) {
            EXPECT_NE(tw.platform.log.lines()[0].find("recOpenCnt12"), std::string::npos);
        }
    }
}

TEST(DataMngMerge, ADamagedRowIsRewrittenWholeOnlyByAMerge) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    store.setString("recOpenPoint5", "1,x,2");
    store.setInt("recOpenCnt5", 1);
    DataMng::Load(store, tw.platform.log);
    DataMng::ProgressMerge(store, tw.platform.log, 5, 10, 50, marks({2})); // a loss: nothing
    EXPECT_EQ(store.getString("recOpenPoint5"), "1,x,2");
    DataMng::ProgressMerge(store, tw.platform.log, 5, 50, 10, marks({2}));
    EXPECT_EQ(store.getString("recOpenPoint5"), row({0, 2}));
    EXPECT_EQ(store.getInt("recOpenCnt5"), 2);
}

TEST(DataMngLoad, LevelOutsideTheRangeIsReportedAndPlaysAsOne) {
    for (int lv : {-1, 0, 1, 2, 3}) {
        testing_world::TestWorld tw;
        auto& store = *tw.platform.store;
        store.setInt("setStageLv", lv);
        DataMng::Load(store, tw.platform.log);
        bool bad = lv < 0 || lv > 2;
        EXPECT_EQ(DataMng::StageLevel(store), bad ? 1 : lv);
        EXPECT_EQ(store.getInt("setStageLv"), lv);
        EXPECT_EQ(tw.platform.log.lines().size(), bad ? 1u : 0u) << lv;
        if (bad) {
            EXPECT_NE(tw.platform.log.lines()[0].find("setStageLv"), std::string::npos);
        }
    }
}

TEST(DataMngMerge, WinAddsNewCellsAndLogs) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    DataMng::Load(store, tw.platform.log);
    DataMng::ProgressMerge(store, tw.platform.log, 3, 40, 24, marks({0, 1, 63}));
    std::string text = store.getString("recOpenPoint3");
    EXPECT_EQ(text.substr(0, 6), "1,1,0,");
    EXPECT_EQ(text.substr(text.size() - 3), "0,1");
    EXPECT_EQ(text.size(), 127u);
    EXPECT_EQ(store.getInt("recOpenCnt3"), 3);
    EXPECT_EQ(DataMng::openPoint[3][1], 1);
    ASSERT_EQ(tw.platform.log.lines().size(), 1u);
    EXPECT_EQ(tw.platform.log.lines()[0], "no: 3 cnt: 3  " + text);

    // Again with cells already open and one new: the count carries forward.
    DataMng::ProgressMerge(store, tw.platform.log, 3, 33, 31, marks({0, 1, 2}));
    EXPECT_EQ(store.getInt("recOpenCnt3"), 4);
    // Nothing new: same count and text, and the line is still written.
    DataMng::ProgressMerge(store, tw.platform.log, 3, 64, 0, marks({0, 1}));
    EXPECT_EQ(store.getInt("recOpenCnt3"), 4);
    EXPECT_EQ(store.getString("recOpenPoint3"), row({0, 1, 2, 63}));
    EXPECT_EQ(tw.platform.log.lines().size(), 3u);
}

TEST(DataMngMerge, SaveModeDecidesForLossesAndDraws) {
    struct Case {
        int saveMode, p, q;
        bool merged;
    };
    const Case cases[] = {
        {1, 20, 44, false}, {1, 32, 32, false}, {1, 33, 31, true},
        {0, 20, 44, true},  {0, 32, 32, true},  {0, 40, 24, true},
    };
    for (const auto& c : cases) {
        testing_world::TestWorld tw;
        auto& store = *tw.platform.store;
        DataMng::Load(store, tw.platform.log);
        store.setInt("setSaveMode", c.saveMode);
        ASSERT_TRUE(store.flush());
        auto before = store.dump();
        DataMng::ProgressMerge(store, tw.platform.log, 9, c.p, c.q, marks({5, 6}));
        if (c.merged) {
            EXPECT_EQ(store.getInt("recOpenCnt9"), 2);
            EXPECT_EQ(tw.platform.log.lines().size(), 1u);
        } else {
            EXPECT_EQ(store.dump(), before);
            EXPECT_FALSE(store.dirty());
            EXPECT_TRUE(tw.platform.log.lines().empty());
            EXPECT_EQ(DataMng::openPoint[9][5], 0);
        }
    }
}

TEST(DataMngMerge, CompleteStageStaysAtSixtyFour) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    ASSERT_TRUE(DataMng::devOpen(store, 0, 64));
    DataMng::Load(store, tw.platform.log);
    DataMng::ProgressMerge(store, tw.platform.log, 0, 50, 14, marks({1, 2, 3}));
    EXPECT_EQ(store.getInt("recOpenCnt0"), 64);
}

TEST(DataMngDevOpen, OpensTheFirstCellsOrRefusesBadValues) {
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    ASSERT_TRUE(DataMng::devOpen(store, 2, 10));
    EXPECT_EQ(store.getString("recOpenPoint2"), row({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(store.getInt("recOpenCnt2"), 10);
    for (auto [s, c] : std::vector<std::pair<int, int>>{{-1, 3}, {16, 3}, {0, -1}, {0, 65}})
        EXPECT_FALSE(DataMng::devOpen(store, s, c)) << s << ":" << c;
    EXPECT_FALSE(store.hasKey("recOpenCnt0"));
    DataMng::Load(store, tw.platform.log);
    EXPECT_EQ(DataMng::openPoint[2][9], 1);
    EXPECT_EQ(DataMng::openPoint[2][10], 0);
}

// The count comes from the store file; a damaged one at the top of the int range must not
// overflow when a won match opens more cells.
TEST(DataMngMerge, ADamagedHugeCountDoesNotOverflow) {
    constexpr int kMax = std::numeric_limits<int>::max();
    testing_world::TestWorld tw;
    auto& store = *tw.platform.store;
    DataMng::Load(store, tw.platform.log);
    store.setInt("recOpenCnt2", kMax);
    DataMng::ProgressMerge(store, tw.platform.log, 2, 40, 24, marks({0, 1}));
    EXPECT_EQ(store.getInt("recOpenCnt2"), kMax);
    EXPECT_EQ(store.getString("recOpenPoint2"), row({0, 1}));
}

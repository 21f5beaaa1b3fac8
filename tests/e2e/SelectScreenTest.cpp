// Stage select: covers, count digits, completion buttons and pages, from stored progress.
#include "e2e/GameProcess.h"
#include <gtest/gtest.h>

using e2e::GameProcess;
using nlohmann::json;

namespace {

// Scans the scene dump in order and returns the first object with exactly this path. With no match
// the result is a JSON null, and reading a key from that temporary gives null again instead of
// throwing.
json byPath(const json& objects, const std::string& path) {
    for (const auto& o : objects)
        if (o["path"] == path) return o;
    return nullptr;
}

// Integer division puts eight stages on a page: stage 5 is under Page0, stage 12 under Page1.
std::string tile(int stage) {
    return "SelectScene/Page" + std::to_string(stage / 8) + "/Stage" + std::to_string(stage);
}

} // namespace

TEST(SelectScreen, CoversDigitsAndCompletionFollowTheProgress) {
    // Each pair is stage:open cells and matches a row of the table below; stage 0 is left out, so
    // it stands for a stage with no progress.
    GameProcess g({"--stage-select", "--dev-open", "1:9", "--dev-open", "2:10", "--dev-open",
                   "3:63", "--dev-open", "5:64"});
    g.advance(0.1);
    json objects = g.scene();
    struct Case {
        int stage, count;
        const char* units;
        const char* tens; // nullptr: blank
        bool shifted;
    };
    // The units sprite is count % 10 and the tens sprite count / 10, blank below 10: 9 gives only
    // sml_9, 10 gives sml_0 with sml_1.
    const Case cases[] = {
        {0, 0, "sml_0", nullptr, false},
        {1, 9, "sml_9", nullptr, false},
        {2, 10, "sml_0", "sml_1", true},
        {3, 63, "sml_3", "sml_6", true}, // one cell short: no completion yet
        {5, 64, "sml_4", "sml_6", true},
    };
    // Stage 0 shows a single digit, so its x is the unshifted position the other tiles are
    // measured against.
    const float laidOutX = byPath(objects, tile(0) + "/DigsObj")["x"];
    for (const auto& c : cases) {
        std::string t = tile(c.stage);
        for (int i = 0; i < 64; ++i) {
            json cover = byPath(objects, t + "/Covers/Cover" + std::to_string(i));
            ASSERT_FALSE(cover.is_null());
            // Covers come off from index 0 upwards: with a count of 9, covers 0 to 8 are off and 9
            // to 63 still drawn.
            EXPECT_EQ(cover["renderer"], i >= c.count) << t << " cover " << i;
        }
        EXPECT_EQ(byPath(objects, t + "/DigsObj/Dig0")["sprite"], c.units) << t;
        json tens = byPath(objects, t + "/DigsObj/Dig1")["sprite"];
        if (c.tens) {
            EXPECT_EQ(tens, c.tens) << t;
        } else {
            EXPECT_TRUE(tens.is_null()) << t;
        }
        EXPECT_NEAR(byPath(objects, t + "/DigsObj")["x"].get<float>(),
                    laidOutX + (c.shifted ? 0.04f : 0.0f), 1e-4)
            << t;
        json comp = byPath(objects, t + "/CompBtn" + std::to_string(c.stage));
        // Collider and renderer are opposites here: at 63 the button is drawn but takes no touch,
        // at 64 it takes touches and is no longer drawn.
        EXPECT_EQ(comp["collider"], c.count == 64) << t;
        EXPECT_EQ(comp["renderer"], c.count != 64) << t;
        // The bright badge shows exactly when the button can be pressed; each tile carries
        // the number the player knows the stage by.
        EXPECT_EQ(byPath(objects, t + "/CompImg" + std::to_string(c.stage))["renderer"],
                  c.count == 64)
            << t;
        EXPECT_EQ(byPath(objects, t + "/StageNo")["sprite"], "tile_no_" + std::to_string(c.stage))
            << t;
    }
    // A touch on a locked completion button falls to the tile beneath and starts a match.
    EXPECT_EQ(g.tap("CompBtn2")["hit"], "Stage2");
    g.advance(0.05);
    EXPECT_EQ(g.state()["GmMng.stgNo"], 2);
    EXPECT_EQ(g.object("BackImage")["sprite"], "2");
    // Leaves the match through its confirmation, since the next tap needs the stage select again.
    g.tap("MenuBtn");
    g.tap("Yes");
    g.advance(0.05);
    // The completion button of a complete stage opens that stage's view.
    EXPECT_EQ(g.tap("CompBtn5")["hit"], "CompBtn5");
    g.advance(0.05);
    EXPECT_EQ(g.state()["CompMng.No"], 5);
    EXPECT_FALSE(g.object("CompScene").is_null());
    // Still 2 from the match above; a touch that fell through to the tile would have made it 5.
    EXPECT_EQ(g.state()["GmMng.stgNo"], 2); // no match started
}

TEST(SelectScreen, PagesSwitchTilesBackgroundAndButtons) {
    GameProcess g({"--stage-select", "--dev-open", "12:64"});
    g.advance(0.1);
    auto page = [&](int n) { return g.object("Page" + std::to_string(n))["activeSelf"]; };
    EXPECT_EQ(page(0), true);
    EXPECT_EQ(page(1), false);
    // Missing and inactive both count as no way back from the first page.
    EXPECT_TRUE(g.object("PrevBtn").is_null() || g.object("PrevBtn")["active"] == false);
    EXPECT_EQ(g.object("SelectScene")["sprite"], "select_bg_0");
    EXPECT_EQ(g.tap("NextBtn")["hit"], "NextBtn");
    g.advance(0.05);
    EXPECT_EQ(page(0), false);
    EXPECT_EQ(page(1), true);
    EXPECT_EQ(g.state()["SlctMng.pageNo"], 1);
    EXPECT_EQ(g.object("SelectScene")["sprite"], "select_bg_1");
    EXPECT_EQ(g.object("PrevBtn")["active"], true);
    // Page 1 holds stages 8 to 15, the last ones, so there is nothing further to turn to.
    EXPECT_EQ(g.object("NextBtn")["active"], false);
    // Tiles of the new page refresh when shown.
    EXPECT_EQ(g.objectPath(tile(12) + "/DigsObj/Dig1")["sprite"], "sml_6");
    EXPECT_EQ(g.object("CompBtn12")["collider"], true);
    EXPECT_EQ(g.tap("Stage15")["hit"], "Stage15");
    g.advance(0.05);
    EXPECT_EQ(g.state()["GmMng.stgNo"], 15);
    g.tap("MenuBtn");
    g.tap("Yes");
    g.advance(0.05);
    // PrevBtn can only be hit if the select screen came back on page 1 after the match, as page 0
    // does not offer it.
    EXPECT_EQ(g.tap("PrevBtn")["hit"], "PrevBtn");
    g.advance(0.05);
    EXPECT_EQ(page(0), true);
    EXPECT_EQ(g.state()["SlctMng.pageNo"], 0);
    EXPECT_EQ(g.tap("BackBtn")["hit"], "BackBtn");
    g.advance(0.05);
    EXPECT_TRUE(g.object("SelectScene").is_null());
}

// The completion picture view: the dead first second, the share and its guard, closing.
#include "e2e/GameProcess.h"
#include <filesystem>
#include <gtest/gtest.h>

using e2e::GameProcess;
using nlohmann::json;

namespace {

// Stage 16 complete, its view opened from the second page of stage select.
std::unique_ptr<GameProcess> atLastStageView(const char* platform) {
    // Stages count from 0 here, so 15 is stage 16, as the share text below confirms, and its
    // button is CompBtn15.
    auto g = std::make_unique<GameProcess>(
        std::vector<std::string>{"--stage-select", "--dev-open", "15:64", "--platform", platform});
    g->advance(0.1);
    // The stage's button is on the second page, so the page has to be turned before the tap.
    g->send({{"cmd", "tap"}, {"path", "SelectScene/NextBtn"}});
    g->advance(0.05);
    EXPECT_EQ(g->tap("CompBtn15")["hit"], "CompBtn15");
    g->advance(0.02);
    return g;
}

} // namespace

// The times add up from the opening of the view: 0.02 + 0.5 = 0.52 seconds is still inside the
// dead second, and a further 0.6 makes 1.12, which is past it.
TEST(CompView, FadesInDeadForASecondThenSharesOnceWithoutItsButton) {
    auto g = atLastStageView("android");
    EXPECT_EQ(g->object("CompScene")["sprite"], "15");
    EXPECT_LT(g->object("CompScene")["color"][3].get<double>(), 0.1);
    // The tap does land on the button, yet nothing may come of it: the list of shares is checked
    // to be empty below.
    EXPECT_EQ(g->tap("ShareBtn")["hit"], "ShareBtn");
    EXPECT_EQ(g->tap("CompScene")["hit"], "CompScene");
    g->advance(0.5);
    EXPECT_FALSE(g->object("CompScene").is_null()) << "no close during the fade-in";
    EXPECT_TRUE(g->callsOf("share").empty());
    EXPECT_EQ(g->state()["CompMng.click"], false);

    g->advance(0.6);
    EXPECT_EQ(g->state()["CompMng.click"], true);
    EXPECT_EQ(g->object("CompScene")["color"][3], 1.0);

    g->tap("ShareBtn");
    g->advance(0.02);
    EXPECT_EQ(g->object("ShareBtn")["renderer"], false);
    g->tap("ShareBtn");  // within the half second: ignored
    g->tap("CompScene"); // and no close while sharing
    // Makes 0.02 + 0.6 = 0.62 seconds since the first share tap, so the half second is over and
    // the button is drawn again.
    g->advance(0.6);
    auto shares = g->callsOf("share");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]["text"],
              "ミニブランブルのリバーシ【ステージ16】コンプリート！ #もりのブランブル #Bramble "
              "#BrambleMiniDuel");
    EXPECT_EQ(shares[0]["image"], g->dataDir() + "/screenshotC.png");
    auto shots = g->callsOf("screenshot");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0]["path"], g->dataDir() + "/screenshotC.png");
    EXPECT_EQ(g->object("ShareBtn")["renderer"], true);

    // Closing leaves stage select on its page.
    EXPECT_EQ(g->tap("CompScene")["hit"], "CompScene");
    g->advance(0.05);
    EXPECT_TRUE(g->object("CompScene").is_null());
    // Pages count from 0, so 1 is the second page.
    EXPECT_EQ(g->state()["SlctMng.pageNo"], 1);
}

TEST(CompView, ScreenshotPlaceByPlatform) {
    for (const char* platform : {"ios", "other"}) {
        auto g = atLastStageView(platform);
        // Takes the view past its dead first second; a share tap before that would have no effect.
        g->advance(1.1);
        g->tap("ShareBtn");
        g->advance(0.6);
        auto shares = g->callsOf("share");
        ASSERT_EQ(shares.size(), 1u) << platform;
        auto shots = g->callsOf("screenshot");
        if (std::string(platform) == "ios") {
            std::string cache =
                std::filesystem::path(g->dataDir()).parent_path().string() + "/Library/Caches";
            EXPECT_EQ(shares[0]["image"], cache + "/screenshotC.png");
            ASSERT_EQ(shots.size(), 1u);
            EXPECT_EQ(shots[0]["path"], cache + "/screenshotC.png");
        } else {
            // On "other" the share goes out with an empty picture path, and no screenshot is
            // taken.
            EXPECT_EQ(shares[0]["image"], "");
            EXPECT_TRUE(shots.empty());
        }
    }
}

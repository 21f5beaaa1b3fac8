// The title screen and the app services inside a real world: the first scene is built as
// the game builds it, and the maker's checks are skipped so the hand-over comes at once.
#include "app/CmnMng.h"
#include "app/GameIdentity.h"
#include "common/Velmo.h"
#include "common/VoWebViewMng.h"
#include "desktop/AppRunner.h"
#include "engine/BoxCollider2D.h"
#include "engine/Clock.h"
#include "engine/PercentEncoding.h"
#include "engine/Platform.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include "layout/Layouts.h"
#include "progress/DataMng.h"
#include "screens/LoadMng.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using game::CmnMng;
using game::LoadMng;

namespace {

int byteOf(float channel) {
    return static_cast<int>(std::lround(channel * 255.0f));
}

class TitleWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/reversi-title-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        options_.headless = true;
        options_.dataDir = dir_;
        options_.appVersion = "2.1";
        ASSERT_FALSE(eng::buildPlatform(platform_, options_, game::identity()).has_value());
        preparePlatform();
        layout::resetGameStatics();
        world_ = std::make_unique<eng::World>(platform_);
        platform_.clock = std::make_unique<eng::SimulatedClock>(1767225600, 0, &world_->timeRef());
        game::Velmo::devSkipChecks = true; // no network: the hand-over follows the first frame
        layout::buildFirstScene(*world_, options_);
    }
    // Runs after the platform is built and before the first scene is.
    virtual void preparePlatform() {}
    void TearDown() override {
        world_.reset();
        std::filesystem::remove_all(dir_);
    }
    void advance(double seconds) {
        for (double t = 0; t + 1e-9 < seconds; t += 1.0 / 60)
            world_->step(1.0 / 60);
    }
    eng::GameObject* find(const std::string& name) { return world_->find(name); }
    std::optional<std::string> tap(const std::string& name) {
        auto* obj = find(name);
        if (!obj || !obj->activeInHierarchy()) return std::nullopt;
        auto point = world_->view().touchPoint(*obj);
        return point ? world_->tap(*point) : std::nullopt;
    }
    float titleAlpha() { return find("TitleScene")->get<eng::UIImage>()->color.a; }

    std::string dir_;
    eng::Options options_;
    eng::Platform platform_;
    std::unique_ptr<eng::World> world_;
};

} // namespace

TEST(TitleFade, AlphaIsTruncatedAndColourRoundedHalvesToEven) {
    struct Case {
        float trans;
        int alpha;
    } cases[] = {
        {127.9f, 127},       {0.0f, 0},    {255.0f, 255},        {0.99f, 0}, {254.999f, 254},
        {256.0f, 0},         {-1.5f, 255}, {2147483520.0f, 128}, // the largest float below 2^31
        {-2147483648.0f, 0}, {3e9f, 0},    {std::nanf(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(byteOf(LoadMng::FadeColor(eng::Color::white(), c.trans).a), c.alpha) << c.trans;

    eng::Color odd{0.5f, 2.5f / 255.0f, 1.7f, 1};
    ASSERT_EQ(odd.g * 255.0f, 2.5f); // the half case really is a half
    eng::Color out = LoadMng::FadeColor(odd, 200);
    EXPECT_EQ(byteOf(out.r), 128); // 127.5 -> even neighbour 128
    EXPECT_EQ(byteOf(out.g), 2);   // 2.5 -> even neighbour 2
    EXPECT_EQ(byteOf(out.b), 255); // clamped
}

TEST(TitleMail, SubjectAndBodyPercentEncoded) {
    EXPECT_EQ(LoadMng::MailSubject("2.1"), "ブランブルみにデュエル_Android_2.1");
    EXPECT_EQ(eng::percentEncode("aZ09-._~ /+&\n"), "aZ09-._~%20%2F%2B%26%0A");
    std::string url = LoadMng::MailUrl("help@maker.test", "2.1");
    EXPECT_EQ(url,
              "mailto:help@maker.test?subject="
              "%E3%83%96%E3%83%A9%E3%83%B3%E3%83%96%E3%83%AB%E3%81%BF%E3%81%AB%E3%83%87%E3%83%A5"
              "%E3%82%A8%E3%83%AB_Android_2.1&body="
              "%E8%A1%A8%E7%A4%BA%E3%81%AB%E4%B8%8D%E5%85%B7%E5%90%88%E7%AD%89%E3%81%8C%E3%81%82"
              "%E3%82%8B%E5%A0%B4%E5%90%88%E3%81%AF%E3%80%81%E3%82%B9%E3%82%AF%E3%83%AA%E3%83%BC"
              "%E3%83%B3%E3%82%B7%E3%83%A7%E3%83%83%E3%83%88%E3%81%AE%E6%8F%90%E4%BE%9B%E3%82%92"
              "%E3%81%8A%E9%A1%98%E3%81%84%E3%81%84%E3%81%9F%E3%81%97%E3%81%BE%E3%81%99%E3%80%82"
              "%0A%0A");
}

TEST(ReviewCadence, SixExitsAskOnTheSecondThirdFifthAndSixth) {
    int count = 0;
    std::vector<int> counts;
    std::vector<bool> asks;
    for (int exit = 0; exit < 6; ++exit) {
        asks.push_back(CmnMng::CadenceStep(count, 2));
        counts.push_back(count);
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(asks, (std::vector<bool>{false, true, true, false, true, true}));
    // Before the hand-over the limit is 0: every other exit asks.
    count = 0;
    EXPECT_FALSE(CmnMng::CadenceStep(count, 0));
    EXPECT_TRUE(CmnMng::CadenceStep(count, 0));
    EXPECT_EQ(count, 0);
}

TEST_F(TitleWorld, LoadingThenReadyAfterTheHandOver) {
    EXPECT_TRUE(find("LoadingText")->activeSelf());
    EXPECT_FALSE(find("StartButton")->activeSelf());
    EXPECT_EQ(find("VersionText")->get<eng::UIText>()->text, "Ver 2.1");
    EXPECT_TRUE(find("VersionText")->get<eng::UIText>()->enabled());
    EXPECT_EQ(CmnMng::InstWaitCnt, 0);
    advance(0.1);
    EXPECT_EQ(CmnMng::InstWaitCnt, 2);
    EXPECT_FALSE(find("LoadingText")->activeSelf());
    EXPECT_TRUE(find("StartButton")->activeSelf());
    EXPECT_TRUE(find("PrivacyButton")->activeSelf());
}

TEST_F(TitleWorld, StartWorksOnceAndTheBlockerHoldsUntilTheFadeEnds) {
    advance(0.1);
    EXPECT_EQ(tap("StartButton"), "StartButton");
    const double pressed = world_->time();
    // The alpha the fade should show now: 0.5 s at 255, then down to 0 in 2 s.
    auto fadeAlpha = [&] {
        double faded = std::clamp((world_->time() - pressed - 0.5) / 2.0, 0.0, 1.0);
        return 255.0 * (1.0 - faded);
    };
    EXPECT_FALSE(find("StartButton")->activeSelf());
    EXPECT_FALSE(find("PrivacyButton")->activeSelf());
    EXPECT_FALSE(find("ContactButton")->activeSelf());
    EXPECT_FALSE(find("VersionText")->get<eng::UIText>()->enabled());
    EXPECT_TRUE(find("VersionText")->activeSelf());
    EXPECT_EQ(tap("StartButton"), std::nullopt) << "the start button is gone";
    advance(0.02);
    ASSERT_NE(find("StartScene"), nullptr);

    // The delay keeps the colour; then the alpha falls in steps of 1/255.
    advance(0.4);
    EXPECT_EQ(byteOf(titleAlpha()), 255);
    EXPECT_EQ(tap("StartBtn"), "CmnMng");
    advance(1.1);
    int mid = byteOf(titleAlpha());
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 255);
    EXPECT_NEAR(mid, fadeAlpha(), 2.0);
    EXPECT_EQ(tap("SettingBtn"), "CmnMng");
    advance(0.02);
    EXPECT_EQ(find("SettingScene"), nullptr);

    // The title goes when the fade ends, 2.5 s after the touch.
    advance(pressed + 2.45 - world_->time());
    EXPECT_TRUE(find("TitleScene")->activeSelf());
    EXPECT_NEAR(byteOf(titleAlpha()), fadeAlpha(), 2.0);
    advance(0.1);
    EXPECT_FALSE(find("TitleScene")->activeSelf());
    advance(1.1);
    EXPECT_EQ(byteOf(titleAlpha()), 0);
    EXPECT_FALSE(find("TitleScene")->activeSelf());
    EXPECT_FALSE(find("CmnMng")->get<eng::BoxCollider2D>()->enabled());
    EXPECT_EQ(tap("SettingBtn"), "SettingBtn");
    advance(0.02);
    EXPECT_NE(find("SettingScene"), nullptr);
}

// The browser's back leaves the page only from the title: while it loads and once it is
// ready, not once start was pressed (its fade is the start menu's by then), nor after.
TEST_F(TitleWorld, TheTitleIsShowingUntilStartIsPressed) {
    const auto& backLeaves = game::identity().backLeaves;
    ASSERT_TRUE(backLeaves);
    EXPECT_TRUE(backLeaves()) << "while loading";
    advance(0.1);
    EXPECT_TRUE(backLeaves()) << "with the start button";
    ASSERT_EQ(tap("StartButton"), "StartButton");
    EXPECT_FALSE(backLeaves()) << "on the start menu over the fading title";
    advance(3);
    EXPECT_FALSE(find("TitleScene")->activeSelf());
    EXPECT_FALSE(backLeaves()) << "on the start menu";
}

// A late second hand-over (an overlapping "Retry" chain) must not bring the start button
// back onto the title once start was pressed.
TEST_F(TitleWorld, AHandOverAfterStartLeavesTheButtonGone) {
    advance(0.1);
    ASSERT_EQ(tap("StartButton"), "StartButton");
    game::DataMng::mng->AdSetting();
    EXPECT_FALSE(find("StartButton")->activeSelf());
    advance(3);
    EXPECT_EQ(world_->find("StartScene") != nullptr, true);
}

TEST_F(TitleWorld, PrivacyAndMailWorkBeforeTheHandOver) {
    ASSERT_FALSE(find("StartButton")->activeSelf());
    LoadMng::mng->MenuCtr("privacy");
    EXPECT_EQ(game::VoWebViewMng::type, "privacy");
    ASSERT_TRUE(game::Velmo::mng);
    EXPECT_TRUE(game::Velmo::mng->canvas->enabled());
    EXPECT_TRUE(game::Velmo::mng->WebViewObj->activeSelf());
    LoadMng::mng->MenuCtr("contact");
    LoadMng::mng->MenuCtr("Start"); // not one of the three: nothing
    std::vector<std::string> urls;
    for (auto& c : platform_.calls.calls())
        if (c["type"] == "openURL") urls.push_back(c["url"]);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], LoadMng::MailUrl(platform_.settings.supportMail, "2.1"));
    EXPECT_TRUE(find("TitleScene")->activeSelf());
    EXPECT_EQ(find("StartScene"), nullptr);
}

TEST_F(TitleWorld, ReviewCadenceThroughTheLiveServices) {
    advance(0.1); // hand-over: limit 2
    ASSERT_TRUE(CmnMng::mng);
    // Every review request counts the maker's persistent countdown down by one while it is
    // above 1, so the countdown tells which exits reached the request.
    auto& store = *platform_.store;
    store.setInt("recReviewPlayCnt", 100);
    std::vector<int> counts;
    std::vector<bool> asked;
    for (int exit = 0; exit < 6; ++exit) {
        int before = store.getInt("recReviewPlayCnt");
        CmnMng::mng->ReviewCadenceStep();
        counts.push_back(CmnMng::InstCnt);
        asked.push_back(store.getInt("recReviewPlayCnt") == before - 1);
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(asked, (std::vector<bool>{false, true, true, false, true, true}));
}

namespace {

// Looks at the store file on disk at each statistics report.
class DiskProbeStatistics : public eng::IStatistics {
  public:
    explicit DiskProbeStatistics(std::string file) : file_(std::move(file)) {}
    void setAppVersion(const std::string& version) override { version_ = version; }
    void setAppName(const std::string& name) override { name_ = name; }
    void sessionStart() override { look("sessionStart"); }
    void screenView(const std::string& name) override { look("screenView " + name); }
    void sessionEnd() override { look("sessionEnd"); }

    std::vector<std::string> reports;   // "<call> <app name> <version>"
    std::vector<std::string> idsOnDisk; // setUUIDmock in the file at that moment

  private:
    void look(const std::string& call) {
        reports.push_back(call + " / " + name_ + " / " + version_);
        std::ifstream in(file_);
        auto onDisk = nlohmann::json::parse(in, nullptr, false);
        idsOnDisk.push_back(onDisk.is_object() ? onDisk["texts"].value("setUUIDmock", "")
                                               : std::string());
    }
    std::string file_, name_, version_;
};

class FirstRunWorld : public TitleWorld {
  protected:
    void preparePlatform() override {
        auto probe = std::make_unique<DiskProbeStatistics>(dir_ + "/store.json");
        probe_ = probe.get();
        platform_.statistics = std::move(probe);
    }
    DiskProbeStatistics* probe_ = nullptr;
};

} // namespace

// The identifier is on disk before the first report, so the statistics client that reads
// it from the store finds it.
TEST_F(FirstRunWorld, IdentifierIsFlushedBeforeTheStartReports) {
    ASSERT_NE(probe_, nullptr);
    ASSERT_EQ(CmnMng::UUID.size(), 16u);
    EXPECT_EQ(probe_->reports,
              (std::vector<std::string>{"sessionStart / ブランブルみにデュエル_PC_2.1 / 2.1",
                                        "screenView ブランブルみにデュエル_PC_2.1 | StartUp / "
                                        "ブランブルみにデュエル_PC_2.1 / 2.1",
                                        "sessionEnd / ブランブルみにデュエル_PC_2.1 / 2.1"}));
    EXPECT_EQ(probe_->idsOnDisk, std::vector<std::string>(3, CmnMng::UUID));
    EXPECT_EQ(platform_.store->getInt("setBgmFlag"), 0);
}

TEST_F(TitleWorld, QuitCleanUpWithoutFilesLogsNothing) {
    auto before = platform_.log.lines().size();
    world_->runQuitHooks();
    EXPECT_EQ(platform_.log.lines().size(), before);
}

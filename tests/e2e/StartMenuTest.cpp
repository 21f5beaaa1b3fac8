// The start menu: the music switch, the screens it opens and its two outside links.
#include "e2e/GameProcess.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using e2e::GameProcess;
using nlohmann::json;

namespace {

// Stage select opened straight over the start menu; its back button uncovers the menu.
std::unique_ptr<GameProcess> atStartMenu(std::vector<std::string> flags = {}) {
    // The flag is added after the caller's own, so tests pass only what is special to them, such
    // as a data folder or a platform.
    flags.push_back("--stage-select");
    auto g = std::make_unique<GameProcess>(flags);
    g->advance(0.1);
    // ASSERT needs a function that returns void, so a missed tap is only recorded here and the
    // game is still handed back.
    EXPECT_EQ(g->send({{"cmd", "tap"}, {"path", "SelectScene/BackBtn"}})["hit"], "BackBtn");
    g->advance(0.05);
    return g;
}

// A data folder whose store already holds these ints.
std::string seededDir(const json& ints) {
    std::string dir = e2e::makeTempDir();
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // game reads it. An argument of {{"setBgmFlag", 5}} is stored as an "ints" object holding 5
    // beside an empty "texts".
    std::ofstream(dir + "/store.json") << json{{"ints", ints}, {"texts", json::object()}}.dump();
    return dir;
}

// Asks the game afresh on each call; a result kept across a tap or an advance would show the old
// volume.
json bgm(GameProcess& g) {
    return g.object("DataMng")["fields"];
}

// Keeps the order of the calls, so comparing the result with a list checks order and number as
// well as the addresses.
std::vector<std::string> openedUrls(GameProcess& g) {
    std::vector<std::string> urls;
    for (auto& c : g.callsOf("openURL"))
        urls.push_back(c["url"]);
    return urls;
}

} // namespace

// In the store 0 means music on and 1 means off. The seeded 5 is neither, and one tap must bring
// it to 0 rather than to a value computed from 5.
TEST(StartMenu, StoredOddMusicValueCountsAsOffAndTheSwitchTurnsItOn) {
    auto g = atStartMenu({"--data-dir", seededDir({{"setBgmFlag", 5}})});
    EXPECT_EQ(g->objectPath("StartScene/SoundBtn/SoundOff")["renderer"], true);
    EXPECT_EQ(bgm(*g)["volume"], 0.0);

    EXPECT_EQ(g->tap("SoundBtn")["hit"], "SoundBtn");
    g->advance(0.05);
    EXPECT_EQ(g->store()["ints"]["setBgmFlag"], 0);
    EXPECT_EQ(g->objectPath("StartScene/SoundBtn/SoundOff")["renderer"], false);
    EXPECT_EQ(bgm(*g)["volume"], 1.0);
    EXPECT_EQ(bgm(*g)["playing"], true);
}

TEST(StartMenu, OffMutesThePlayingMusicAndOnGoesOnWithIt) {
    auto g = atStartMenu();
    ASSERT_EQ(g->store()["ints"]["setBgmFlag"], 0); // written at start when missing
    EXPECT_EQ(bgm(*g)["playing"], true);
    EXPECT_EQ(bgm(*g)["volume"], 1.0);

    g->tap("SoundBtn");
    // Half a second passes while muted, so the check below would also notice music that stops a
    // little after the tap.
    g->advance(0.5);
    EXPECT_EQ(g->store()["ints"]["setBgmFlag"], 1);
    EXPECT_EQ(bgm(*g)["playing"], true) << "muted, not stopped";
    EXPECT_EQ(bgm(*g)["volume"], 0.0);
    EXPECT_EQ(g->objectPath("StartScene/SoundBtn/SoundOff")["renderer"], true);

    g->tap("SoundBtn");
    g->advance(0.05);
    EXPECT_EQ(g->store()["ints"]["setBgmFlag"], 0);
    EXPECT_EQ(bgm(*g)["playing"], true);
    EXPECT_EQ(bgm(*g)["volume"], 1.0);
}

TEST(StartMenu, EachButtonOpensItsScreenOverTheMenuAgainAndAgain) {
    auto g = atStartMenu();
    const struct {
        const char* button;
        const char* screen;
    } cases[] = {
        {"StartBtn", "SelectScene"}, {"HowtoBtn", "HowtoScene"}, {"SettingBtn", "SettingScene"}};
    for (const auto& c : cases) {
        // The second round shows that closing a screen leaves its button working. Each round has
        // to end with the back tap, because the next button can be reached only once the menu is
        // uncovered.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(g->tap(c.button)["hit"], c.button) << round;
            g->advance(0.05);
            ASSERT_FALSE(g->object(c.screen).is_null()) << c.screen;
            EXPECT_EQ(g->objectPath("StartScene")["active"], true);
            auto back = g->send({{"cmd", "tap"}, {"path", std::string(c.screen) + "/BackBtn"}});
            EXPECT_EQ(back["hit"], "BackBtn") << c.screen;
            g->advance(0.05);
            EXPECT_TRUE(g->object(c.screen).is_null()) << c.screen;
        }
    }
}

// A new game runs for each platform with the same config file, and both buttons are tapped each
// time. On ios the two taps together open one address; the character site's access_from is
// voapp_i03 on android, voapp_i10 on ios and absent on other.
TEST(StartMenu, OutsideLinksByPlatform) {
    const std::string config = e2e::makeTempDir() + "/config.json";
    std::ofstream(config)
        << R"({"infoServerUrl":"https://info.test","characterSiteUrl":"http://chara.test"})";
    struct Case {
        const char* platform;
        std::vector<std::string> urls;
    } cases[] = {
        {"android",
         {"https://info.test/applist/bramble.php?Name=bramble_mini_duel",
          "http://chara.test/sp/?access_from=voapp_i03"}},
        {"ios", {"http://chara.test/sp/?access_from=voapp_i10"}},
        {"other",
         {"https://info.test/applist/bramble.php?Name=bramble_mini_duel", "http://chara.test/"}},
    };
    for (const auto& c : cases) {
        auto g = atStartMenu({"--platform", c.platform, "--config", config});
        g->tap("VelmoBtn");
        g->tap("BrambleBtn");
        g->advance(0.05);
        EXPECT_EQ(openedUrls(*g), c.urls) << c.platform;
    }
}

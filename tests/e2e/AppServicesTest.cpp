// App services seen from outside: the player identifier and the start reports, the music
// default, the back key and the clean-up at quit.
#include "e2e/GameProcess.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using e2e::GameProcess;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// --stage-select keeps the maker's checks (and the network) out of these runs.
std::vector<std::string> flags(std::vector<std::string> more) {
    more.push_back("--stage-select");
    return more;
}

void touch(const std::string& path) {
    std::ofstream(path) << "png";
}

} // namespace

// The identifier is made and saved during the first run, and a second run on the same directory
// must find it again instead of making a new one.
TEST(AppServices, IdentifierMadeOnceAndReportedAfterIt) {
    std::string dir = e2e::makeTempDir();
    std::string first;
    {
        GameProcess g(flags({"--data-dir", dir, "--platform", "android", "--app-version", "2.1"}));
        // The start work needs a little game time, so the clock is moved before the state is read.
        g.advance(0.05);
        first = g.state()["CmnMng.UUID"];
        ASSERT_EQ(first.size(), 16u);
        // Looks for the first character that is neither a digit nor a letter; npos means there is
        // none.
        EXPECT_EQ(first.find_first_not_of(
                      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                  std::string::npos);
        // Flushed at once: the file on disk has it while the game still runs.
        json onDisk = json::parse(std::ifstream(dir + "/store.json"));
        EXPECT_EQ(onDisk["texts"]["setUUIDmock"], first);
        auto s = g.callsOf("statistics");
        // ASSERT stops the test on a wrong count, since s[0] to s[2] are read next.
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0]["call"], "sessionStart");
        EXPECT_EQ(s[1]["call"], "screenView");
        EXPECT_EQ(s[1]["name"], "ブランブルみにデュエル_And_2.1 | StartUp");
        EXPECT_EQ(s[2]["call"], "sessionEnd");
        for (auto& c : s) {
            EXPECT_EQ(c["appName"], "ブランブルみにデュエル_And_2.1");
            EXPECT_EQ(c["appVersion"], "2.1");
        }
        EXPECT_EQ(g.quit(), 0);
    }
    GameProcess again(flags({"--data-dir", dir}));
    again.advance(0.05);
    EXPECT_EQ(again.state()["CmnMng.UUID"], first);
    EXPECT_EQ(again.store()["texts"]["setUUIDmock"], first);
    // The calls are those of this run alone: it sends its own three reports, and the first run's
    // three aren't added.
    EXPECT_EQ(again.callsOf("statistics").size(), 3u);
}

TEST(AppServices, StoredIdentifierAndMusicChoiceAreKept) {
    std::string dir = e2e::makeTempDir();
    // The file is there before the game starts. "x-1" is shorter than the 16 characters of a made
    // identifier, so finding it unchanged shows that the stored text was taken over as it is.
    std::ofstream(dir + "/store.json")
        << json{{"ints", {{"setBgmFlag", 3}}}, {"texts", {{"setUUIDmock", "x-1"}}}}.dump();
    GameProcess g(flags({"--data-dir", dir}));
    g.advance(0.05);
    EXPECT_EQ(g.state()["CmnMng.UUID"], "x-1");
    EXPECT_EQ(g.store()["texts"]["setUUIDmock"], "x-1");
    EXPECT_EQ(g.store()["ints"]["setBgmFlag"], 3);
}

TEST(AppServices, AppNameCarriesThePlatformWord) {
    // Pairs the platform option with the word expected in the reported name: "ios" with version
    // 3.0.1 must end in _iOS_3.0.1.
    for (auto [platform, word] : {std::pair{"android", "And"}, {"ios", "iOS"}, {"other", "PC"}}) {
        GameProcess g(flags({"--platform", platform, "--app-version", "3.0.1"}));
        g.advance(0.05);
        auto s = g.callsOf("statistics");
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s[0]["appName"], std::string("ブランブルみにデュエル_") + word + "_3.0.1");
    }
}

TEST(AppServices, BackKeyQuitsOnAndroidOnly) {
    for (const char* platform : {"android", "ios", "other"}) {
        GameProcess g(flags({"--platform", platform}));
        g.advance(0.05);
        g.send({{"cmd", "key"}, {"key", "escape"}});
        // The key is followed by some game time, in which a quit it asked for can take effect.
        auto a = g.send({{"cmd", "advance"}, {"seconds", 0.1}});
        if (std::string(platform) == "android") {
            // The game leaves on its own: either the advance sees the end or the next command does.
            if (a["ok"] == true) a = g.send({{"cmd", "state"}});
            EXPECT_EQ(a["ok"], false) << platform;
        } else {
            EXPECT_EQ(a["ok"], true) << platform;
            EXPECT_EQ(g.send({{"cmd", "state"}})["ok"], true) << platform;
        }
    }
}

TEST(AppServices, QuitDeletesBothScreenshotsWhereThePlatformWritesThem) {
    for (const char* platform : {"android", "ios", "other"}) {
        // A subdirectory, so that the iOS cache beside it also lies inside the temporary
        // directory: for T/data the pictures are in T/Library/Caches.
        std::string dir = e2e::makeTempDir() + "/data";
        fs::create_directories(dir);
        std::string shots = std::string(platform) == "ios"
                                ? fs::path(dir).parent_path().string() + "/Library/Caches"
                                : dir;
        fs::create_directories(shots);
        touch(shots + "/screenshotR.png");
        touch(shots + "/screenshotC.png");
        // Shows that the clean-up picks its files and doesn't empty the directory.
        touch(shots + "/keep.png");
        GameProcess g(flags({"--data-dir", dir, "--platform", platform}));
        g.advance(0.05);
        // The game must have ended before the files are looked at, as it deletes them while
        // quitting.
        EXPECT_EQ(g.quit(), 0);
        EXPECT_FALSE(fs::exists(shots + "/screenshotR.png")) << platform;
        EXPECT_FALSE(fs::exists(shots + "/screenshotC.png")) << platform;
        EXPECT_TRUE(fs::exists(shots + "/keep.png")) << platform;
    }
}

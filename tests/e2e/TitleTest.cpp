// The title screen over the real start-up: the local info server answers all-clear, the
// maker's checks hand over, and the title's start leads to the start menu.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using e2e::GameProcess;
using nlohmann::json;
namespace fs = std::filesystem;

#ifdef REVERSI_INFO_SERVER
namespace {

// The local info server, all-clear or one of its scenarios, with our support address.
class AllClearServer {
  public:
    explicit AllClearServer(const std::string& scenario = "")
        : server_(scenario.empty() ? "" : e2e::scenarioPath(scenario)) {}
    int port() const { return server_.port(); }
    std::string config() const {
        return server_.config("http", "127.0.0.1", "", "\"supportMail\":\"help@maker.test\"");
    }

  private:
    e2e::InfoServerProcess server_;
};

bool waitForHandOver(GameProcess& g) {
    return e2e::waitFor(g, [&] { return g.state().value("CmnMng.InstWaitCnt", 0) == 2; });
}

bool active(GameProcess& g, const std::string& name) {
    auto o = g.object(name);
    return o.is_object() && o["active"] == true;
}

} // namespace

TEST(Title, LoadingReadyLeavingGone) {
    AllClearServer server;
    ASSERT_GT(server.port(), 0);
    GameProcess g({"--config", server.config(), "--app-version", "2.1"});
    g.advance(0.02);
    // Loading: no start button yet.
    EXPECT_TRUE(active(g, "LoadingText"));
    EXPECT_FALSE(active(g, "StartButton"));
    EXPECT_EQ(g.object("VersionText")["text"], "Ver 2.1");
    EXPECT_EQ(g.object("VersionText")["textEnabled"], true);

    ASSERT_TRUE(waitForHandOver(g));
    g.advance(0.05);
    EXPECT_FALSE(active(g, "LoadingText"));
    EXPECT_TRUE(active(g, "StartButton"));

    // The support mail does not change the title.
    EXPECT_EQ(g.tap("ContactButton")["hit"], "ContactButton");
    std::string mail;
    for (auto& c : g.calls())
        if (c["type"] == "openURL") mail = c["url"];
    EXPECT_EQ(mail.rfind("mailto:help@maker.test?subject=", 0), 0u) << mail;
    EXPECT_NE(mail.find("_Android_2.1&body="), std::string::npos) << mail;
    EXPECT_EQ(mail.substr(mail.size() - 6), "%0A%0A");

    // Leaving: one touch takes every button away at once.
    EXPECT_EQ(g.tap("StartButton")["hit"], "StartButton");
    EXPECT_EQ(g.tap("StartButton")["ok"], false);
    g.advance(0.02);
    EXPECT_FALSE(active(g, "PrivacyButton"));
    EXPECT_FALSE(active(g, "ContactButton"));
    EXPECT_EQ(g.object("VersionText")["textEnabled"], false);
    EXPECT_TRUE(active(g, "StartScene"));
    EXPECT_EQ(g.tap("StartBtn")["hit"], "CmnMng") << "the blocker holds during the fade";
    g.advance(1.5);
    double alpha = g.object("TitleScene")["color"][3];
    EXPECT_GT(alpha, 0.0);
    EXPECT_LT(alpha, 1.0);
    EXPECT_EQ(g.tap("HowtoBtn")["hit"], "CmnMng");

    // Gone: the title is off, the blocker too, and the start menu answers.
    g.advance(1.1);
    EXPECT_FALSE(active(g, "TitleScene"));
    EXPECT_EQ(g.object("CmnMng")["collider"], false);
    EXPECT_EQ(g.tap("StartBtn")["hit"], "StartBtn");
    g.advance(0.05);
    EXPECT_TRUE(active(g, "SelectScene"));
}

// The slow server keeps the title loading for seconds: its privacy and mail buttons answer
// real touches all that time, and a privacy page still open when the checks end stays
// usable and closes back onto the ready title.
TEST(Title, PrivacyAndMailAnswerTouchesWhileLoading) {
    AllClearServer server("slow.json");
    ASSERT_GT(server.port(), 0);
    GameProcess g({"--config", server.config(), "--app-version", "2.1"});
    g.advance(0.1);
    ASSERT_EQ(g.state()["CmnMng.InstWaitCnt"], 0) << "still loading";
    EXPECT_TRUE(active(g, "LoadingText"));

    EXPECT_EQ(g.tap("ContactButton")["hit"], "ContactButton");
    std::vector<std::string> urls;
    for (auto& c : g.calls())
        if (c["type"] == "openURL") urls.push_back(c["url"]);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].rfind("mailto:help@maker.test?subject=", 0), 0u) << urls[0];
    EXPECT_EQ(urls[0].substr(urls[0].size() - 6), "%0A%0A");

    EXPECT_EQ(g.tap("PrivacyButton")["hit"], "PrivacyButton");
    g.advance(0.5);
    EXPECT_EQ(g.state()["VoWebViewMng.type"], "privacy");
    EXPECT_TRUE(active(g, "WebViewObj"));
    EXPECT_EQ(g.object("VelmoCanvas")["canvas"], true);
    bool loaded = false;
    for (auto& c : g.calls())
        if (c["type"] == "webView" && c["action"] == "load")
            loaded = c["url"].get<std::string>().find("/privacy/") != std::string::npos;
    EXPECT_TRUE(loaded);
    EXPECT_EQ(g.state()["CmnMng.InstWaitCnt"], 0) << "the page opened before the hand-over";

    ASSERT_TRUE(waitForHandOver(g));
    g.advance(0.05);
    EXPECT_TRUE(active(g, "StartButton"));
    EXPECT_TRUE(active(g, "WebViewObj"));
    EXPECT_EQ(g.object("VelmoCanvas")["canvas"], true) << "the open page keeps its layer";
    EXPECT_EQ(g.tap("CloseButton")["hit"], "CloseButton");
    g.advance(1.0);
    EXPECT_FALSE(active(g, "WebViewObj"));
    EXPECT_EQ(g.object("VelmoCanvas")["canvas"], false);
    EXPECT_EQ(g.tap("StartButton")["hit"], "StartButton");
    g.advance(0.05);
    EXPECT_TRUE(active(g, "StartScene"));
}
#endif

#ifdef REVERSI_INFO_SERVER
// A privacy page opened from the loading title, before the screens get their layout from the
// common-information answer: the layout that follows must not carry the open page's panel
// down to its waiting place, or its close control ends below the screen and the page cannot
// be left. Both a plain and a tall screen (whose title bar moves down for the safe area).
TEST(Title, PrivacyPageOpenedWhileLoadingStaysClosable) {
    AllClearServer server("slow.json");
    ASSERT_GT(server.port(), 0);
    const std::vector<std::pair<std::string, int>> screens = {{"640x1136", 1136},
                                                              {"640x1400", 1400}};
    std::vector<std::unique_ptr<GameProcess>> games;
    for (auto& [screen, h] : screens) {
        games.push_back(std::make_unique<GameProcess>(
            std::vector<std::string>{"--config", server.config(), "--screen", screen}));
        GameProcess& g = *games.back();
        g.advance(0.1);
        ASSERT_EQ(g.state()["CmnMng.InstWaitCnt"], 0) << "still loading";
        EXPECT_EQ(g.tap("PrivacyButton")["hit"], "PrivacyButton");
        g.advance(0.5);
        ASSERT_TRUE(active(g, "WebViewObj"));
        EXPECT_EQ(g.object("Content")["y"], 0.0) << "slid in";
    }
    // Both games wait for their answers side by side (the chain only moves on while a game's
    // frames run).
    auto handedOver = [&] {
        for (auto& g : games)
            if (g->state().value("CmnMng.InstWaitCnt", 0) != 2) return false;
        return true;
    };
    ASSERT_TRUE(e2e::waitFor(*games[0], [&] {
        for (std::size_t i = 1; i < games.size(); ++i)
            games[i]->advance(0.05);
        return handedOver();
    }));
    for (std::size_t i = 0; i < games.size(); ++i) {
        GameProcess& g = *games[i];
        const int h = screens[i].second;
        SCOPED_TRACE(screens[i].first);
        g.advance(0.05);
        EXPECT_TRUE(active(g, "WebViewObj"));
        EXPECT_EQ(g.object("Content")["y"], 0.0) << "the open page stays where it slid to";
        EXPECT_EQ(g.object("TopObj")["y"], h > 1136 ? -40.0 : 0.0) << "the layout still applies";
        // The close control's centre is on the screen, and a real touch there closes the page.
        auto tap = g.tap("CloseButton");
        ASSERT_EQ(tap["hit"], "CloseButton");
        float y = tap["y"];
        EXPECT_GT(y, 0.0f);
        EXPECT_LT(y, static_cast<float>(h));
        g.advance(1.0);
        EXPECT_FALSE(active(g, "WebViewObj"));
        EXPECT_EQ(g.object("VelmoCanvas")["canvas"], false);
        // Closed, the panel waits below again, and the page opens and closes as written.
        EXPECT_LT(g.object("Content")["y"].get<double>(), 0.0);
        EXPECT_EQ(g.tap("PrivacyButton")["hit"], "PrivacyButton");
        g.advance(0.5);
        EXPECT_EQ(g.object("Content")["y"], 0.0);
        EXPECT_EQ(g.tap("CloseButton")["hit"], "CloseButton");
        g.advance(1.0);
        EXPECT_FALSE(active(g, "WebViewObj"));
    }
}
#endif

// The title screen over the real start-up: the local info server answers all-clear, the
// maker's checks hand over, and the title's start leads to the start menu.
#include "e2e/GameProcess.h"
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using e2e::GameProcess;
using nlohmann::json;
namespace fs = std::filesystem;

#ifdef REVERSI_INFO_SERVER
namespace {

// The local info server on a free loopback port, for the length of one test: all-clear
// answers, or those of one of its scenario files.
class AllClearServer {
  public:
    explicit AllClearServer(const std::string& scenario = "") : dir_(e2e::makeTempDir()) {
        fs::path portFile = fs::path(dir_) / "port";
        std::vector<std::string> args{REVERSI_INFO_SERVER, "--port", "0", "--port-file",
                                      portFile.string()};
        if (!scenario.empty()) {
            args.push_back("--scenario");
            args.push_back(std::string(REVERSI_SOURCE_DIR) + "/tools/info-server/scenarios/" +
                           scenario);
        }
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && port_ == 0 && std::chrono::steady_clock::now() < until) {
            if (fs::exists(portFile))
                std::ifstream(portFile) >> port_;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ofstream(config()) << json{
            {"infoServerUrl", "http://127.0.0.1:" + std::to_string(port_)},
            {"supportMail",
             "help@maker.test"}}.dump();
    }
    ~AllClearServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    AllClearServer(const AllClearServer&) = delete;
    AllClearServer& operator=(const AllClearServer&) = delete;
    int port() const { return port_; }
    std::string config() const { return dir_ + "/config.json"; }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The answers come in real time while the game's clock is simulated.
bool waitForHandOver(GameProcess& g) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        g.advance(0.05);
        if (g.state().value("CmnMng.InstWaitCnt", 0) == 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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

// The automation protocol itself: answers, errors, time.
#include "e2e/GameProcess.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

using e2e::GameProcess;

TEST(Protocol, AdvanceReportsSimulatedTime) {
    GameProcess g;
    EXPECT_NEAR(g.advance(0.5), 0.5, 1e-6);
    EXPECT_NEAR(g.advance(1.25), 1.75, 1e-6);
    EXPECT_NEAR(g.advance(0), 1.75, 1e-6);
}

TEST(Protocol, BadLinesAnswerErrorsAndTheGameGoesOn) {
    GameProcess g;
    for (const char* line :
         {"not json", "[1,2]", "{\"cmd\":\"fly\"}", "{\"nocmd\":1}", "{\"cmd\":\"advance\"}",
          "{\"cmd\":\"advance\",\"seconds\":-1}", "{\"cmd\":\"tap\",\"name\":\"NoSuchThing\"}",
          "{\"cmd\":\"touch\",\"x\":\"a\"}", "{\"cmd\":\"key\",\"key\":\"f13\"}"}) {
        auto a = g.sendLine(line);
        EXPECT_EQ(a["ok"], false) << line;
        EXPECT_TRUE(a["error"].is_string()) << line;
    }
    EXPECT_NEAR(g.advance(0.1), 0.1, 1e-6);
}

// Every line gets one answer, an empty one too (a driver waits for it), and a line past the
// protocol's limits is refused without being parsed, naming the limit it broke.
TEST(Protocol, EveryLineIsAnsweredAndTheLimitsAreNamed) {
    GameProcess g;
    struct Case {
        std::string line;
        const char* names;
    } cases[] = {
        {"", "empty"},
        {"\r", "empty"},
        {std::string(17, '[') + std::string(17, ']'), "16"},
        {"{\"cmd\":\"advance\",\"seconds\":" + std::string(1000, '[') + "}", "16"},
        {std::string(10 * 1000 * 1000, '['), "65536"},
        {"{\"cmd\":\"tap\",\"name\":\"" + std::string(70000, 'x') + "\"}", "65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        auto a = g.sendLine(c.line);
        EXPECT_EQ(a["ok"], false);
        ASSERT_TRUE(a["error"].is_string());
        EXPECT_NE(a["error"].get<std::string>().find(c.names), std::string::npos) << a["error"];
    }
    // Nested within the limit is an ordinary command.
    EXPECT_EQ(g.sendLine(R"({"cmd":"advance","seconds":0.5,"x":[[[[1]]]]})")["ok"], true);
    EXPECT_EQ(g.quit(), 0);
}

TEST(Protocol, QuitExitsZeroAndStoreAnswers) {
    GameProcess g;
    auto s = g.store();
    EXPECT_TRUE(s["ints"].is_object());
    EXPECT_TRUE(s["texts"].is_object());
    EXPECT_TRUE(g.state().is_object());
    EXPECT_TRUE(g.calls().is_array());
    EXPECT_EQ(g.quit(), 0);
}

namespace {

struct RunResult {
    int code;
    std::string out;
};

// Runs the binary with arguments (no automation), capturing stdout and stderr.
RunResult run(const std::string& args) {
    std::string cmd = std::string(REVERSI_BINARY) + " " + args + " 2>&1 </dev/null";
    RunResult r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

TEST(Flags, HelpAndVersionPrintAndExitZero) {
    auto help = run("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    auto version = run("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_NE(version.out.find(REVERSI_VERSION), std::string::npos);
}

TEST(Flags, BadFlagsAndValuesPrintOneLineAndExitTwo) {
    const char* cases[] = {"--frobnicate",         "--screen 12",     "--screen 640x",
                           "--platform windows",   "--seed -1",       "--clock yesterday",
                           "--utc-offset 99",      "--language fr",   "--review maybe",
                           "--tracking sometimes", "--dev-open 16:3", "--data-dir"};
    for (const char* c : cases) {
        auto r = run(std::string("--headless ") + c);
        EXPECT_EQ(r.code, 2) << c;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c << ": " << r.out;
    }
}

TEST(Flags, ConfigErrorsNameTheKey) {
    auto dir = e2e::makeTempDir();
    struct Case {
        const char* json;
        const char* mustName;
    } cases[] = {{R"({"infoServerUrl": 5})", "infoServerUrl"},
                 {R"({"noSuchKey": "x"})", "noSuchKey"},
                 {R"({"requirePlayCount": "five"})", "requirePlayCount"},
                 {R"(not json)", "config"},
                 {R"({"infoServerUrl": "ftp://127.0.0.1"})", "infoServerUrl"},
                 {R"({"caFile": "/nonexistent/ca.pem"})", "caFile"}};
    for (auto& c : cases) {
        std::string path = dir + "/config.json";
        std::ofstream(path) << c.json;
        auto r = run("--headless --data-dir " + dir + " --config " + path);
        EXPECT_EQ(r.code, 2) << c.json;
        EXPECT_NE(r.out.find(c.mustName), std::string::npos) << c.json << ": " << r.out;
    }
    auto r = run("--headless --data-dir " + dir + " --config " + dir);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("is a folder"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

TEST(Protocol, TapByPathTouchAndScreenshot) {
    GameProcess g({"--stage-select"});
    g.advance(0.1);
    // A path names one object even where names repeat.
    auto scene = g.scene();
    std::string path;
    for (auto& o : scene)
        if (o["name"] == "NextBtn" && o["active"] == true) path = o["path"];
    ASSERT_FALSE(path.empty());
    auto a = g.send({{"cmd", "tap"}, {"path", path}});
    EXPECT_EQ(a["ok"], true);
    EXPECT_EQ(a["hit"], "NextBtn");
    g.advance(0.05);
    EXPECT_EQ(g.state()["SlctMng.pageNo"], 1);
    // A touch at a point goes to whatever is there; the tap answer told us where NextBtn was.
    auto t = g.send({{"cmd", "touch"}, {"x", a["x"]}, {"y", a["y"]}});
    EXPECT_EQ(t["ok"], true);
    EXPECT_TRUE(t["hit"].is_null() || t["hit"].is_string());
    std::string png = g.dataDir() + "/shot.png";
    auto s = g.send({{"cmd", "screenshot"}, {"path", png}});
    EXPECT_EQ(s["ok"], true);
    std::ifstream f(png, std::ios::binary);
    char sig[8] = {};
    f.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    auto bad = g.send({{"cmd", "screenshot"}, {"path", "/nonexistent-folder/x.png"}});
    EXPECT_EQ(bad["ok"], false);
}

TEST(Protocol, SceneObjectsCarryTheDocumentedKeys) {
    GameProcess g({"--stage-select"});
    g.advance(0.1);
    auto scene = g.scene();
    ASSERT_FALSE(scene.empty());
    for (const char* k : {"path", "name", "active", "x", "y", "z", "sx", "sy", "sprite", "color",
                          "collider", "text", "fields"})
        EXPECT_TRUE(scene[0].contains(k)) << k;
}

TEST(Protocol, SceneRectsAreScreenPixelsAndTapsLandInTheirMiddle) {
    GameProcess g({"--stage-select", "--screen", "1080x1920"});
    g.advance(0.1);
    // A canvas covers the whole screen, also while it is switched off.
    auto canvas = g.object("VelmoCanvas");
    ASSERT_TRUE(canvas["rect"].is_array());
    EXPECT_EQ(canvas["rect"], (nlohmann::json{0, 0, 1080, 1920}));
    // A world-space button: the touch goes to the middle of its rectangle.
    auto back = g.objectPath("SelectScene/BackBtn");
    auto r = back["rect"];
    ASSERT_TRUE(r.is_array());
    EXPECT_GT(r[2].get<double>(), 0);
    EXPECT_GT(r[3].get<double>(), 0);
    auto hit = g.send({{"cmd", "tap"}, {"path", "SelectScene/NextBtn"}});
    auto next = g.objectPath("SelectScene/NextBtn")["rect"];
    EXPECT_NEAR(hit["x"].get<double>(), next[0].get<double>() + next[2].get<double>() / 2, 0.02);
    EXPECT_NEAR(hit["y"].get<double>(), next[1].get<double>() + next[3].get<double>() / 2, 0.02);
    // An inactive object keeps a rectangle; an object with nothing to place has none.
    g.advance(0.05);
    EXPECT_EQ(g.objectPath("SelectScene/Page0")["active"], false);
    EXPECT_TRUE(g.objectPath("SelectScene/Page0/Stage0")["rect"].is_array());
    EXPECT_FALSE(g.objectPath("SelectScene/Page0").contains("rect"));
}

// A data folder where every save fails (the temporary file's name is taken by a folder, as
// good as a full disk): a minute of play logs the failure once and keeps the data in memory.
TEST(Protocol, ASaveThatKeepsFailingIsLoggedOnceAndTheDataKept) {
    std::string dir = e2e::makeTempDir();
    std::filesystem::create_directories(dir + "/store.json.tmp");
    {
        GameProcess g({"--data-dir", dir});
        g.advance(70);
        auto a = g.send({{"cmd", "log"}});
        ASSERT_EQ(a["ok"], true);
        EXPECT_EQ(a["dropped"], 0);
        auto lines = a["lines"].get<std::vector<std::string>>();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.find("could not save") != std::string::npos;
                                }),
                  1);
        EXPECT_FALSE(g.store()["ints"].empty()) << "the defaults stay in memory";
        EXPECT_EQ(g.quit(), 0);
    }
    std::filesystem::remove_all(dir);
}

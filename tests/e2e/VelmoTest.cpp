// The maker's start-up checks against our local info server, end to end: the real game
// binary, real HTTP (and https with our own CA), the scenarios that bring about each notice.
#include "e2e/GameProcess.h"
#include "e2e/InfoServerProcess.h"
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using e2e::GameProcess;
namespace fs = std::filesystem;

namespace {

#ifdef REVERSI_INFO_SERVER
// Replaces what the file held and writes the bytes unchanged. The stream closes before the
// function returns, so a server started next reads the whole text.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

using InfoServer = e2e::InfoServerProcess;
using e2e::waitFor;

// A chain ends in a hand-over or in a notice, and either one counts. A notice that is still up
// from an earlier chain counts too, so after a tap on "Retry" this is true at once and the tests
// wait for another sign instead.
bool chainEnded(GameProcess& g) {
    auto st = g.state();
    if (st.value("Velmo.handOverCount", 0) > 0) return true;
    auto frame = g.object("AlertObj");
    // The frame may not exist yet, and value() throws on JSON that is not an object, so this check
    // has to come before the reads below.
    if (!frame.is_object()) return false;
    return frame.value("active", false) && (g.object("AlertNetwork").value("active", false) ||
                                            g.object("AlertUpdate").value("active", false) ||
                                            g.object("AlertMaintenance").value("active", false) ||
                                            g.object("AlertNews").value("active", false));
}

// The extra flags go behind the common ones. The config comes from the given server, which
// therefore has to be running before the game starts and stay alive as long as the game needs
// answers.
std::vector<std::string> flagsFor(const InfoServer& s, std::vector<std::string> more = {}) {
    std::vector<std::string> f{"--config", s.config(), "--platform", "android"};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// Gives the first active panel in the order of the list, or "" when none is up. It also looks at
// AlertAtt, which chainEnded does not take as an end.
std::string shownPanel(GameProcess& g) {
    for (const char* p :
         {"AlertNetwork", "AlertUpdate", "AlertMaintenance", "AlertNews", "AlertAtt"})
        if (g.object(p).value("active", false)) return p;
    return "";
}

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The server writes a request's log line around the time its answer leaves, so the game may
// have the answer before the line is on disk: poll the log (bounded) for at least `atLeast`.
int logCount(const InfoServer& s, const std::string& what, int atLeast = 1) {
    // The steady clock keeps the limit at 30 seconds even if the system time is changed. When it
    // runs out, the count so far is returned, and the caller's comparison fails with the real
    // number.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int n = countOf(s.log(), what);
    while (n < atLeast && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        n = countOf(s.log(), what);
    }
    return n;
}
#endif

} // namespace

#ifdef REVERSI_INFO_SERVER

TEST(VelmoE2E, AllClearHandsOverExactlyOnceAndLaysOutTheViewer) {
    InfoServer s(e2e::scenarioPath("all-clear.json"));
    ASSERT_GT(s.port(), 0);
    GameProcess g(flagsFor(s));
    ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
    // The chain has already ended, so this extra second gives a second hand-over time to show up
    // before the count is compared with 1.
    g.advance(1);
    auto st = g.state();
    EXPECT_EQ(st["Velmo.handOverCount"], 1);
    EXPECT_EQ(st["DataMng.Area"], "JP");
    EXPECT_EQ(g.object("VelmoCanvas")["canvas"], false);
    EXPECT_EQ(g.object("VelmoObject")["collider"], false);
    EXPECT_EQ(shownPanel(g), "");
    // The common-info step called UIControl, which laid the viewer's panel below the screen.
    EXPECT_EQ(g.object("Content")["y"], -1136);
    EXPECT_TRUE(g.hasLogLine("country_code: JP"));
    EXPECT_TRUE(g.hasLogLine("Notification is null"));
    EXPECT_EQ(logCount(s, "Mode=CommonInfo"), 1);
    EXPECT_EQ(logCount(s, "Mode=Property&Bundle=bramble_mini_duel"), 1);
    EXPECT_EQ(logCount(s, "Mode=Nortification&OS=Android&Bundle=bramble_mini_duel"), 1);
}

// The first part has the server name the country; the second has it fail, so that the area must
// come from the clock settings.
TEST(VelmoE2E, CountryAnswerAndTheTimeZoneFallback) {
    {
        InfoServer s(e2e::scenarioPath("country-us.json"));
        GameProcess g(flagsFor(s));
        ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
        EXPECT_EQ(g.state()["DataMng.Area"], "US");
        EXPECT_TRUE(g.hasLogLine("country_code: US"));
        // With position 0, rfind looks only at the start of the line, so this asserts that no line
        // begins with the fallback's text. An answered country must not run the fallback.
        for (auto& l : g.log())
            EXPECT_EQ(l.rfind("LanguageSetting: ", 0), std::string::npos) << l;
    }
    // The second case crosses midnight: 18:30 UTC plus 9 hours is 03:30 the next day. Subtracting
    // the hours gives 3 - 18 = -15, which must still be understood as +9 (-15 + 24) and lead to
    // JP. An offset of 1 names no country.
    struct Case {
        std::vector<std::string> clock;
        std::string line;
    } cases[] = {
        {{"--utc-offset", "9"}, "LanguageSetting: JP"},
        {{"--utc-offset", "9", "--clock", "2026-01-01T18:30:00Z"},
         "LanguageSetting: JP"}, // local 3, UTC 18
        {{"--utc-offset", "1"}, "LanguageSetting: "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line + " " + c.clock[1]);
        InfoServer s(e2e::scenarioPath("server-down.json"));
        GameProcess g(flagsFor(s, c.clock));
        // The fallback settles only the area; the failed requests still end the chain with the
        // network notice.
        ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
        EXPECT_TRUE(g.hasLogLine(c.line));
        EXPECT_EQ(shownPanel(g), "AlertNetwork");
    }
}

TEST(VelmoE2E, EachScenarioEndsWithItsNotice) {
    const std::string dir = e2e::makeTempDir();
    // Writes a small scenario while the table below is being built, so the file exists before its
    // server starts. Names must differ, since a repeated name would overwrite the earlier file.
    auto inline_ = [&](const std::string& name, const std::string& json) {
        std::string p = dir + "/" + name + ".json";
        writeFile(p, json);
        return p;
    };
    // Failures of several kinds share the network notice: an error status, an empty or non-JSON
    // body, an object where a list belongs, and values that cannot be read, such as "maybe" for
    // Maintenance. Where a line is given, it is "Failed: " followed by the body received, so
    // "<html>" is logged as "Failed: <html>". An empty notification list still brings up the news
    // panel.
    struct Case {
        std::string scenario;
        std::string panel;
        std::string line; // a log line that must be there ("" for none)
    } cases[] = {
        {e2e::scenarioPath("maintenance.json"), "AlertMaintenance", ""},
        {e2e::scenarioPath("maintenance-app.json"), "AlertMaintenance", ""},
        {e2e::scenarioPath("new-version.json"), "AlertUpdate", ""},
        {e2e::scenarioPath("news.json"), "AlertNews", ""},
        {e2e::scenarioPath("error-answer.json"), "AlertNetwork", ""},
        {e2e::scenarioPath("malformed.json"), "AlertNetwork", ""},
        {e2e::scenarioPath("huge-common-info.json"), "AlertNetwork", ""},
        {inline_("status", R"({"status":{"property":500}})"), "AlertNetwork", ""},
        {inline_("empty", R"({"raw":{"commonInfo":""}})"), "AlertNetwork", "Failed: "},
        {inline_("nonjson", R"({"raw":{"property":"<html>"}})"), "AlertNetwork", "Failed: <html>"},
        {inline_("shape", R"({"commonInfo":{"Kind":"iPadModel"}})"), "AlertNetwork",
         R"(Failed: {"Kind":"iPadModel"})"},
        {inline_("bool", R"({"property":[{"Bundle":"All","Maintenance":"maybe"}]})"),
         "AlertNetwork", ""},
        {inline_("size", R"({"commonInfo":[{"Kind":"iPhoneSize","Data":"1125x2436"}]})"),
         "AlertNetwork", ""},
        {inline_("emptylist", R"({"notification":[]})"), "AlertNews", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        InfoServer s(c.scenario);
        ASSERT_GT(s.port(), 0) << s.log();
        GameProcess g(flagsFor(s));
        ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
        g.advance(0.1);
        EXPECT_EQ(shownPanel(g), c.panel);
        // A notice takes the place of the hand-over, so the count has to stay at 0 in each of
        // these cases.
        EXPECT_EQ(g.state()["Velmo.handOverCount"], 0);
        if (!c.line.empty()) {
            EXPECT_TRUE(g.hasLogLine(c.line));
        }
        // Whatever failed, the rest of the chain was still asked.
        EXPECT_EQ(logCount(s, "Mode=Nortification"), 1);
    }
    // With an error code passed in, remove_all reports a failed clean-up there instead of
    // throwing, so leftovers do not fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Only the common-info request gets a 503. The panel at -1136 shows that the layout step does not
// depend on a good answer, and the two counts show that the later requests are still sent. The
// failure is then reported by the notice at the end.
TEST(VelmoE2E, FailedCommonInfoStillLaysOutAndAsksTheRest) {
    const std::string dir = e2e::makeTempDir();
    writeFile(dir + "/s.json", R"({"status":{"commonInfo":503}})");
    InfoServer s(dir + "/s.json");
    GameProcess g(flagsFor(s));
    ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
    EXPECT_EQ(g.object("Content")["y"], -1136);
    EXPECT_EQ(logCount(s, "Mode=Property"), 1);
    EXPECT_EQ(logCount(s, "Mode=Nortification"), 1);
    EXPECT_EQ(shownPanel(g), "AlertNetwork");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Takes one game through a failed start, a failed retry and a successful retry. The game is never
// restarted, so a state left behind by one chain would show in the next.
TEST(VelmoE2E, RetryWithTheServerDownThenUp) {
    InfoServer s(e2e::scenarioPath("server-down.json"));
    GameProcess g(flagsFor(s, {"--language", "en"}));
    ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
    ASSERT_EQ(shownPanel(g), "AlertNetwork");
    EXPECT_EQ(g.object("NetworkIndex")["text"], "No Network Connection");
    EXPECT_EQ(g.tap("Retry")["hit"], "Retry");
    // The second chain has reached its decision once the game logged its third failed POST.
    ASSERT_TRUE(waitFor(g, [&] {
        // Each poll reads the whole log again, so the count starts from 0. A matching line adds 1;
        // the first chain leaves three and the retry brings the total to six. chainEnded would not
        // do here, because the first notice is still on screen.
        int failedPosts = 0;
        for (auto& l : g.log())
            failedPosts += l == "HTTP 503";
        return failedPosts == 6;
    }));
    g.advance(0.2);
    EXPECT_EQ(shownPanel(g), "AlertNetwork");
    EXPECT_EQ(g.state()["Velmo.handOverCount"], 0);

    // The game keeps the config it was started with, so the switched server has to answer where
    // the old one did.
    ASSERT_TRUE(s.switchTo(e2e::scenarioPath("all-clear.json")));
    g.tap("Retry");
    ASSERT_TRUE(waitFor(g, [&] { return g.state()["Velmo.handOverCount"] == 1; }))
        << g.state().dump() << "\n"
        << g.object("VelmoObject").dump() << "\n"
        << s.log();
    EXPECT_EQ(g.object("VelmoCanvas")["canvas"], false);
    EXPECT_EQ(g.object("VelmoObject")["collider"], false);
    EXPECT_EQ(g.object("AlertNetwork")["activeSelf"], true); // left on the disabled layer
    // Another second of frames would reveal a late second hand-over from the failed chains.
    g.advance(1);
    EXPECT_EQ(g.state()["Velmo.handOverCount"], 1);
}

// "Retry" stays pressable while the new chain runs; every chain reaches its own decision,
// and the player always ends on the title with its start button.
TEST(VelmoE2E, RetryPressedAgainWhileAChainRunsStillEndsOnTheTitle) {
    const std::string dir = e2e::makeTempDir();
    // The two delays keep the first retry's chain busy, so the second tap, 0.05 seconds of game
    // time later, lands while it is still running.
    writeFile(dir + "/slow-up.json", R"({"delays":{"country":0.4,"commonInfo":0.4}})");
    InfoServer s(e2e::scenarioPath("server-down.json"));
    ASSERT_GT(s.port(), 0);
    GameProcess g(flagsFor(s));
    ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
    ASSERT_EQ(shownPanel(g), "AlertNetwork");
    EXPECT_EQ(g.object("StartButton")["active"], false);

    ASSERT_TRUE(s.switchTo(dir + "/slow-up.json"));
    EXPECT_EQ(g.tap("Retry")["hit"], "Retry");
    g.advance(0.05);
    EXPECT_EQ(shownPanel(g), "AlertNetwork"); // the notice stays while the chain runs
    EXPECT_EQ(g.tap("Retry")["hit"], "Retry");
    // Neither retry cancels the other: both chains run to their end and each hands over, which
    // makes the count 2.
    ASSERT_TRUE(waitFor(g, [&] { return g.state()["Velmo.handOverCount"] == 2; }))
        << g.state().dump() << "\n"
        << s.log();
    EXPECT_EQ(g.object("VelmoCanvas")["canvas"], false);
    EXPECT_EQ(g.object("VelmoObject")["collider"], false);
    EXPECT_EQ(g.object("StartButton")["active"], true);
    // One request belongs to the failed chain at the start and one to each of the two retries. The
    // helper is told to wait for three, since its default would let it return after the first.
    EXPECT_EQ(logCount(s, "Mode=Nortification", 3), 3);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(VelmoE2E, NewsLinkAndClosingTheNewsHandsOver) {
    const std::string dir = e2e::makeTempDir();
    // This second scenario carries a link with a file: address, for the part of the test that
    // expects the game to refuse it.
    writeFile(dir + "/file.json", R"({"notification":[{"DiscriptJP":"お知らせ","DiscriptEN":"News",
        "LinkURL":"file:///etc/passwd"}]})");
    {
        InfoServer s(e2e::scenarioPath("news.json"));
        GameProcess g(flagsFor(s));
        // Waits for the button itself, because it has to be active before it can be tapped.
        ASSERT_TRUE(waitFor(g, [&] { return g.object("Close").value("active", false); }));
        EXPECT_EQ(g.object("Check")["active"], true);
        g.tap("Check");
        g.advance(0.05);
        bool opened = false;
        for (auto& c : g.calls())
            if (c["type"] == "openURL" && c["url"] == "https://www.example.invalid/news")
                opened = true;
        EXPECT_TRUE(opened);
        g.tap("Close");
        // Closing happens in two steps. After 0.1 seconds the panel is gone but its layer is still
        // on; by 0.4 seconds the layer and its collider are off and the hand-over has been
        // counted.
        g.advance(0.1);
        EXPECT_EQ(shownPanel(g), "");
        EXPECT_EQ(g.object("VelmoCanvas")["canvas"], true);
        g.advance(0.3);
        EXPECT_EQ(g.object("VelmoCanvas")["canvas"], false);
        EXPECT_EQ(g.object("VelmoObject")["collider"], false);
        EXPECT_EQ(g.state()["Velmo.handOverCount"], 1);
    }
    {
        InfoServer s(dir + "/file.json");
        GameProcess g(flagsFor(s));
        ASSERT_TRUE(waitFor(g, [&] { return g.object("Check").value("active", false); }));
        g.tap("Check");
        g.advance(0.05);
        // No outside call at all may follow the tap; the refusal shows only as a log line.
        for (auto& c : g.calls())
            EXPECT_NE(c["type"], "openURL");
        EXPECT_TRUE(g.hasLogLine("Refused news link: file:///etc/passwd"));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// One https server answers two games that differ in whether their config names our CA, so the
// different endings come from the certificate check.
TEST(VelmoE2E, HttpsTrustsOurCaOnly) {
    const std::string dir = e2e::makeTempDir();
    const std::string ca = dir + "/ca";
    pid_t pid = e2e::spawnQuiet(
        {"/bin/bash", std::string(REVERSI_SOURCE_DIR) + "/tools/make-local-ca.sh", ca},
        dir + "/ca.log");
    int st = 0;
    ASSERT_GT(pid, 0);
    // The script must have finished before the server starts, because the server is given the
    // certificate and key it writes.
    waitpid(pid, &st, 0);
    // The exit status has a meaning only after a normal exit, so WIFEXITED is tested first. On
    // failure the script's own output is shown.
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << e2e::readFile(dir + "/ca.log");
    InfoServer s(e2e::scenarioPath("all-clear.json"),
                 {"--tls", ca + "/server.pem", ca + "/server.key"});
    ASSERT_GT(s.port(), 0) << s.log();
    {
        GameProcess g(
            {"--config", s.config("https", "localhost", ca + "/ca.pem"), "--platform", "android"});
        ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
        EXPECT_EQ(g.state()["Velmo.handOverCount"], 1);
    }
    {
        // Without our CA the server's certificate is from an unknown authority: refused.
        GameProcess g({"--config", s.config("https", "localhost"), "--platform", "android",
                       "--utc-offset", "9"});
        ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
        // A refused certificate ends like a server that is down: the network notice appears,
        // nothing is handed over, and the area comes from the offset of 9.
        EXPECT_EQ(shownPanel(g), "AlertNetwork");
        EXPECT_TRUE(g.hasLogLine("LanguageSetting: JP"));
        EXPECT_EQ(g.state()["Velmo.handOverCount"], 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(VelmoE2E, ReviewFlowOnlyOnAndroid) {
    InfoServer s(e2e::scenarioPath("all-clear.json"));
    for (const char* platform : {"android", "ios"}) {
        SCOPED_TRACE(platform);
        GameProcess g({"--config", s.config(), "--platform", platform});
        ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
        EXPECT_EQ(g.store()["ints"]["recReviewPlayCnt"], 5);
        EXPECT_EQ(g.store()["ints"]["recReviewCnt"], 1);
    }
}

// Each language opens and closes the page twice in the same game, so the second round starts from
// what the first close left behind.
TEST(VelmoE2E, PrivacyPageOpensAndClosesTwice) {
    InfoServer s(e2e::scenarioPath("all-clear.json"));
    for (const char* lang : {"ja", "en"}) {
        SCOPED_TRACE(lang);
        GameProcess g(flagsFor(s, {"--language", lang}));
        ASSERT_TRUE(waitFor(g, [&] { return chainEnded(g); }));
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(g.tap("PrivacyButton")["hit"], "PrivacyButton");
            // Half a second covers the slide-in, so the close button is in place when it is
            // tapped.
            g.advance(0.5);
            EXPECT_EQ(g.object("TitleText")["text"],
                      std::string(lang) == "ja" ? "プライバシーポリシー" : "PRIVACY POLICY");
            EXPECT_EQ(g.object("VelmoCanvas")["canvas"], true);
            EXPECT_EQ(g.tap("CloseButton")["hit"], "CloseButton");
            // Only 0.05 seconds pass, so the next tap arrives while the page is still sliding out.
            g.advance(0.05);
            g.tap("CloseButton"); // during the slide-out: ignored
            g.advance(0.5);
            EXPECT_EQ(g.object("WebViewObj")["activeSelf"], false);
            EXPECT_EQ(g.object("VelmoCanvas")["canvas"], false);
        }
        std::vector<std::string> actions, urls;
        for (auto& c : g.calls())
            if (c["type"] == "webView") {
                actions.push_back(c["action"]);
                if (c["action"] == "load") urls.push_back(c["url"]);
            }
        // The exact list shows that each opening creates its own web view and each closing
        // destroys it once. Had the extra tap during the slide-out counted, there would be a
        // further "destroy".
        EXPECT_EQ(actions, (std::vector<std::string>{"create", "load", "show", "destroy", "create",
                                                     "load", "show", "destroy"}));
        ASSERT_EQ(urls.size(), 2u);
        // The page's folder is not the language code in both cases: "ja" leads to jp/, while "en"
        // leads to en/.
        EXPECT_EQ(urls[0], std::string("https://www.example.invalid/appli/privacy/") +
                               (std::string(lang) == "ja" ? "jp/" : "en/"));
    }
}

#endif

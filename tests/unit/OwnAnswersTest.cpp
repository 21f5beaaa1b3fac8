// The settings files an installed game reads, and the answers it gives its own start-up
// checks when no maker's server is configured.
#include "engine/OwnAnswers.h"
#include "common/AllClearAnswers.h"
#include "common/OwnInfoAnswers.h"
#include "desktop/DesktopPaths.h"
#include "engine/BuildSettings.h"
#include "engine/Paths.h"
#include "unit/PlatformTestFiles.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A network client that records what reached it and never answers.
class RecordingNetwork : public eng::IHttpClient {
  public:
    // The list belongs to the test, not to this client. The wrapper takes the client by
    // unique_ptr, so the test keeps reading the URLs through its own vector, which must outlive
    // the client.
    std::vector<std::string>* urls;
    explicit RecordingNetwork(std::vector<std::string>* seen) : urls(seen) {}
    std::shared_ptr<eng::HttpRequest> get(const std::string& url, int) override {
        urls->push_back("GET " + url);
        return std::make_shared<eng::HttpRequest>();
    }
    std::shared_ptr<eng::HttpRequest> postForm(const std::string& url, const eng::HttpForm&,
                                               int) override {
        urls->push_back("POST " + url);
        return std::make_shared<eng::HttpRequest>();
    }
    void poll() override {}
    // Never busy, even with requests handed out, so a busy wrapper in the test below can only be
    // reporting its own pending answers.
    bool busy() const override { return false; }
};

TEST(OwnAnswers, OwnPathsAreAnsweredAtTheNextPollAndOthersGoToTheNetwork) {
    std::vector<std::string> network;
    // The answers come from the same function that the next test calls directly. Here only the
    // wrapping counts: which requests reach it, and when its answers are delivered.
    eng::OwnAnswersHttpClient http(std::make_unique<RecordingNetwork>(&network),
                                   game::ownInfoAnswer);
    auto country = http.get("/appli/ipcheck_v2.php", 60);
    auto info = http.postForm("/appli/AppProperty/mysql_GetData.php", {{"Mode", "CommonInfo"}}, 60);
    auto page = http.get("/appli/bramble_mini_duel/help.php?Lang=Ja", 60);
    auto dropped = http.get("/appli/ipcheck_v2.php", 60);
    dropped.reset(); // released by its caller: nothing is kept for it
    ASSERT_TRUE(country && info && page);
    // Not at once: the waiting code sees the request pending as it would over the network.
    EXPECT_FALSE(country->done);
    EXPECT_TRUE(http.busy());
    // One poll finishes everything that is waiting, the GETs and the POST alike, and skips the
    // request whose caller let go of it.
    http.poll();
    EXPECT_FALSE(http.busy());
    EXPECT_TRUE(country->done && country->success);
    EXPECT_EQ(country->body, "JP");
    EXPECT_EQ(info->body, game::AllClearAnswers::commonInfo());
    EXPECT_TRUE(page->done);
    // done and success are separate: a path with no answer still completes, as a failure with
    // status 404, so that code waiting on done does not wait for ever.
    EXPECT_FALSE(page->success) << "no such own page";
    EXPECT_EQ(page->status, 404);
    // Even the page that got a 404 was not passed on. With no server configured, a path that
    // starts with a single slash has no host to go to.
    EXPECT_TRUE(network.empty());

    // Both addresses carry the very path that was answered above, so the host alone decides. The
    // second starts with a slash like an own path, but two slashes name a host, and a check of the
    // first character only would answer it by mistake. The URL is recorded inside get(), so no
    // poll is needed.
    for (const char* away : {"https://info.maker.example/appli/ipcheck_v2.php",
                             "//info.maker.example/appli/ipcheck_v2.php"})
        http.get(away, 60);
    EXPECT_EQ(network,
              (std::vector<std::string>{"GET https://info.maker.example/appli/ipcheck_v2.php",
                                        "GET //info.maker.example/appli/ipcheck_v2.php"}));
}

TEST(OwnAnswers, TheFourQuestionsGetTheAllClearAnswersAndBadFormsAreRefused) {
    const std::string data = "/appli/AppProperty/mysql_GetData.php";
    struct Case {
        const char* method;
        std::string path;
        eng::HttpForm form;
        long status;
        std::string body;
    };
    // A known path with the wrong method gives 405; the right method with a bad form gives 400. An
    // empty Bundle counts as a missing one, the third question needs OS as well as Bundle, and a
    // form with Mode twice is refused although its first Mode alone would be accepted.
    const Case cases[] = {
        {"GET", "/appli/ipcheck_v2.php", {}, 200, "JP"},
        {"POST", data, {{"Mode", "CommonInfo"}}, 200, game::AllClearAnswers::commonInfo()},
        {"POST",
         data,
         {{"Mode", "Property"}, {"Bundle", "b1"}},
         200,
         game::AllClearAnswers::property("b1")},
        {"POST",
         data,
         {{"Mode", "Nortification"}, {"OS", "Android"}, {"Bundle", "b1"}},
         200,
         "null"},
        {"POST", "/appli/ipcheck_v2.php", {}, 405, ""},
        {"GET", data, {}, 405, ""},
        {"POST", data, {}, 400, ""},
        {"POST", data, {{"Mode", "Other"}}, 400, ""},
        {"POST", data, {{"Mode", "Property"}}, 400, ""},
        {"POST", data, {{"Mode", "Property"}, {"Bundle", ""}}, 400, ""},
        {"POST", data, {{"Mode", "CommonInfo"}, {"Mode", "Property"}}, 400, ""},
        {"POST", data, {{"Mode", "Nortification"}, {"Bundle", "b1"}}, 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        auto answer = game::ownInfoAnswer(c.method, c.path, c.form);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, c.status);
        // The empty bodies in the refused rows are not compared; for those only the status is
        // fixed.
        if (c.status == 200) {
            EXPECT_EQ(answer->body, c.body);
        }
    }
    // A path it does not know gives no value at all, not a 404 answer, so the caller can tell "not
    // mine" from "mine but refused".
    EXPECT_FALSE(game::ownInfoAnswer("GET", "/appli/privacy/en/", {}).has_value());
    // The property answer names the asking bundle in the app's row, as the real server does.
    EXPECT_NE(game::AllClearAnswers::property("b1").find(R"("Bundle":"b1","AndroidID":"b1")"),
              std::string::npos);
}

// The system's file, then the user's, then --config: each over the one before, key by key.
TEST(SettingsFiles, LaterFilesWinKeyByKeyAndABadOneNamesFileAndKey) {
    testfiles::TempDir dir;
    const std::string system = dir.file("system.json"), user = dir.file("user.json"),
                      missing = dir.file("missing.json");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(system)
        << R"({"infoServerUrl":"https://sys.example","supportMail":"s@x","bundle":"sb"})";
    std::ofstream(user) << R"({"supportMail":"u@x"})";
    eng::BuildSettings s;
    s.path = "built-in";
    std::string from = "the built-in settings";
    // The empty name and the missing file are skipped without an error. The user's file then
    // replaces supportMail (s@x becomes u@x) and leaves the two keys it does not mention as the
    // system's file set them.
    ASSERT_FALSE(s.loadLayers({"", system, missing, user}, &from).has_value());
    EXPECT_EQ(s.infoServerUrl, "https://sys.example");
    EXPECT_EQ(s.supportMail, "u@x");
    EXPECT_EQ(s.bundle, "sb");
    // Loading layers leaves path alone; the origin of the server address is reported through the
    // second argument instead. The user's file is read last but sets no server, so it does not
    // become the origin.
    EXPECT_EQ(s.path, "built-in");
    EXPECT_EQ(from, system) << "the file that set the server is named in its errors";

    // An unknown key, a value of the wrong type and text that stops half-way. Each goes into the
    // user's file behind a good system file, so the error has to pick out the right one of the
    // two.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"suportMail":"typo"})", "\"suportMail\""},
        {R"({"requirePlayCount":"5"})", "\"requirePlayCount\""},
        {R"({"bundle":)", "JSON"},
    };
    for (auto [text, word] : bad) {
        SCOPED_TRACE(text);
        std::ofstream(user, std::ios::trunc) << text;
        eng::BuildSettings t;
        auto err = t.loadLayers({system, user});
        ASSERT_TRUE(err.has_value());
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the file's path and a colon.
        EXPECT_EQ(err->rfind(user + ": ", 0), 0u) << *err;
        EXPECT_NE(err->find(word), std::string::npos) << *err;
    }
    // A folder or an unreadable file where a settings file belongs is an error, not skipped.
    std::filesystem::create_directory(dir.file("folder.json"));
    eng::BuildSettings t;
    auto err = t.loadLayers({dir.file("folder.json")});
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("folder.json"), std::string::npos);
}

TEST(SettingsFiles, TheUsersFileFollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied before the first setenv, which may invalidate what getenv returned. From here on the
    // two pointers only tell whether each variable was set.
    std::string keepXdg = oldXdg ? oldXdg : "", keepHome = oldHome ? oldHome : "";
    setenv("HOME", "/home/player", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(eng::userSettingsFile("reversi"), "/cfg/reversi/settings.json");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: does not count
    EXPECT_EQ(eng::userSettingsFile("reversi"), "/home/player/.config/reversi/settings.json");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    // With neither variable there is no place to look, and the empty name is one that loadLayers
    // skips.
    EXPECT_EQ(eng::userSettingsFile("reversi"), "");
    // Both variables are unset at this point, so one that was missing at the start needs no step
    // to stay missing.
    if (oldXdg) setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    if (oldHome) setenv("HOME", keepHome.c_str(), 1);
}

} // namespace

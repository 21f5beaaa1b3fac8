// The small platform services: URL checks and openers, build settings, the capped JSON
// reader, the scripted review and tracking clients, the share sheets and the folders.
#include "app/GameIdentity.h"
#include "desktop/AppRunner.h"
#include "desktop/DesktopPaths.h"
#include "desktop/DesktopUrlOpener.h"
#include "desktop/ShareSheet.h"
#include "engine/BuildSettings.h"
#include "engine/CallLog.h"
#include "engine/JsonReader.h"
#include "engine/Log.h"
#include "engine/Options.h"
#include "engine/Paths.h"
#include "engine/Platform.h"
#include "engine/ReviewClient.h"
#include "engine/TrackingClient.h"
#include "engine/UrlOpener.h"
#include "headless/RecordingReviewClient.h"
#include "headless/RecordingShareSheet.h"
#include "headless/RecordingUrlOpener.h"
#include "headless/ScriptedTrackingClient.h"
#include "headless/UnavailableServices.h"
#include "unit/PlatformTestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(UrlCheck, OnlyWebAndMailAddressesWithoutTricks) {
    // The scheme may be in any case but must match whole, so httpsx fails, and something must
    // follow it. A leading dash is refused because a command given the address could take it for
    // an option. The row with a zero byte passes its length, 22: twenty characters of address, the
    // zero and the x. Without the length the string would end at the zero and become an acceptable
    // address.
    const std::pair<std::string, bool> cases[] = {
        {"https://example.com/page?a=1#top", true},
        {"http://example.com/", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"Mailto:support@example.com?subject=%E3%81%82", true},
        {"https://例え.jp/パス", true}, // bytes above 0x7f are no danger without a shell
        {"", false},
        {"https://", false},
        {"mailto:", false},
        {"-https://example.com", false},
        {"--help", false},
        {"https://example.com/a b", false},
        {"https://example.com/\tx", false},
        {"https://example.com/\nInjected: line", false},
        {std::string("https://example.com/\0x", 22), false},
        {"https://example.com/\x7f", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/", false},
        {"market://details?id=x", false},
        {"httpsx://example.com", false},
        {"example.com", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(eng::isOpenableUrl(url), ok) << url;
}

TEST(UrlCheck, RecordingOpenerRecordsOnlyAcceptedAddresses) {
    eng::CallLog calls;
    eng::Log log(false);
    eng::RecordingUrlOpener opener(calls, log);
    EXPECT_TRUE(opener.open("https://example.com/x"));
    EXPECT_FALSE(opener.open("https://example.com/\nfake line"));
    EXPECT_FALSE(opener.open("-x"));
    // Refused addresses go to the log and not to the call list, so a test that reads the calls
    // sees only what would have been opened.
    ASSERT_EQ(calls.calls().size(), 1u);
    EXPECT_EQ(calls.calls()[0],
              (nlohmann::json{{"type", "openURL"}, {"url", "https://example.com/x"}}));
    ASSERT_EQ(log.lines().size(), 2u);
    // The refused address is logged on one line, its control bytes spelled out.
    EXPECT_EQ(log.lines()[0], "Refused URL: https://example.com/\\x0afake line");
    EXPECT_EQ(log.lines()[1], "Refused URL: -x");
}

TEST(UrlCheck, DesktopOpenerRefusesWithoutStartingAnything) {
    eng::Log log(false);
    eng::DesktopUrlOpener opener(log);
    EXPECT_FALSE(opener.open("file:///etc/passwd"));
    // The same wording as the recording opener's, and exactly one line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Refused URL: file:///etc/passwd"});
}

TEST(BuildSettings, GoodFileOverridesKeyByKey) {
    testfiles::TempDir dir;
    // The body is a few letters and no real certificate, yet the file is accepted. This test shows
    // that the path is taken over, not that a connection could use the file.
    std::ofstream(dir.file("ca.pem"))
        << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    // The raw string is broken off so that the temporary folder's path can be put in as the caFile
    // value. The file is closed when the statement ends, before loadFile opens it.
    std::ofstream(dir.file("c.json"))
        << R"({"infoServerUrl":"https://127.0.0.1:8443","requirePlayCount":3,
        "caFile":")"
        << dir.file("ca.pem")
        << R"(","statisticsUrl":"http://127.0.0.1:9/s","supportMail":"a@b.c"})";
    eng::BuildSettings s;
    EXPECT_EQ(s.loadFile(dir.file("c.json")), std::nullopt);
    EXPECT_EQ(s.infoServerUrl, "https://127.0.0.1:8443");
    EXPECT_EQ(s.requirePlayCount, 3);
    EXPECT_EQ(s.caFile, dir.file("ca.pem"));
    EXPECT_EQ(s.statisticsUrl, "http://127.0.0.1:9/s");
    EXPECT_EQ(s.supportMail, "a@b.c");
    EXPECT_EQ(s.bundle, eng::BuildSettings{}.bundle); // untouched keys keep their defaults
}

TEST(BuildSettings, BadInputNamesTheProblemAndChangesNothing) {
    // The first row pairs a good address with an unknown key: the good value must not be kept
    // either, so a text is taken whole or not at all. Numbers are not converted: "5" in quotes,
    // 2.5 and 99999999999, which is too large for a 32-bit int, are each refused.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"infoServerUrl":"https://x","hostUrl":"https://y"})", "hostUrl"},
        {R"({"requirePlayCount":"5"})", "requirePlayCount"},
        {R"({"requirePlayCount":2.5})", "requirePlayCount"},
        {R"({"requirePlayCount":99999999999})", "requirePlayCount"},
        {R"({"storeUrl":7})", "storeUrl"},
        {R"({"caFile":null})", "caFile"},
        {R"([1,2])", "object"},
        {R"({"bundle":)", "JSON"},
    };
    for (auto [text, word] : cases) {
        eng::BuildSettings s;
        auto err = s.loadText(text);
        ASSERT_TRUE(err.has_value()) << text;
        EXPECT_NE(err->find(word), std::string::npos) << *err;
        EXPECT_EQ(s.infoServerUrl, eng::BuildSettings{}.infoServerUrl) << text;
        // 5 is the default. The row with "5" in quotes would pass this line even if the text were
        // converted, so for that row the error check above is what counts.
        EXPECT_EQ(s.requirePlayCount, 5);
    }
    eng::BuildSettings s;
    // A file asked for on its own must exist; only loadLayers passes over a missing one.
    EXPECT_TRUE(s.loadFile("/nonexistent/settings.json").has_value());
}

// Values that could only fail later (a notice and a log line at the first request) are
// refused when the settings are read, naming the key and why.
TEST(BuildSettings, AddressesTheNetworkRulesRefuseAndBadCaFilesAreRefusedAtLoad) {
    testfiles::TempDir dir;
    std::ofstream(dir.file("notpem.txt")) << "just text";
    std::filesystem::create_directory(dir.file("folder"));
    const std::pair<std::string, const char*> cases[] = {
        {R"({"infoServerUrl":"http://info.example.com"})", "plain http"},
        {R"({"infoServerUrl":"ftp://127.0.0.1"})", "scheme"},
        {R"({"infoServerUrl":"file:///etc/passwd"})", "file:///etc/passwd"},
        {R"({"infoServerUrl":"not a url"})", "Malformed"},
        {R"({"infoServerUrl":""})", nullptr}, // no maker's server: the game's own answers
        {R"({"caFile":")" + dir.file("missing.pem") + R"("})", "No such file"},
        {R"({"caFile":")" + dir.file("folder") + R"("})", "folder"},
        {R"({"caFile":")" + dir.file("notpem.txt") + R"("})", "PEM"},
        {R"({"infoServerUrl":"http://127.0.0.1:8080"})", nullptr}, // loopback http: allowed
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(text);
        // One file is rewritten for each row, while the options and the platform are built anew,
        // so nothing carries over from the row before.
        std::ofstream(dir.file("config.json"), std::ios::trunc) << text;
        eng::Options options;
        options.headless = true;
        // Keeps the platform's data inside the temporary folder and out of the user's own.
        options.dataDir = dir.file("data");
        options.configFile = dir.file("config.json");
        eng::Platform platform;
        auto err = eng::buildPlatform(platform, options, game::identity());
        if (!why) {
            // The streamed message is evaluated only if the check fails, and then err holds a
            // value, so the dereference is sound.
            EXPECT_FALSE(err.has_value()) << *err;
            continue;
        }
        ASSERT_TRUE(err.has_value());
        // Each row sets exactly one key, so the key that the error must name can be read off the
        // row's own text.
        const char* key =
            text.find("caFile") != std::string::npos ? "\"caFile\"" : "\"infoServerUrl\"";
        EXPECT_NE(err->find(key), std::string::npos) << *err;
        EXPECT_NE(err->find(why), std::string::npos) << *err;
    }
    // A folder given as the settings file says so.
    eng::BuildSettings s;
    auto err = s.loadFile(dir.file("folder"));
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("folder"), std::string::npos) << *err;
}

// Builds depth opening marks followed by as many closing ones, with nothing inside: nested(3) is
// [[[]]].
std::string nested(int depth, const char* open = "[", const char* close = "]") {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += open;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s;
}

TEST(JsonReader, RefusesTooDeepTooBigAndNotJson) {
    // The default limit is 32 levels and includes the 32nd. The optional arguments are the largest
    // size in bytes and then the depth, so the calls with 1 << 20 leave ample size and test a
    // depth limit of 3 alone.
    EXPECT_TRUE(eng::parseJsonCapped(nested(32)));
    EXPECT_FALSE(eng::parseJsonCapped(nested(33)));
    EXPECT_FALSE(eng::parseJsonCapped(nested(100000))); // would exhaust a recursive reader
    EXPECT_TRUE(eng::parseJsonCapped(nested(3), 1 << 20, 3));
    EXPECT_FALSE(eng::parseJsonCapped(nested(4), 1 << 20, 3));
    // Thirty-three objects, one inside the other around a 1: objects count towards the same limit
    // as arrays.
    std::string objects;
    for (int i = 0; i < 33; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(33, '}');
    EXPECT_FALSE(eng::parseJsonCapped(objects));
    // Brackets inside strings, escaped quotes included, are text, not nesting.
    std::string inString = "[\"" + nested(50) + "\\\"" + nested(50) + "\"]";
    // Each run of 50 brackets would break the limit of 32 if it were counted. The escaped quote
    // between the runs must not be taken for the end of the string, or the second run would count
    // as nesting.
    auto parsed = eng::parseJsonCapped(inString);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)[0].get<std::string>(), nested(50) + "\"" + nested(50));

    // 98 letters and two quotes make 100 bytes, so a cap of 100 lets the text through and 99 does
    // not: the cap itself is allowed.
    const std::string big = "\"" + std::string(98, 'x') + "\""; // 100 bytes
    EXPECT_TRUE(eng::parseJsonCapped(big, 100));
    EXPECT_FALSE(eng::parseJsonCapped(big, 99));

    // Besides cut-off text, the list has a trailing comma, words after a complete value and a byte
    // that is not valid UTF-8. Each must give an empty result rather than an exception.
    for (const char* bad :
         {"", "{", "{\"a\":1", "[1,]", "{\"a\":1} trailing", "nope", "\"\xff\""}) {
        EXPECT_FALSE(eng::parseJsonCapped(bad)) << bad;
    }
    auto ok = eng::parseJsonCapped(R"({"country":"JP","list":[1,2,{"x":null}]})");
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["country"], "JP");
}

TEST(ReviewClient, ScriptedOutcomes) {
    using eng::ReviewOutcome;
    struct Case {
        const char* flag;
        int requestError;
        int launchError;
    };
    // Each word makes at most one of the two steps fail: request-error gives -1 from the request
    // and leaves the launch at 0, launch-error does the reverse with -100.
    const Case cases[] = {{"ok", 0, 0}, {"request-error", -1, 0}, {"launch-error", 0, -100}};
    for (const Case& c : cases) {
        auto outcome = eng::parseReviewOutcome(c.flag);
        ASSERT_TRUE(outcome) << c.flag;
        eng::CallLog calls;
        eng::RecordingReviewClient client(calls, *outcome);
        auto request = client.requestReviewFlow();
        EXPECT_TRUE(request->done);
        EXPECT_EQ(request->error, c.requestError) << c.flag;
        // Launched even after a scripted request error: the client does not enforce the order, so
        // leaving out the launch after a failed request is up to its caller.
        auto launch = client.launchReviewFlow();
        EXPECT_TRUE(launch->done);
        EXPECT_EQ(launch->error, c.launchError) << c.flag;
        // Failed steps are recorded as well, because the list holds what was asked, not what
        // worked.
        ASSERT_EQ(calls.calls().size(), 2u);
        EXPECT_EQ(calls.calls()[0]["type"], "reviewRequest");
        EXPECT_EQ(calls.calls()[1]["type"], "reviewLaunch");
    }
    // The words are matched with their case, so "OK" is not "ok".
    EXPECT_FALSE(eng::parseReviewOutcome("OK"));
    eng::CallLog calls;
    eng::RecordingReviewClient client(calls, ReviewOutcome::Ok);
    EXPECT_EQ(client.errorName(0), "NoError");
    EXPECT_EQ(client.errorName(-1), "PlayStoreNotFound");
    EXPECT_EQ(client.errorName(-100), "InternalError");
    eng::UnavailableReviewClient none;
    // The request comes back already done and carrying an error, so code that waits on done goes
    // on without a special case. The code is turned into a name by the same client that gave it.
    auto op = none.requestReviewFlow();
    EXPECT_TRUE(op->done);
    EXPECT_EQ(none.errorName(op->error), "NotAvailable");
}

TEST(TrackingClient, ScriptedStatusesAndNames) {
    using T = eng::ITrackingClient;
    const std::pair<const char*, T::Status> cases[] = {{"unavailable", T::NotSupported},
                                                       {"denied", T::Denied},
                                                       {"authorized", T::Authorized},
                                                       {"not-determined", T::NotDetermined},
                                                       {"restricted", T::Restricted}};
    testfiles::TempDir dir;
    const std::string data = dir.str();
    for (auto [flag, status] : cases) {
        auto parsed = eng::parseTrackingFlag(flag);
        // An empty optional is not equal to any status, so this also fails when the word is not
        // known.
        ASSERT_EQ(parsed, status) << flag;
        // The flag parser takes every word the mapping knows, and the headless platform
        // reports the status it names.
        const char* argv[] = {"reversi",    "--headless", "--platform", "ios",
                              "--data-dir", data.c_str(), "--tracking", flag};
        eng::Options options;
        // 8 is the number of entries in argv and has to change with the list. The path in it
        // points into data, which is declared outside the loop and stays alive.
        auto err = eng::Options::parse(8, argv, options);
        ASSERT_FALSE(err.has_value()) << *err;
        EXPECT_EQ(options.tracking, flag);
        eng::Platform platform;
        ASSERT_FALSE(eng::buildPlatform(platform, options, game::identity()).has_value());
        ASSERT_TRUE(platform.tracking);
        EXPECT_EQ(platform.tracking->status(), status) << flag;
        eng::CallLog calls;
        eng::ScriptedTrackingClient client(calls, status);
        // Available means that the question can be asked, not that tracking is allowed: Denied and
        // Restricted count as available, and only NotSupported does not.
        EXPECT_EQ(client.available(), status != T::NotSupported);
        std::optional<T::Status> got;
        // The callback writes to a local by reference, which is sound because it runs before
        // request() returns.
        client.request([&](T::Status s) { got = s; });
        EXPECT_EQ(got, status); // called back at once
        // Asking is recorded for every status, NotSupported included.
        ASSERT_EQ(calls.calls().size(), 1u);
        EXPECT_EQ(calls.calls()[0]["type"], "trackingRequest");
    }
    EXPECT_FALSE(eng::parseTrackingFlag("yes"));
    {
        const char* argv[] = {"reversi", "--tracking", "yes"};
        eng::Options options;
        // The command line refuses the same word that parseTrackingFlag does, so a misspelt status
        // stops the start instead of falling back to some default.
        EXPECT_TRUE(eng::Options::parse(3, argv, options).has_value());
    }
    eng::UnavailableTrackingClient none;
    EXPECT_FALSE(none.available());
    std::optional<T::Status> got;
    // The callback is still called, and at once, so a caller that continues from it does not get
    // stuck on a platform without the service.
    none.request([&](T::Status s) { got = s; });
    EXPECT_EQ(got, T::NotSupported);
    EXPECT_STREQ(T::statusName(T::NotSupported), "NotSupported");
    EXPECT_STREQ(T::statusName(T::Denied), "Denied");
    EXPECT_STREQ(T::statusName(T::Authorized), "Authorized");
}

// Gives the file's bytes unchanged, or an empty string if it cannot be opened, so a missing copy
// shows up as a failed comparison with PNGDATA.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ShareSheet, DesktopSavesThePictureUnderANewNameEachTime) {
    testfiles::TempDir dir;
    std::ofstream(dir.file("shot.png"), std::ios::binary) << "PNGDATA";
    eng::Log log(false);
    eng::DesktopShareSheet sheet(log, dir.file("Pictures/sub"), "bramble"); // made on demand
    sheet.share("勝ちました", "https://example.com", dir.file("shot.png"));
    std::string first = sheet.lastSavedImage();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(readAll(first), "PNGDATA");
    std::string name = fs::path(first).filename().string();
    EXPECT_EQ(name.rfind("bramble-", 0), 0u) << name;
    EXPECT_EQ(fs::path(first).extension(), ".png");
    // told and saved are separate: the failed share at the end is still told to the player but not
    // marked as saved.
    EXPECT_TRUE(sheet.lastOutcome().told && sheet.lastOutcome().saved);
    EXPECT_EQ(sheet.lastOutcome().savedAs, first);
    sheet.share("again", "", dir.file("shot.png"));
    // The two shares can come within the same second, so a name built from the time in seconds
    // alone would not be enough.
    EXPECT_NE(sheet.lastSavedImage(), first);
    EXPECT_EQ(readAll(first), "PNGDATA"); // the first copy is not overwritten

    sheet.share("no picture", "", dir.file("missing.png"));
    // A failed share clears the path. If it kept the one from the share before, the caller would
    // report an old picture as the new one.
    EXPECT_TRUE(sheet.lastSavedImage().empty());
    EXPECT_TRUE(sheet.lastOutcome().told);
    EXPECT_FALSE(sheet.lastOutcome().saved);
}

TEST(ShareSheet, RecordingSheetRecordsTheThreeParts) {
    eng::CallLog calls;
    eng::RecordingShareSheet sheet(calls);
    sheet.share("text", "https://x", "/tmp/shot.png");
    ASSERT_EQ(calls.calls().size(), 1u);
    // The picture's path is recorded as given; unlike the desktop sheet, this one makes no copy,
    // so the expected value is the argument itself.
    EXPECT_EQ(calls.calls()[0], (nlohmann::json{{"type", "share"},
                                                {"text", "text"},
                                                {"url", "https://x"},
                                                {"image", "/tmp/shot.png"}}));
}

// Sets environment variables for one test and puts them back afterwards.
class EnvGuard {
  public:
    // A null value unsets the variable. Only the first change of a name saves its old value: the
    // Paths test sets HOME to a temporary folder and later unsets it, and saving again then would
    // store the temporary folder as the one to restore.
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string because the pointer from getenv may not survive the setenv
            // below. No value means that the variable was not set, which is not the same as set to
            // an empty string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Runs on every way out of the test, including the early return of a failed ASSERT, so later
    // tests in the same process find the environment as it was.
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Paths, FollowTheXdgRules) {
    testfiles::TempDir dir;
    // Declared after dir, so it is destroyed first: HOME stops pointing into the temporary folder
    // before dir itself goes.
    EnvGuard env;
    env.set("HOME", dir.str().c_str());
    env.set("XDG_DATA_HOME", nullptr);
    env.set("XDG_CACHE_HOME", "relative/cache"); // not absolute: ignored
    env.set("XDG_PICTURES_DIR", nullptr);
    // The log may be null. With no usable variable the folders come from HOME, and the call also
    // creates them, as the checks below confirm.
    eng::DesktopPaths p = eng::desktopPaths(nullptr, "reversi");
    EXPECT_EQ(p.dataDir, dir.str() + "/.local/share/reversi");
    EXPECT_EQ(p.cacheDir, dir.str() + "/.cache/reversi");
    EXPECT_TRUE(fs::is_directory(p.dataDir));
    EXPECT_TRUE(fs::is_directory(p.cacheDir));
    EXPECT_EQ(eng::picturesDir(), dir.str() + "/Pictures");

    env.set("XDG_DATA_HOME", dir.file("data").c_str());
    env.set("XDG_CACHE_HOME", dir.file("cache").c_str());
    env.set("XDG_PICTURES_DIR", dir.file("pics").c_str());
    p = eng::desktopPaths(nullptr, "reversi");
    EXPECT_EQ(p.dataDir, dir.file("data") + "/reversi");
    EXPECT_EQ(p.cacheDir, dir.file("cache") + "/reversi");
    // The pictures folder is used as it is, while the data and cache folders get the game's name
    // added.
    EXPECT_EQ(eng::picturesDir(), dir.file("pics"));

    env.set("HOME", nullptr);
    // An empty variable counts as unset; otherwise the data folder would become /reversi at the
    // root.
    env.set("XDG_DATA_HOME", "");
    env.set("XDG_CACHE_HOME", nullptr);
    eng::Log log(false);
    p = eng::desktopPaths(&log, "reversi");
    // Without HOME the folders go under /tmp, with the user's id in the name so that two users on
    // one machine do not share them. The log must then not be empty, as this place is not a
    // lasting one.
    const std::string fallback = "/tmp/reversi-" + std::to_string(::getuid());
    EXPECT_EQ(p.dataDir, fallback + "/data/reversi");
    EXPECT_EQ(p.cacheDir, fallback + "/cache/reversi");
    EXPECT_FALSE(log.lines().empty());
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link, so a link to some private folder
    // elsewhere would not pass for the folder.
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    // 0077 picks out the rights of group and others: mode 0700 leaves 0 and passes, while 0755
    // leaves 055 and fails.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

} // namespace

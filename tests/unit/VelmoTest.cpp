// The maker's module in-process: answer handling, the chain's decision, the notice panels,
// the review countdown, tracking consent and the page viewer, on a world with recording
// platform services and a scripted HTTP client.
#include "common/Velmo.h"
#include "PlatformTestFiles.h"
#include "app/CmnMng.h"
#include "app/GameIdentity.h"
#include "common/VelmoAnswers.h"
#include "common/VoWebViewMng.h"
#include "desktop/CurlHttpClient.h"
#include "desktop/SdlRenderer.h"
#include "engine/Canvas.h"
#include "engine/Clock.h"
#include "engine/HttpClient.h"
#include "engine/KeyValueStore.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/ReviewClient.h"
#include "engine/TrackingClient.h"
#include "engine/UIButton.h"
#include "engine/UIText.h"
#include "engine/UrlOpener.h"
#include "engine/WebView.h"
#include "engine/World.h"
#include "headless/RecordingReviewClient.h"
#include "headless/RecordingUrlOpener.h"
#include "headless/RecordingWebView.h"
#include "headless/ScriptedTrackingClient.h"
#include "headless/SilentAudio.h"
#include "layout/Layouts.h"
#include "progress/DataMng.h"
#include "screens/UiMng.h"
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

using game::Velmo;
using game::VelmoAnswers;
using game::VoWebViewMng;

namespace {

// A finished request with status 200. The handlers under test take such a request directly, so a
// case needs just its body text.
eng::HttpRequest ok(const std::string& body) {
    eng::HttpRequest r;
    r.done = true;
    r.success = true;
    r.status = 200;
    r.body = body;
    return r;
}
// A finished request that did not succeed: status and body keep their defaults and the reason is
// in error alone. The refusal cases below expect that text to be logged without the "Failed: "
// prefix.
eng::HttpRequest failed(const std::string& error) {
    eng::HttpRequest r;
    r.done = true;
    r.error = error;
    return r;
}

// Compares whole lines and ignores their position, so a test can look for one message among all
// that a chain logged. A message known only in part needs its own search.
bool hasLine(const eng::Log& log, const std::string& line) {
    for (auto& l : log.lines())
        if (l == line) return true;
    return false;
}

// Answers the four questions from a table; records what was asked, in order.
class ScriptedHttp : public eng::IHttpClient {
  public:
    // The country question is a GET and is filed under "country"; the POST questions are filed
    // under their Mode value. The defaults describe a clear start: a known country, no rows and no
    // news. A test replaces entries before Init or before "Retry", because the answer is picked
    // when the request is sent.
    std::map<std::string, eng::HttpRequest> answers{{"country", ok("JP")},
                                                    {"CommonInfo", ok("[]")},
                                                    {"Property", ok("[]")},
                                                    {"Nortification", ok("null")}};
    // The request as the module passed it; a GET leaves the form empty.
    struct Sent {
        std::string url;
        eng::HttpForm form;
        int timeout;
    };
    // Filled before the answer is chosen, so held requests are in it as well. Two complete chains
    // leave 8 entries.
    std::vector<Sent> sent;
    // Questions whose requests stay pending until the test finishes them (finish()).
    std::set<std::string> hold;
    // The mode and the pending request, oldest first. The request object is shared with whoever
    // sent the question, so writing to it here is what the sender sees.
    std::vector<std::pair<std::string, std::shared_ptr<eng::HttpRequest>>> held;

    // Of the four questions just the country one is a GET, so the address does not have to be
    // examined to choose the answer.
    std::shared_ptr<eng::HttpRequest> get(const std::string& url, int timeout) override {
        sent.push_back({url, {}, timeout});
        return answer("country");
    }
    std::shared_ptr<eng::HttpRequest> postForm(const std::string& url, const eng::HttpForm& form,
                                               int timeout) override {
        sent.push_back({url, form, timeout});
        // Relies on Mode being the first pair of the form. If the module sent Bundle first, the
        // lookup would miss the table's keys and the chain would not get its scripted answer.
        return answer(form.empty() ? "" : form.front().second);
    }
    // Finishes the oldest held request with the given answer.
    void finish(const eng::HttpRequest& with) {
        // A fatal assertion in a helper leaves the helper, not the test that called it: with
        // nothing held the test is marked as failed and runs on after finish().
        ASSERT_FALSE(held.empty());
        *held.front().second = with;
        // Drops just this list's share of the request; the pointer that get() or postForm()
        // returned stays valid for its holder.
        held.erase(held.begin());
    }
    // Nothing to drive here: a request is complete when it is returned, or becomes complete
    // through finish().
    void poll() override {}
    bool busy() const override { return false; }

  private:
    // An answer that is not held is copied out of the table, so changing the table later does not
    // touch a request already handed out. A held one starts as a default request, and the same
    // object goes into the list and to the caller.
    std::shared_ptr<eng::HttpRequest> answer(const std::string& mode) {
        if (!hold.count(mode)) return std::make_shared<eng::HttpRequest>(answers[mode]);
        auto pending = std::make_shared<eng::HttpRequest>();
        held.emplace_back(mode, pending);
        return pending;
    }
};

// What a test may vary about the device and its services. Tests fill it with designated
// initializers, which must follow the order of declaration: kind before review, and review before
// tracking. Reordering the fields would break those calls at compile time.
struct Options {
    std::string language = "ja";
    eng::PlatformKind kind = eng::PlatformKind::Android;
    eng::ReviewOutcome review = eng::ReviewOutcome::Ok;
    eng::ITrackingClient::Status tracking = eng::ITrackingClient::NotSupported;
    int utcOffsetHours = 0;
    std::int64_t startUtc = 1767225600; // 2026-01-01T00:00:00Z
};

// A complete world around one module object: real store, resources and off-screen renderer, with
// recorders for the outside services. The constructor does not start the chain; a test adjusts
// answers and settings first and then calls Init. Tests that need no chain leave Init out and call
// the module directly.
struct VelmoWorld {
    eng::Platform platform;
    std::unique_ptr<eng::World> world;
    // Borrowed: platform.http owns the client. The pointer ends with it, so a test that installs
    // another client must not use this one afterwards.
    ScriptedHttp* http = nullptr;
    std::filesystem::path dir;

    explicit VelmoWorld(Options o = {}) {
        // The module keeps flags, the hand-over count and lists in statics, which outlive a world.
        // They are reset before the new object exists, so a test must set statics such as
        // devSkipChecks after constructing the world.
        layout::resetGameStatics();
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal. A folder for each world keeps stores apart when a
        // test builds several worlds.
        char tmpl[] = "/tmp/velmo-test-XXXXXX";
        dir = mkdtemp(tmpl);
        platform.log = eng::Log(false);
        platform.headless = true;
        // Copies the whole settings block, so the single values below must be set after it or they
        // would be overwritten.
        platform.settings = game::identity().settings;
        platform.device.language = o.language;
        platform.device.platform = o.kind;
        platform.device.appVersion = "1.0.0";
        platform.device.appId = "com.example.own";
        platform.settings.infoServerUrl = "https://info.test";
        platform.settings.webSiteUrl = "https://site.test";
        platform.settings.path = "folderA";
        platform.store =
            std::make_unique<eng::KeyValueStore>((dir / "store.json").string(), &platform.log);
        platform.resources =
            std::make_unique<eng::Resources>(REVERSI_DEFAULT_ASSET_DIR, &platform.log);
        // Takes the resources by reference, so they must be created first. The size of 640 x 1136
        // is also the one the layout tests calculate with.
        platform.renderer =
            eng::SdlRenderer::createOffscreen(640, 1136, *platform.resources, platform.log);
        platform.audio = std::make_unique<eng::SilentAudio>();
        auto h = std::make_unique<ScriptedHttp>();
        // Taken before the move, after which h is empty.
        http = h.get();
        platform.http = std::move(h);
        // The opener, the web views, the review client and the tracking client share
        // platform.calls, so one list holds their calls and the helpers pick entries out by type.
        platform.urlOpener =
            std::make_unique<eng::RecordingUrlOpener>(platform.calls, platform.log);
        platform.webViews = std::make_unique<eng::RecordingWebViewFactory>(platform.calls);
        platform.review = std::make_unique<eng::RecordingReviewClient>(platform.calls, o.review);
        platform.tracking =
            std::make_unique<eng::ScriptedTrackingClient>(platform.calls, o.tracking);
        // The world comes before the clock because the clock is given the address of the world's
        // time. The offset is passed in seconds: 9 hours become 32400.
        world = std::make_unique<eng::World>(platform);
        platform.clock = std::make_unique<eng::SimulatedClock>(o.startUtc, o.utcOffsetHours * 3600,
                                                               &world->timeRef());
        // Last, so that the module finds all the services above in place when its object is
        // created.
        world->instantiate(layout::VelmoObject);
    }
    // The world goes first because it was built on the platform, which is a member and lives until
    // this body ends. The folder is removed after that. The overload with an error code reports a
    // failed removal there and does not throw a file system error out of a destructor.
    ~VelmoWorld() {
        world.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Goes through the static pointer and not through this world, so it does not tell two worlds
    // apart. Tests with several worlds use it with one alive at a time.
    Velmo& v() { return *Velmo::mng; }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world->step(1.0 / 60.0);
    }
    // Converts to steps of 1/60 second. The added half rounds to the nearest frame, since a
    // product such as 0.3 * 60 may fall just under 18 and the cast would then cut it to 17.
    void seconds(double s) { frames(static_cast<int>(s * 60 + 0.5)); }
    // Finds inactive objects too; many checks need that to see that a button or panel is still
    // switched off.
    eng::GameObject& obj(const std::string& name) {
        eng::GameObject* o = world->find(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
    // Takes the parents into account: a panel that is on under a parent that is off counts as
    // inactive. Where just the object's own switch matters, the tests ask activeSelf() instead.
    bool active(const std::string& name) { return obj(name).activeInHierarchy(); }
    // Presses by name, with no screen position involved. Whether a player could see the button is
    // a separate question, which the tests ask with active().
    void tap(const std::string& button) { obj(button).get<eng::UIButton>()->click(); }
    // Addresses in the order they were opened, with the other kinds of recorded calls left out.
    std::vector<std::string> openedUrls() {
        std::vector<std::string> out;
        for (auto& c : platform.calls.calls())
            if (c["type"] == "openURL") out.push_back(c["url"]);
        return out;
    }
};

} // namespace

// --- the version check ---

TEST(VelmoVersion, DigitCountRuleScalesOnlyOurNumberOnce) {
    // The versions are compared as numbers without their dots. When the digit counts differ, our
    // number is multiplied by ten once, whichever side is longer. So 2.0.0 gives 200 and 10.0.0
    // gives 1000; with three digits against four ours becomes 2000, which is not below 1000, and
    // no update is signalled.
    struct Case {
        const char* own;
        const char* store;
        bool update;
    } cases[] = {
        {"1.2", "1.2.1", true},                                // 120 < 121
        {"1.3.0", "1.3", false},                               // 1300 against 13
        {"1.2.1", "1.3", false},                               // 1210 against 13
        {"1.2.1", "1.2.2", true},                              // same length
        {"1.0.0", "1.0.0", false}, {"2.0.0", "10.0.0", false}, // 2000 against 1000
        {"1.0.0", "9.9.9", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " vs " + c.store);
        // Before the store version is set, since Version is static and belongs to what the reset
        // may touch.
        layout::resetGameStatics();
        Velmo v;
        eng::Log log(false);
        Velmo::Version = c.store;
        v.VersionCheck(c.own, log);
        EXPECT_EQ(v.UpdateFlag, c.update);
    }
}

TEST(VelmoVersion, ReviewVersionAndUnreadableVersionsSignalNoUpdate) {
    layout::resetGameStatics();
    eng::Log log(false);
    Velmo v;
    // When our version equals the review version the check ends without a signal, even against a
    // far higher store version, and logs nothing.
    Velmo::ReviewVer = "1.0.0";
    Velmo::Version = "9.9.9";
    v.VersionCheck("1.0.0", log);
    EXPECT_FALSE(v.UpdateFlag);
    EXPECT_TRUE(log.lines().empty());

    // No digits, a letter, a number beyond 32 bits, a sign inside and a leading blank. Each is
    // refused with one log line. ReviewVer is set to something other than 1.0.0 first, because the
    // review rule would otherwise end the check before the text is read.
    for (const char* bad : {"", "1.a", "99999999999", "1.-2", " 1.0"}) {
        SCOPED_TRACE(bad);
        Velmo w;
        eng::Log l(false);
        Velmo::ReviewVer = "0.0.0";
        Velmo::Version = bad;
        w.VersionCheck("1.0.0", l);
        EXPECT_FALSE(w.UpdateFlag);
        EXPECT_EQ(l.lines().size(), 1u);
    }
    EXPECT_EQ(VelmoAnswers::VersionNumber("2147483647"), 2147483647);
    EXPECT_EQ(VelmoAnswers::VersionNumber("2147483648"), std::nullopt);
    EXPECT_EQ(VelmoAnswers::VersionNumber("0.1.0"), 10);
}

// Letter case and surrounding blanks do not matter, but the whole rest must be one of the two
// words. Quotation marks are not stripped, and numbers are not taken as truth values.
TEST(VelmoAnswers, BooleanTexts) {
    EXPECT_EQ(VelmoAnswers::ParseBoolText("true"), true);
    EXPECT_EQ(VelmoAnswers::ParseBoolText(" FALSE\t"), false);
    EXPECT_EQ(VelmoAnswers::ParseBoolText("TrUe"), true);
    for (const char* bad : {"", "yes", "1", "tru", "true false", "\"true\""})
        EXPECT_EQ(VelmoAnswers::ParseBoolText(bad), std::nullopt) << bad;
}

// --- answers of the four steps ---

TEST(VelmoAnswers, CountryTakesTwoCharactersElseTheClockOfUtcPlus9) {
    // The body counts when the request is done and has exactly two characters. Otherwise local
    // hour minus UTC hour decides, and a difference of 9 means JP. Across midnight the same offset
    // shows up as -15: local 3 against UTC 18. A difference of 10 leaves the area unset, yet the
    // log line is still written, with nothing after the colon.
    struct Case {
        bool done;
        const char* body;
        int local, utc;
        std::optional<std::string> area;
        const char* line;
    } cases[] = {
        {true, "US", 0, 0, "US", "country_code: US"},
        {true, "USA", 10, 0, std::nullopt, "LanguageSetting: "},
        {true, "", 9, 0, "JP", "LanguageSetting: JP"},
        {false, "US", 3, 18, "JP", "LanguageSetting: JP"}, // -15
        {true, "503 Service Unavailable", 12, 3, "JP", "LanguageSetting: JP"},
        {true, "X", 10, 0, std::nullopt, "LanguageSetting: "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Area is static and lives in another class, so each row clears it; a JP from the row
        // before would hide a missing assignment.
        game::DataMng::Area.reset();
        eng::Log log(false);
        Velmo::HandleCountry(c.done, c.body, c.local, c.utc, log);
        EXPECT_EQ(game::DataMng::Area, c.area);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], c.line);
    }
}

TEST(VelmoAnswers, CommonInfoAddsNewSizesAndModelsOnce) {
    layout::resetGameStatics();
    Velmo v;
    eng::Log log(false);
    // Numbers after the second in a size are ignored, so "750,1334,9" adds 750 x 1334 and the row
    // after it is a duplicate. iPad8 is already in the list and is skipped without a log line. A
    // row of another Kind is passed over before its Data is read as text, so the number 5 does not
    // refuse the answer.
    v.HandleCommonInfo(
        ok(R"([{"Kind":"iPhoneSize","Data":"1125,2436"},{"Kind":"iPhoneSize","Data":"750,1334,9"},
        {"Kind":"iPhoneSize","Data":"750,1334"},{"Kind":"iPadModel","Data":"iPad8"},{"Kind":"iPadModel","Data":"iPad20"},
        {"Kind":"Other","Data":5}])"),
        log);
    EXPECT_FALSE(v.NonNetworkFlag);
    ASSERT_EQ(Velmo::iPhoneList.size(), 8u);
    EXPECT_EQ(Velmo::iPhoneList.back(), (std::pair<float, float>{750, 1334}));
    EXPECT_EQ(Velmo::iPadModelList,
              (std::vector<std::string>{"iPad8", "iPad13", "iPad14", "iPad20"}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"iPad20"});
}

// Every refused answer: "Failed: " with the answer (or the client's error alone), the flag,
// and the rows before the faulty one stay applied.
TEST(VelmoAnswers, RefusedPostAnswersSetTheNoNetworkFlag) {
    // Blanks between brackets are valid JSON for an empty list, so this answer is refused although
    // its syntax is correct. Its row has an empty expected line, which makes the check below look
    // at the start of the log line alone.
    const std::string big(2 * 1024 * 1024, ' ');
    struct Case {
        const char* what;
        eng::HttpRequest req;
        std::string line;
    } cases[] = {
        {"error status", failed("HTTP 503"), "HTTP 503"},
        {"time-out", failed("Timeout was reached"), "Timeout was reached"},
        {"error text", ok("Error: no database"), "Failed: Error: no database"},
        {"empty", ok(""), "Failed: "},
        {"not json", ok("<html>"), "Failed: <html>"},
        {"object", ok(R"({"Kind":"iPadModel"})"), R"(Failed: {"Kind":"iPadModel"})"},
        {"bad size",
         ok(R"([{"Kind":"iPadModel","Data":"iPadX"},{"Kind":"iPhoneSize","Data":"1125"}])"),
         R"(Failed: [{"Kind":"iPadModel","Data":"iPadX"},{"Kind":"iPhoneSize","Data":"1125"}])"},
        {"size letters", ok(R"([{"Kind":"iPhoneSize","Data":"a,b"}])"),
         R"(Failed: [{"Kind":"iPhoneSize","Data":"a,b"}])"},
        {"kind number", ok(R"([{"Kind":1}])"), R"(Failed: [{"Kind":1}])"},
        // Valid JSON, refused only for the word in it.
        {"error in a value", ok(R"([{"Kind":"iPadModel","Data":"Error"}])"),
         R"(Failed: [{"Kind":"iPadModel","Data":"Error"}])"},
        {"2 MiB", ok("[" + big + "]"), ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the flag and the lists a previous row left behind; without it the flag check
        // would pass on an old value.
        layout::resetGameStatics();
        Velmo v;
        eng::Log log(false);
        v.HandleCommonInfo(c.req, log);
        EXPECT_TRUE(v.NonNetworkFlag);
        // The "bad size" answer logs twice: first the new model iPadX from its good row, then the
        // refusal.
        ASSERT_EQ(log.lines().size(), std::string(c.what) == "bad size" ? 2u : 1u);
        // In the other branch rfind with start position 0 is a test for a prefix: it gives 0 when
        // the line begins with the text and npos otherwise, without searching the long rest.
        if (!c.line.empty())
            EXPECT_EQ(log.lines().back(), c.line);
        else
            EXPECT_EQ(log.lines().back().rfind("Failed: [", 0), 0u);
    }
    // The row before the faulty one was applied.
    EXPECT_EQ(Velmo::iPadModelList.size(), 3u); // reset by the last case
}

TEST(VelmoAnswers, PropertyRowOrderDecidesMaintenance) {
    // In both answers with two rows the value of the "All" row stands. Coming last, its "false"
    // replaces the app row's "true"; coming first, its "true" is not cleared by the app row's
    // "false". The third case shows that blanks and capitals are accepted here as well.
    struct Case {
        const char* body;
        bool maintenance;
    } cases[] = {
        {R"([{"Bundle":"b","AndroidAdMob":"false","AndroidAdMobVideo":"false","Maintenance":"true"},
             {"Bundle":"All","Maintenance":"false"}])",
         false},
        {R"([{"Bundle":"All","Maintenance":"true"},
             {"Bundle":"b","AndroidAdMob":"false","AndroidAdMobVideo":"false","Maintenance":"false"}])",
         true},
        {R"([{"Bundle":"All","Maintenance":" TRUE "}])", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.body);
        layout::resetGameStatics();
        Velmo v;
        // This object lives outside a world and Init is not run, so the platform name is set by
        // hand. The rows carry the Android columns to match.
        v.OS = "Android";
        eng::Log log(false);
        v.HandleProperty(ok(c.body), log);
        EXPECT_FALSE(v.NonNetworkFlag);
        EXPECT_EQ(Velmo::MaintenanceFlag, c.maintenance);
    }
}

TEST(VelmoAnswers, PropertyAppRowSetsStoreValuesAndBadBooleansRefuse) {
    layout::resetGameStatics();
    Velmo v;
    v.OS = "Android";
    eng::Log log(false);
    // One app row fills the store identifier, both versions and the advertising flag. The booleans
    // arrive as texts, which is why "True" is accepted here while a JSON true is refused in the
    // loop below.
    v.HandleProperty(
        ok(R"([{"Bundle":"b","AndroidID":"com.store.id","AndroidVer":"2.0","ReviewVer":"1.5",
        "AndroidAdMob":"True","AndroidAdMobVideo":"false","Maintenance":"false"}])"),
        log);
    EXPECT_EQ(Velmo::AppID, "com.store.id");
    EXPECT_EQ(Velmo::Version, "2.0");
    EXPECT_EQ(Velmo::ReviewVer, "1.5");
    EXPECT_TRUE(Velmo::AdMobFlag);
    EXPECT_FALSE(v.NonNetworkFlag);

    // In turn: an unknown word, a JSON boolean where a text is required, a Bundle that is not a
    // text, a list cut off before its end, and a list element that is not an object. Each must set
    // the flag and log the complete answer.
    for (const char* bad :
         {R"([{"Bundle":"All","Maintenance":"yes"}])", R"([{"Bundle":"All","Maintenance":true}])",
          R"([{"Bundle":5}])", R"([{"Bundle":"All"")", "[1]"}) {
        SCOPED_TRACE(bad);
        layout::resetGameStatics();
        Velmo w;
        w.OS = "Android";
        eng::Log l(false);
        w.HandleProperty(ok(bad), l);
        EXPECT_TRUE(w.NonNetworkFlag);
        EXPECT_EQ(l.lines().back(), std::string("Failed: ") + bad);
        // The version check after a refused answer compares our version with itself.
        Velmo::Version = "1.0.0";
        w.VersionCheck("1.0.0", l);
        EXPECT_FALSE(w.UpdateFlag);
    }
}

TEST(VelmoAnswers, NotificationNullEmptyListAndLinks) {
    layout::resetGameStatics();
    {
        // The text null is the regular way to say that there is no news; it is logged but is not a
        // network failure.
        Velmo v;
        eng::Log log(false);
        v.HandleNotification(ok("null"), true, log);
        EXPECT_FALSE(v.NewsFlag);
        EXPECT_FALSE(v.NonNetworkFlag);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Notification is null"});
    }
    {
        Velmo v;
        eng::Log log(false);
        // An empty list still counts as news but has no row to take a text from, so the text from
        // before stays.
        v.newsText = "old";
        v.HandleNotification(ok("[]"), true, log);
        EXPECT_TRUE(v.NewsFlag);
        EXPECT_EQ(v.newsText, "old");
    }
    {
        Velmo v;
        eng::Log log(false);
        // The second argument selects the language: false takes DiscriptEN. Rows are applied in
        // order, so the text comes from the last one. The link of the first row survives because
        // the second has no LinkURL that could replace it.
        v.HandleNotification(
            ok(R"([{"DiscriptJP":"一","DiscriptEN":"one","LinkURL":"https://a.test/1"},
                                   {"DiscriptJP":"二","DiscriptEN":"two"}])"),
            false, log);
        EXPECT_TRUE(v.NewsFlag);
        EXPECT_TRUE(v.NewsLinkFlag);
        EXPECT_EQ(v.LinkURL, "https://a.test/1");
        EXPECT_EQ(v.newsText, "two");
    }
    // "nul" is close to the accepted null but is not JSON. A LinkURL may be absent but not null.
    // The last answer is valid JSON and is refused for the word Error in its text, as with the
    // common information.
    for (const char* bad : {"Error", "", "nul", R"([{"DiscriptJP":3}])", R"([{"LinkURL":null}])",
                            R"([{"DiscriptJP":"Error"}])"}) {
        SCOPED_TRACE(bad);
        layout::resetGameStatics(); // the flag is static: each case starts without it
        Velmo v;
        eng::Log log(false);
        v.HandleNotification(ok(bad), true, log);
        EXPECT_TRUE(v.NonNetworkFlag);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back(), std::string("Failed: ") + bad);
    }
}

TEST(VelmoAnswers, OnlyWebAddressesAreOpenedFromTheNews) {
    // The scheme may be in any letter case, but it must stand at the very start, something must
    // follow the slashes, and a blank anywhere refuses the address.
    EXPECT_TRUE(VelmoAnswers::IsWebAddress("https://www.example.invalid/news"));
    EXPECT_TRUE(VelmoAnswers::IsWebAddress("HTTP://example.invalid"));
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "https://",
                            "-https://x", "https://a b", "", "intent://x"})
        EXPECT_FALSE(VelmoAnswers::IsWebAddress(bad)) << bad;
}

// --- the chain in a world ---

TEST(VelmoChain, SendsTheFourRequestsInOrderAndHandsOverOnceWhenClear) {
    VelmoWorld w;
    // The scripted answers are complete when they are returned, so a chain needs no waiting; three
    // frames are enough for it to end.
    w.v().Init();
    w.frames(3);
    ASSERT_EQ(w.http->sent.size(), 4u);
    EXPECT_EQ(w.http->sent[0].url, "https://info.test/appli/ipcheck_v2.php");
    // The three POST questions go to one address and differ in their Mode value.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(w.http->sent[i].url, "https://info.test/appli/AppProperty/mysql_GetData.php");
    // The pairs are compared in order as well, and ScriptedHttp needs Mode to come first to pick
    // its answer.
    EXPECT_EQ(w.http->sent[1].form, (eng::HttpForm{{"Mode", "CommonInfo"}}));
    EXPECT_EQ(w.http->sent[2].form,
              (eng::HttpForm{{"Mode", "Property"}, {"Bundle", "bramble_mini_duel"}}));
    EXPECT_EQ(w.http->sent[3].form,
              (eng::HttpForm{
                  {"Mode", "Nortification"}, {"OS", "Android"}, {"Bundle", "bramble_mini_duel"}}));
    for (auto& s : w.http->sent)
        EXPECT_EQ(s.timeout, 60);
    EXPECT_EQ(Velmo::handOverCount, 1);
    EXPECT_FALSE(w.v().canvas->enabled());
    EXPECT_FALSE(w.v().boxCollider->enabled());
    // Gives anything still scheduled time to run, so that a second hand-over would be noticed.
    w.seconds(2);
    EXPECT_EQ(Velmo::handOverCount, 1);
}

TEST(VelmoChain, DevSkipSendsNothingAndHandsOverAtTheEndOfTheFrame) {
    VelmoWorld w;
    // Set after the world is built, because its constructor resets the statics.
    Velmo::devSkipChecks = true;
    w.v().Init();
    // The hand-over does not happen inside Init even when nothing has to be asked; it needs the
    // frame that follows.
    EXPECT_EQ(Velmo::handOverCount, 0);
    w.frames(1);
    EXPECT_TRUE(w.http->sent.empty());
    EXPECT_EQ(Velmo::handOverCount, 1);
    EXPECT_FALSE(w.v().boxCollider->enabled());
}

// The cases fix the order no network, update, maintenance, news. Each sets at least two reasons
// for a notice at once and expects the stronger one. In the first, store version 9.9.9 against our
// 1.0.0 compares 999 with 100, and maintenance and news are present too.
TEST(VelmoPanels, PanelChoiceOrder) {
    struct Case {
        const char* what;
        std::map<std::string, eng::HttpRequest> answers;
        const char* panel;
    } cases[] = {
        {"update and maintenance",
         {{"Property",
           ok(R"([{"Bundle":"All","Maintenance":"true"},{"Bundle":"b","AndroidVer":"9.9.9",
           "AndroidAdMob":"false","AndroidAdMobVideo":"false","Maintenance":"false"}])")},
          {"Nortification", ok(R"([{"DiscriptJP":"x"}])")}},
         "AlertUpdate"},
        {"maintenance and news",
         {{"Property", ok(R"([{"Bundle":"All","Maintenance":"true"}])")},
          {"Nortification", ok(R"([{"DiscriptJP":"x"}])")}},
         "AlertMaintenance"},
        {"no network wins",
         {{"CommonInfo", failed("down")},
          {"Property", ok(R"([{"Bundle":"All","Maintenance":"true"}])")}},
         "AlertNetwork"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        VelmoWorld w;
        for (auto& [k, a] : c.answers)
            w.http->answers[k] = a;
        w.v().Init();
        w.frames(3);
        EXPECT_TRUE(w.v().canvas->enabled());
        EXPECT_TRUE(w.v().boxCollider->enabled());
        // Goes through all five panels, so it checks that the expected one shows and also that
        // none of the others does.
        for (const char* p :
             {"AlertNetwork", "AlertUpdate", "AlertMaintenance", "AlertNews", "AlertAtt"})
            EXPECT_EQ(w.active(p), std::string(p) == c.panel) << p;
        EXPECT_EQ(Velmo::handOverCount, 0);
    }
}

TEST(VelmoPanels, StoreAndTwitterOpenTheirPagesAndThePanelStays) {
    VelmoWorld w;
    w.platform.settings.storeUrl = "https://store.test";
    w.platform.settings.socialPageUrl = "https://social.test/maker";
    w.http->answers["Property"] =
        ok(R"([{"Bundle":"b","AndroidID":"com.store.other","AndroidVer":"9.9.9",
        "AndroidAdMob":"false","AndroidAdMobVideo":"false","Maintenance":"false"}])");
    w.v().Init();
    w.frames(3);
    ASSERT_TRUE(w.active("AlertUpdate"));
    w.tap("Store");
    // Calls the control by name because the Twitter button belongs to the maintenance panel, which
    // is not showing. The unknown name after it must open nothing.
    w.v().ButtonControl("Twitter");
    w.v().ButtonControl("Nothing");
    w.seconds(1);
    EXPECT_EQ(w.openedUrls(),
              (std::vector<std::string>{"https://store.test/store/apps/details?id=com.store.other",
                                        "https://social.test/maker"}));
    EXPECT_TRUE(w.active("AlertUpdate"));

    // An identifier with query characters stays one value of the store link.
    Velmo::AppID = "com.x&id=evil app";
    // The identifier is percent-encoded when the link is built: & becomes %26, = becomes %3D and
    // the blank %20. Unencoded, the & would start a second parameter.
    w.tap("Store");
    EXPECT_EQ(w.openedUrls().back(),
              "https://store.test/store/apps/details?id=com.x%26id%3Devil%20app");
}

// A notice of 1,500 characters: drawn at the smallest size, cut with "…", and never over the
// title or the buttons.
TEST(VelmoPanels, ALongNoticeStaysInsideItsBoxBetweenTheTitleAndTheButtons) {
    VelmoWorld w;
    std::string notice;
    // size() counts bytes and these characters take 3 bytes each in UTF-8. The sentence has 27
    // characters, or 81 bytes, so the loop stops after 56 copies: 4536 bytes, which is 1512
    // characters.
    while (notice.size() < 1500 * 3)
        notice += "新しいステージを追加しました。ぜひ遊んでみてください。";
    w.http->answers["Nortification"] =
        ok(R"([{"DiscriptJP":")" + notice + R"(","LinkURL":"https://news.test/1"}])");
    w.v().Init();
    w.frames(2);
    ASSERT_TRUE(w.active("AlertNews"));
    auto* text = w.obj("NewsDiscriptObj").get<eng::UIText>();
    EXPECT_EQ(text->shownFontSize(), text->minFontSize);

    // Canvas heights grow upwards from the bottom, image rows downwards from the top. The first
    // image row of a rectangle is therefore the screen height minus its scaled upper edge: at
    // scale 1, y = 1000 with h = 100 starts at row 36.
    auto screenRect = [&](const std::string& name) {
        auto* rt = w.obj(name).get<eng::RectTransform>();
        float scale = rt->canvas()->scaleFactor(640, 1136);
        eng::Rect r = rt->canvasRect();
        return eng::Rect{r.x * scale, 1136 - (r.y + r.h) * scale, r.w * scale, r.h * scale};
    };
    auto draw = [&] {
        testfiles::Image img;
        std::string path = (w.dir / "frame.png").string();
        w.world->render(*w.platform.renderer);
        EXPECT_TRUE(w.platform.renderer->savePng(path));
        EXPECT_TRUE(testfiles::readPng(path, img));
        return img;
    };
    // Two pictures of the same scene, with the notice text and without it. Pixels that differ
    // belong to the text, so its extent is measured from what was really drawn and not from layout
    // values.
    testfiles::Image with = draw();
    text->setEnabled(false);
    testfiles::Image without = draw();
    eng::Rect box = screenRect("NewsDiscriptObj");
    eng::Rect title = screenRect("NewsIndex"), close = screenRect("Close");
    // In image rows: the box starts at or below the lower edge of the title and ends at or above
    // the upper edge of the Close button.
    EXPECT_GE(box.y, title.y + title.h);
    EXPECT_LE(box.y + box.h, close.y);
    int inked = 0, outside = 0;
    for (int y = 0; y < with.h; ++y)
        for (int x = 0; x < with.w; ++x) {
            SDL_Color a = with.at(x, y), b = without.at(x, y);
            if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
            ++inked;
            // The right and lower edges are exclusive, so a pixel exactly at x + w already counts
            // as outside.
            if (x < box.x || x >= box.x + box.w || y < box.y || y >= box.y + box.h) ++outside;
        }
    // Proves that the text was drawn at all. With an empty picture the check for pixels outside
    // would pass without showing anything.
    EXPECT_GT(inked, 1000);
    EXPECT_EQ(outside, 0);
}

TEST(VelmoPanels, NewsButtonsComeAfterTheBoxGrewAndCloseContinuesOnce) {
    for (bool link : {false, true}) {
        SCOPED_TRACE(link);
        VelmoWorld w;
        w.http->answers["Nortification"] = ok(
            link
                ? R"([{"DiscriptJP":"今週のお知らせです。\n新しいステージを準備中です。","LinkURL":"https://news.test/1"}])"
                : R"([{"DiscriptJP":"今週のお知らせです。\n新しいステージを準備中です。"}])");
        w.v().Init(); // the scripted answers are there at once: the chain ends inside Init
        ASSERT_TRUE(w.active("AlertNews"));
        // The panel shows at once, but its buttons wait for the box to grow to the text, which
        // takes a frame.
        EXPECT_FALSE(w.obj("Close").activeSelf());
        // The raw string sends a backslash and an n, which JSON decodes to a line break, so the
        // label holds two real lines.
        EXPECT_EQ(w.obj("NewsDiscriptObj").get<eng::UIText>()->text,
                  "今週のお知らせです。\n新しいステージを準備中です。");
        w.frames(2);
        EXPECT_TRUE(w.obj("Close").activeSelf());
        EXPECT_EQ(w.obj("Check").activeSelf(), link);
        if (link) {
            w.tap("Check");
            EXPECT_EQ(w.openedUrls(), std::vector<std::string>{"https://news.test/1"});
        }
        // Opening the link leaves the panel up and does not continue the start-up; Close does
        // that.
        EXPECT_EQ(Velmo::handOverCount, 0);
        w.tap("Close");
        // Close hides the panel at once, while AlertObj and the layer stay on a little longer.
        // They are still on after 12 frames and gone after 18, so the delay lies between 0.2 and
        // 0.3 seconds. The hand-over is counted by then.
        EXPECT_FALSE(w.active("AlertNews"));
        EXPECT_TRUE(w.obj("AlertObj").activeSelf());
        w.seconds(0.2);
        EXPECT_TRUE(w.v().canvas->enabled());
        w.seconds(0.1);
        EXPECT_FALSE(w.obj("AlertObj").activeSelf());
        EXPECT_FALSE(w.v().canvas->enabled());
        EXPECT_FALSE(w.v().boxCollider->enabled());
        EXPECT_EQ(Velmo::handOverCount, 1);
    }
}

TEST(VelmoPanels, NewsWaitIsBoundedAndForeignLinksAreRefused) {
    VelmoWorld w;
    // An empty list keeps the old (empty) text: the box never grows.
    w.http->answers["Nortification"] = ok("[]");
    w.v().Init();
    // Half a second is still inside the wait, and one more second is past it: the limit lies
    // between 0.5 and 1.5 seconds. After it Close appears although the box did not grow, so the
    // player is not left without a button.
    w.frames(30);
    EXPECT_FALSE(w.obj("Close").activeSelf());
    w.seconds(1);
    EXPECT_TRUE(w.obj("Close").activeSelf());
    EXPECT_FALSE(w.obj("Check").activeSelf());

    // Only web pages: the general link check would let a mail link through.
    for (const char* link : {"file:///etc/passwd", "mailto:someone@example.invalid"}) {
        // The address is written into the module directly, as the answer held no link. The check
        // runs when the button is used, and a refusal leaves a log line with the address.
        w.v().LinkURL = link;
        w.v().ButtonControl("Check");
        EXPECT_TRUE(w.openedUrls().empty()) << link;
        EXPECT_TRUE(hasLine(w.platform.log, std::string("Refused news link: ") + link));
    }
}

TEST(VelmoPanels, RetryRunsANewChainWhileTheNoticeStays) {
    VelmoWorld w;
    w.http->answers["country"] = failed("down");
    w.http->answers["CommonInfo"] = failed("down");
    w.v().Init();
    w.frames(3);
    ASSERT_TRUE(w.active("AlertNetwork"));
    w.tap("Retry");
    w.frames(3);
    EXPECT_TRUE(w.active("AlertNetwork"));
    // Two chains of four questions: a failed answer does not cut a chain short, so the remaining
    // questions are still sent.
    EXPECT_EQ(w.http->sent.size(), 8u);
    w.http->answers["country"] = ok("JP");
    w.http->answers["CommonInfo"] = ok("[]");
    w.tap("Retry");
    w.frames(3);
    EXPECT_EQ(Velmo::handOverCount, 1);
    EXPECT_FALSE(w.v().canvas->enabled());
    EXPECT_FALSE(w.v().boxCollider->enabled());
    EXPECT_TRUE(w.obj("AlertNetwork").activeSelf()); // on the disabled layer
}

// Whether the player can go on: a notice with a usable button on the enabled layer, or the
// layer and the blocker off after a hand-over. Never a blocked screen with nothing to press.
bool playerCanGoOn(VelmoWorld& w) {
    if (!w.v().canvas->enabled()) return !w.v().boxCollider->enabled() && Velmo::handOverCount > 0;
    // The first pair is spelled out to give the list its element type; the others are built from
    // it. A panel counts only together with its own button, so news whose Close button is still
    // waiting is not yet a way on.
    for (auto [panel, button] : {std::pair{"AlertNetwork", "Retry"},
                                 {"AlertUpdate", "Store"},
                                 {"AlertMaintenance", "Twitter"},
                                 {"AlertNews", "Close"}})
        if (w.active(panel) && w.active(button)) return true;
    return false;
}

// Chains from several "Retry" presses share the flags: a slow chain that fails late turns the
// title back into the no-network notice after a newer clean chain handed over. That is how
// the module works; what matters is that every state on the way leaves the player a way on.
TEST(VelmoPanels, OverlappingRetryChainsNeverLeaveThePlayerStuck) {
    VelmoWorld w;
    w.http->answers["CommonInfo"] = failed("down");
    w.v().Init();
    w.frames(3);
    ASSERT_TRUE(w.active("AlertNetwork"));
    EXPECT_TRUE(playerCanGoOn(w));

    // A slow chain: its common info fails at once, its notification hangs.
    w.http->hold = {"Nortification"};
    w.tap("Retry");
    w.frames(3);
    // Just the notification is waiting; the first three questions of this chain were answered at
    // once, so its failed common information is already recorded.
    ASSERT_EQ(w.http->held.size(), 1u);
    EXPECT_TRUE(w.active("AlertNetwork")); // the notice stays while the chain runs
    EXPECT_TRUE(playerCanGoOn(w));

    // The network is back: a newer chain runs clean and hands over.
    w.http->hold.clear();
    // Clearing hold affects new requests alone. The notification of the slow chain stays pending
    // in held until finish() is called.
    w.http->answers["CommonInfo"] = ok("[]");
    w.tap("Retry");
    w.frames(3);
    EXPECT_EQ(Velmo::handOverCount, 1);
    EXPECT_TRUE(playerCanGoOn(w));

    // The slow chain fails late: the no-network notice is back on the enabled layer ...
    w.http->finish(failed("Timeout was reached"));
    w.frames(3);
    EXPECT_TRUE(w.v().canvas->enabled());
    EXPECT_TRUE(w.active("AlertNetwork"));
    EXPECT_TRUE(playerCanGoOn(w));

    // ... and "Retry" from it ends on the title again.
    w.tap("Retry");
    w.frames(3);
    // The count rises again here because a complete new chain ended clear. The late news in the
    // next test, by contrast, is closed without running a new chain.
    EXPECT_EQ(Velmo::handOverCount, 2);
    EXPECT_FALSE(w.v().canvas->enabled());
    EXPECT_TRUE(playerCanGoOn(w));
}

// News of an overtaken chain comes after a newer chain already handed over: closing it only
// hides it; start-up does not continue a second time.
TEST(VelmoPanels, LateNewsClosesWithoutASecondHandOver) {
    // Brings about the same overtaking as the test above: one chain hangs at its notification
    // while a newer one hands over. The late answer is a success this time, with news in it.
    VelmoWorld w;
    w.http->answers["CommonInfo"] = failed("down");
    w.v().Init();
    w.frames(3);
    ASSERT_TRUE(w.active("AlertNetwork"));
    w.http->hold = {"Nortification"};
    w.tap("Retry");
    w.frames(3);
    w.http->hold.clear();
    w.http->answers["CommonInfo"] = ok("[]");
    w.tap("Retry");
    w.frames(3);
    ASSERT_EQ(Velmo::handOverCount, 1);

    // Finishes the request of the overtaken chain, which then shows its news although the layer
    // was already down.
    w.http->finish(ok(R"([{"DiscriptJP":"一行目\n二行目\n三行目"}])"));
    w.frames(3);
    ASSERT_TRUE(w.active("AlertNews"));
    EXPECT_TRUE(w.v().canvas->enabled());
    w.seconds(1.2); // the button wait is bounded
    ASSERT_TRUE(w.active("Close"));
    EXPECT_TRUE(playerCanGoOn(w));
    w.tap("Close");
    w.seconds(0.5);
    EXPECT_FALSE(w.v().canvas->enabled());
    EXPECT_FALSE(w.v().boxCollider->enabled());
    // Closing took the layer and the blocker down again but left the count where the newer chain
    // had put it.
    EXPECT_EQ(Velmo::handOverCount, 1);
}

// A real time-out through the real HTTP client: the chain goes on past it and ends with the
// no-network notice. (The module's time-out is shortened; the server answers too late.)
TEST(VelmoChain, ARealTimeOutEndsWithTheNoNetworkNotice) {
    // Declared before the world and its HTTP client, so it is destroyed after them. The handler
    // thread reads the stopping flag, hence the atomic.
    httplib::Server server;
    std::atomic<bool> stopping{false};
    server.Get("/appli/ipcheck_v2.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("JP", "text/plain");
    });
    server.Post("/appli/AppProperty/mysql_GetData.php",
                [&](const httplib::Request& req, httplib::Response& res) {
                    std::string mode = req.get_param_value("Mode");
                    if (mode == "Property") {
                        // Far longer than the time-out, but never holds up the server's stop.
                        for (int i = 0; i < 6000 && !stopping; ++i)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    res.set_content(mode == "Nortification" ? "null" : "[]", "text/plain");
                });
    // The system picks a free port on the local interface, so no fixed number can clash with
    // another process. The port is known before the serving thread starts.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    // Ends the server on every way out of the test, including a failed assertion, since destroying
    // a thread that is still joinable terminates the program. The flag is set first: the held
    // handler sleeps in steps of 10 ms, up to 6000 times, and would otherwise keep running for up
    // to a minute.
    struct Stop {
        httplib::Server& s;
        std::atomic<bool>& flag;
        std::thread& t;
        ~Stop() {
            flag = true;
            s.stop();
            if (t.joinable()) t.join();
        }
    } stop{server, stopping, serving};

    VelmoWorld w;
    w.platform.settings.infoServerUrl = "http://127.0.0.1:" + std::to_string(port);
    // Replaces and destroys the scripted client, so w.http must not be used from here on.
    w.platform.http = std::make_unique<eng::CurlHttpClient>(&w.platform.log);
    // Short enough for a quick test, long enough that a busy machine still answers the other
    // questions in time: only the held one may time out.
    w.v().timeOut = 3;
    w.v().Init();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The answers now take real time, while a frame advances only the simulated time, so the loop
    // sleeps between frames. It ends with a notice, with a hand-over or after 60 seconds, which
    // keeps a broken chain from hanging the test run.
    while (!w.obj("AlertObj").activeSelf() && Velmo::handOverCount == 0 &&
           std::chrono::steady_clock::now() < until) {
        w.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(w.active("AlertNetwork"));
    EXPECT_TRUE(w.v().NonNetworkFlag);
    // The notice takes the place of the hand-over: one unanswered question out of four is enough
    // to keep start-up waiting.
    EXPECT_EQ(Velmo::handOverCount, 0);
    EXPECT_TRUE(hasLine(w.platform.log, "country_code: JP"));
    EXPECT_TRUE(hasLine(w.platform.log, "Notification is null")); // the chain went on
    bool timedOut = false;
    for (auto& l : w.platform.log.lines())
        timedOut = timedOut || l.find("timed out") != std::string::npos;
    EXPECT_TRUE(timedOut);
}

TEST(VelmoPanels, EnglishTextsOnANonJapaneseDevice) {
    VelmoWorld en({.language = "en"});
    EXPECT_EQ(en.obj("NetworkIndex").get<eng::UIText>()->text, "No Network Connection");
    EXPECT_EQ(en.obj("MaintenanceIndex").get<eng::UIText>()->text, "Maintenance");
    EXPECT_EQ(en.obj("NewsIndex").get<eng::UIText>()->text, "Nortification");
    // The English text ends in a blank, which belongs to the expected text.
    EXPECT_EQ(en.obj("AttDiscript").get<eng::UIText>()->text.back(), ' ');
    EXPECT_EQ(en.obj("AttExtend").get<eng::UIText>()->text, "Do Not Display For While");
    // The default options give a Japanese device. The second world is built after the checks on
    // the first are done, because both use the same statics.
    VelmoWorld ja;
    EXPECT_EQ(ja.obj("NetworkIndex").get<eng::UIText>()->text, "通信エラー");
}

// --- review and tracking consent ---

TEST(VelmoReview, CountdownThenFlowOnAndroid) {
    VelmoWorld w;
    auto& s = *w.platform.store;
    // Already written when the world is built, before any review was requested.
    EXPECT_EQ(s.getInt("recReviewCnt"), 1);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        w.v().RequestReview();
        seen.push_back(s.getInt("recReviewPlayCnt"));
    }
    // The countdown starts at 5 and each call takes one off. At 1 it goes no lower: the next call
    // starts the review flow, which needs some frames to finish.
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1}));
    w.v().RequestReview();
    w.frames(3);
    EXPECT_EQ(s.getInt("setReviewCnt"), 1);
    // A completed flow raises the count and sets a new countdown, 5 after the first review and 20
    // after the second. The four calls that follow bring the 5 down to 1 again, and the fifth
    // starts the second flow.
    EXPECT_EQ(s.getInt("recReviewPlayCnt"), 5);
    for (int i = 0; i < 4; ++i)
        w.v().RequestReview();
    w.v().RequestReview();
    w.frames(3);
    EXPECT_EQ(s.getInt("setReviewCnt"), 2);
    EXPECT_EQ(s.getInt("recReviewPlayCnt"), 20);
}

// The countdown is read from the store file; a damaged one at the bottom of the int range
// must not overflow on the next step.
TEST(VelmoReview, DamagedCountdownAtTheIntMinimumDoesNotOverflow) {
    VelmoWorld w;
    auto& s = *w.platform.store;
    // One less than this value does not fit the type. The stored number must stay as it is and not
    // wrap round to a large positive one.
    s.setInt("recReviewPlayCnt", std::numeric_limits<std::int32_t>::min());
    w.v().RequestReview();
    EXPECT_EQ(s.getInt("recReviewPlayCnt"), std::numeric_limits<std::int32_t>::min());
}

// A damaged review count at the top of the int range: the next countdown saturates instead
// of overflowing, and the count stays where it is.
TEST(VelmoReview, DamagedReviewCountAtTheIntMaximumSaturatesTheNextCountdown) {
    VelmoWorld w;
    auto& s = *w.platform.store;
    s.setInt("setReviewCnt", std::numeric_limits<std::int32_t>::max());
    // A countdown of 1 makes the next call start the flow at once, so the new countdown is worked
    // out from the damaged count.
    s.setInt("recReviewPlayCnt", 1);
    w.v().RequestReview();
    w.frames(3);
    EXPECT_EQ(s.getInt("recReviewPlayCnt"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(s.getInt("setReviewCnt"), std::numeric_limits<std::int32_t>::max());
}

TEST(VelmoReview, FailingFlowKeepsTheCountdownAndOtherPlatformsNeverAsk) {
    for (auto outcome : {eng::ReviewOutcome::RequestError, eng::ReviewOutcome::LaunchError}) {
        VelmoWorld w({.review = outcome});
        w.platform.store->setInt("recReviewPlayCnt", 1);
        w.v().RequestReview();
        w.frames(3);
        // The countdown was left at 1, so this call tries the flow again and does not start a new
        // count. After two failures there is still no review count in the store.
        w.v().RequestReview();
        w.frames(3);
        EXPECT_EQ(w.platform.store->getInt("recReviewPlayCnt"), 1);
        EXPECT_FALSE(w.platform.store->hasKey("setReviewCnt"));
        EXPECT_TRUE(hasLine(w.platform.log, outcome == eng::ReviewOutcome::RequestError
                                                ? "PlayStoreNotFound"
                                                : "InternalError"));
    }
    VelmoWorld other({.kind = eng::PlatformKind::Other});
    // Eight calls are more than the countdown of 5 needs: it falls to 1 and stays there, and no
    // review call is recorded.
    for (int i = 0; i < 8; ++i)
        other.v().RequestReview();
    other.frames(3);
    EXPECT_EQ(other.platform.store->getInt("recReviewPlayCnt"), 1);
    EXPECT_TRUE(other.platform.calls.calls().empty());
}

TEST(VelmoTracking, ConsentCounts) {
    {
        // The block ends this world before the next one is built, so v() below can only mean the
        // second.
        VelmoWorld android; // tracking not available
        android.v().CheckATT();
        android.v().RequestATT();
        EXPECT_FALSE(android.platform.store->hasKey("recAttCnt"));
        EXPECT_FALSE(android.platform.store->hasKey("recAttExtend"));
    }
    VelmoWorld w({.kind = eng::PlatformKind::IOS, .tracking = eng::ITrackingClient::Denied});
    auto& s = *w.platform.store;
    // Without the extension the panel comes round at a count of 5. The first check goes from 4 to
    // 5 and shows nothing; the second finds 5, starts again at 1 and shows the panel.
    s.setInt("recAttCnt", 4);
    s.setString("recAttExtend", "False");
    w.v().CheckATT();
    EXPECT_EQ(s.getInt("recAttCnt"), 5);
    EXPECT_FALSE(w.active("AlertAtt"));
    w.v().CheckATT();
    EXPECT_EQ(s.getInt("recAttCnt"), 1);
    EXPECT_TRUE(w.active("AlertAtt"));
    w.tap("While");
    // The flag is stored as the text "True", and it raises the limit from 5 to 10. The count stays
    // at 1.
    EXPECT_EQ(s.getString("recAttExtend"), "True");
    w.seconds(0.3);
    EXPECT_FALSE(w.v().canvas->enabled());

    // Just below the longer limit: 9 goes to 10 without a panel, and the next check shows it. That
    // check also sets the extension back to "False", so it holds for one round and the limit is 5
    // again.
    s.setInt("recAttCnt", 9);
    w.v().CheckATT();
    EXPECT_EQ(s.getInt("recAttCnt"), 10);
    EXPECT_EQ(s.getString("recAttExtend"), "True");
    w.v().CheckATT();
    EXPECT_EQ(s.getInt("recAttCnt"), 1);
    EXPECT_EQ(s.getString("recAttExtend"), "False");
    EXPECT_TRUE(w.active("AlertAtt"));

    w.v().RequestATT();
    EXPECT_TRUE(hasLine(w.platform.log, "status: Denied"));
}

// --- the page viewer ---

namespace {
// Switching the object on opens the page, so the type has to be in place before that. The layer is
// enabled as well, because the viewer is drawn on it and takes it down again when it closes.
void openViewer(VelmoWorld& w, const std::string& type) {
    VoWebViewMng::type = type;
    w.v().canvas->setEnabled(true);
    w.v().WebViewObj->setActive(true);
}
// Copies the recorded web view calls with one action, in order, so tests can count them as well as
// read their values.
std::vector<nlohmann::json> webViewCalls(VelmoWorld& w, const std::string& action) {
    std::vector<nlohmann::json> out;
    for (auto& c : w.platform.calls.calls())
        if (c["type"] == "webView" && c["action"] == action) out.push_back(c);
    return out;
}
} // namespace

TEST(VelmoViewer, AddressesAndTitlesByTypeAndLanguage) {
    // Privacy pages live on the web site with the language in the path; the other pages are on the
    // info server under the module's Path, with the language as a parameter. "other" builds its
    // address from page and takes its heading from title. An unknown type gets an empty heading
    // and a fixed address.
    struct Case {
        const char* lang;
        const char* type;
        const char* title;
        const char* url;
    } cases[] = {
        {"ja", "privacy", "プライバシーポリシー", "https://site.test/appli/privacy/jp/"},
        {"en", "privacy", "PRIVACY POLICY", "https://site.test/appli/privacy/en/"},
        {"ja", "help", "ヘルプ", "https://info.test/appli/folderA/help.php?Lang=Ja"},
        {"en", "help", "HELP", "https://info.test/appli/folderA/help.php?Lang=En"},
        {"en", "other", "Page B", "https://info.test/appli/folderA/B.php?Lang=En"},
        {"ja", "other", "Page B", "https://info.test/appli/folderA/B.php?Lang=Ja"},
        {"en", "unknown", "", "https://www.example.com/"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.type);
        VelmoWorld w({.language = c.lang});
        w.v().Path = "folderA";
        // Set for all rows, although just the "other" rows may show them. That proves the privacy
        // and help pages do not pick up a leftover title or page.
        VoWebViewMng::title = "Page B";
        VoWebViewMng::page = "B";
        openViewer(w, c.type);
        w.seconds(0.5);
        EXPECT_EQ(w.obj("TitleText").get<eng::UIText>()->text, c.title);
        auto loads = webViewCalls(w, "load");
        // One load and one show for an opening: the page must not be requested again while the
        // panel slides in.
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0]["url"], c.url);
        EXPECT_EQ(loads[0]["backKey"], false);
        EXPECT_EQ(loads[0]["loadingIndicator"], true);
        EXPECT_EQ(webViewCalls(w, "show").size(), 1u);
    }
}

// A layout that comes while a page is open (opened from the loading title) lays the viewer out
// but leaves the panel where its slide put it, so the close control stays on the screen and
// closes as usual; the panel goes to its waiting place with the slide-out. Also when the
// layout comes during either slide.
TEST(VelmoViewer, InitWhileOpenKeepsThePanelOnScreen) {
    // Before the first frame, 6 frames into the slide-in, and after it has ended.
    for (double at : {0.0, 0.1, 0.5}) {
        SCOPED_TRACE(at);
        VelmoWorld w;
        game::UiMng::safeArea = true;
        openViewer(w, "privacy");
        w.seconds(at);
        Velmo::webviewMng->Init();
        w.seconds(0.5);
        auto* content = w.obj("Content").get<eng::RectTransform>();
        // Zero is the open position. The layout still took effect, as the top bar has moved down
        // by the safe area's 40.
        EXPECT_EQ(content->anchoredPosition.y, 0);
        EXPECT_EQ(w.obj("TopObj").get<eng::RectTransform>()->anchoredPosition.y, -40);
        w.tap("CloseButton");
        w.frames(3);
        Velmo::webviewMng->Init(); // during the slide-out
        w.seconds(0.5);
        EXPECT_FALSE(w.obj("WebViewObj").activeSelf());
        EXPECT_FALSE(VoWebViewMng::webView);
        // Below the screen edge again, so the layout that came during the slide-out did not bring
        // the panel back.
        EXPECT_LT(content->anchoredPosition.y, 0);
    }
}

TEST(VelmoViewer, LayoutWithAndWithoutSafeArea) {
    for (bool safe : {false, true}) {
        SCOPED_TRACE(safe);
        VelmoWorld w;
        game::UiMng::safeArea = safe;
        game::UiMng::addBot = 30;
        Velmo::webviewMng->Init();
        auto* top = w.obj("TopObj").get<eng::RectTransform>();
        auto* content = w.obj("Content").get<eng::RectTransform>();
        auto* place = w.obj("WebviewObjRect").get<eng::RectTransform>();
        // With the safe area everything starts 40 lower. The page then begins at -40 - 90 = -130
        // and its height delta is -130 - 102 - 30 = -262; without it the values are -90 and -222.
        // The 30 is addBot, which shortens the page but does not move its top.
        const float t = safe ? -40.0f : 0.0f;
        EXPECT_EQ(top->anchoredPosition, (eng::Vec2{0, t}));
        // The closed panel waits one full screen height below its open position.
        EXPECT_EQ(content->anchoredPosition, (eng::Vec2{0, -1136}));
        EXPECT_EQ(content->sizeDelta, (eng::Vec2{0, 0}));
        EXPECT_EQ(place->anchoredPosition, (eng::Vec2{0, t - 90}));
        EXPECT_EQ(place->sizeDelta, (eng::Vec2{0, t - 90 - 102 - 30}));
    }
}

TEST(VelmoViewer, CloseSlidesOutOnceAndASecondOpenMakesANewView) {
    VelmoWorld w;
    openViewer(w, "privacy");
    w.seconds(0.5);
    EXPECT_TRUE(VoWebViewMng::webView);
    EXPECT_FALSE(game::CmnMng::processFlag);
    auto* content = w.obj("Content").get<eng::RectTransform>();
    EXPECT_EQ(content->anchoredPosition.y, 0);
    w.tap("CloseButton");
    // The busy flag is set by the press itself, before any frame runs, so a further press in the
    // same frame already finds it set.
    EXPECT_TRUE(game::CmnMng::processFlag);
    w.frames(3);
    w.tap("CloseButton"); // during the slide-out: ignored
    w.seconds(0.5);
    EXPECT_FALSE(VoWebViewMng::webView);
    EXPECT_FALSE(game::CmnMng::processFlag);
    EXPECT_FALSE(w.v().canvas->enabled());
    EXPECT_FALSE(w.obj("WebViewObj").activeSelf());
    // The slide-out ends half a screen height down, 1136 / 2 = 568; the object is switched off at
    // the end, so the panel is not seen there.
    EXPECT_EQ(content->anchoredPosition.y, -568);
    // The ignored second press must not destroy the view again.
    EXPECT_EQ(webViewCalls(w, "destroy").size(), 1u);

    openViewer(w, "privacy");
    w.seconds(0.5);
    // Our page card stands in for the page: its button hands the address to the browser.
    w.tap("OpenInBrowser");
    EXPECT_EQ(w.openedUrls(), std::vector<std::string>{"https://site.test/appli/privacy/jp/"});
    // The counts cover both openings: the first view was destroyed and not kept, so the second
    // opening created and showed its own.
    EXPECT_EQ(webViewCalls(w, "create").size(), 2u);
    EXPECT_EQ(webViewCalls(w, "show").size(), 2u);
    EXPECT_TRUE(VoWebViewMng::webView);
    EXPECT_TRUE(w.obj("WebViewObj").activeSelf());
}

// Quick presses: a close during the slide-in and another right after it. The viewer closes
// once, and the next opening stays open (no slide left over from the last one).
TEST(VelmoViewer, QuickClosePressesLeaveNothingForTheNextOpening) {
    VelmoWorld w;
    openViewer(w, "privacy");
    w.frames(5); // sliding in
    w.tap("CloseButton");
    w.frames(10); // the slide-in has completed and cleared the busy flag; the slide-out runs
    EXPECT_FALSE(game::CmnMng::processFlag);
    // The busy flag is already clear here, so it cannot be what stops this press. A second
    // slide-out started now would still be running, or fire, after the next opening.
    w.tap("CloseButton");
    w.seconds(1);
    EXPECT_FALSE(w.obj("WebViewObj").activeSelf());
    EXPECT_FALSE(VoWebViewMng::webView);
    EXPECT_FALSE(w.v().canvas->enabled());

    openViewer(w, "privacy");
    // Longer than a slide, so a leftover one would have closed the viewer by the time of the
    // checks.
    w.seconds(1);
    EXPECT_TRUE(w.obj("WebViewObj").activeSelf());
    EXPECT_TRUE(VoWebViewMng::webView);
    EXPECT_TRUE(w.v().canvas->enabled());
    EXPECT_EQ(w.obj("Content").get<eng::RectTransform>()->anchoredPosition.y, 0);
    EXPECT_EQ(webViewCalls(w, "destroy").size(), 1u);
}

// A notice that arrives while the privacy page is open stays usable after the page closes:
// the viewer takes the layer down with it only when no notice needs it.
TEST(VelmoViewer, ClosingThePageKeepsANoticeThatArrivedMeanwhile) {
    VelmoWorld w;
    // Stops the chain at its first question, which lets the page open before any notice exists.
    w.http->hold = {"country"};
    w.http->answers["CommonInfo"] = failed("down");
    w.v().Init();
    openViewer(w, "privacy");
    w.seconds(0.5);
    // With the country answered the chain runs on through its other questions, and the failed
    // common information brings up the notice behind the open page.
    w.http->finish(ok("JP"));
    w.frames(5);
    ASSERT_TRUE(w.active("AlertNetwork"));
    w.tap("CloseButton");
    w.seconds(0.5);
    EXPECT_FALSE(VoWebViewMng::webView);
    EXPECT_TRUE(w.v().canvas->enabled()) << "the no-network notice must stay visible";
    EXPECT_TRUE(playerCanGoOn(w));

    // Without a notice, closing the page takes the layer down as before.
    w.http->hold.clear();
    w.http->answers["CommonInfo"] = ok("[]");
    // A new chain has to run clear first: it takes the layer down and ends the need for the
    // notice. Had "country" stayed in hold, this chain would wait at its first question.
    w.tap("Retry");
    w.frames(5);
    ASSERT_EQ(Velmo::handOverCount, 1);
    openViewer(w, "privacy");
    w.seconds(0.5);
    w.tap("CloseButton");
    w.seconds(0.5);
    EXPECT_FALSE(w.v().canvas->enabled());
}

// The browser driver: builds the platform from the page's services, runs the game's
// frames when the page asks (requestAnimationFrame, only while something moves), and in
// test mode answers automation lines from the page instead.
#include "layout/Layouts.h"
#include "platform/Automation.h"
#include "platform/Options.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/ReviewClient.h"
#include "platform/ShareSheet.h"
#include "platform/SilentAudio.h"
#include "platform/Statistics.h"
#include "platform/TrackingClient.h"
#include "platform/UrlOpener.h"
#include "platform/World.h"
#include "web/CanvasRenderer.h"
#include "web/FetchHttpClient.h"
#include "web/IframeWebView.h"
#include "web/LocalStorageMirror.h"
#include "web/WebAudio.h"
#include "web/WebShareSheet.h"
#include "web/WebStatistics.h"
#include "web/WebUrlOpener.h"
#include <cstdio>
#include <cstdlib>
#include <emscripten.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

// clang-format off
EM_JS(char*, js_take_text, (const char* what), {
    var text = reversiWeb.text(UTF8ToString(what));
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
// out is a byte address while HEAP32 is indexed in 4-byte steps, hence out >> 2: address 1000 is
// element 250, and the second value goes to 251. A forced width of 0 passes null, so nothing is
// forced.
EM_JS(void, js_choose_screen, (int forcedW, int forcedH, int* out), {
    var s = reversiWeb.chooseScreen(forcedW > 0 ? [forcedW, forcedH] : null);
    HEAP32[out >> 2] = s[0];
    HEAP32[(out >> 2) + 1] = s[1];
});
EM_JS(void, js_log, (const char* line), { reversiWeb.log(UTF8ToString(line)); });
EM_JS(void, js_css_point, (float x, float y, float* out), {
    var p = reversiWeb.toCss(x, y);
    HEAPF32[out >> 2] = p[0];
    HEAPF32[(out >> 2) + 1] = p[1];
});
EM_JS(void, js_game_point, (float x, float y, float* out), {
    var p = reversiWeb.fromCss(x, y);
    HEAPF32[out >> 2] = p[0];
    HEAPF32[(out >> 2) + 1] = p[1];
});
EM_JS(void, js_started, (int automation), { reversiWeb.started(!!automation); });
// clang-format on

namespace {

using nlohmann::json;

// js_take_text allocates its copy with _malloc, closing zero byte included, so this side owns it:
// the text is copied into a string first and the buffer freed after.
std::string takeText(const char* what) {
    char* p = js_take_text(what);
    std::string s = p ? p : "";
    std::free(p);
    return s;
}

constexpr const char* kHome = "/home/web";
constexpr const char* kDataDir = "/home/web/data";

// Standard Base64 with = padding: three bytes make 24 bits, cut into four 6-bit indices into the
// alphabet. "Man" is 0x4D616E, giving 19, 22, 5, 46 and so "TWFu".
std::string base64(const std::string& in) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for an input of 0 or 1 bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left; the missing ones count as zero bits, and = fills the group up to
    // four characters: "M" gives "TQ==", "Ma" gives "TWE=".
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The resource table the build writes beside the pictures (assets/index.json).
eng::Resources::Index readIndex(const std::string& text, eng::Log& log) {
    eng::Resources::Index index;
    // The false turns exceptions off: a bad text yields a discarded value, which the next line
    // tests. Below, entries of the wrong shape are skipped one by one, so the rest of the table
    // stays usable.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        log.line("Resources: the resource table does not parse; no pictures or sounds");
        return index;
    }
    if (auto p = doc.find("pictures"); p != doc.end() && p->is_object())
        for (const auto& [name, size] : p->items())
            if (size.is_array() && size.size() == 2 && size[0].is_number_integer() &&
                size[1].is_number_integer())
                index.pictures[name] = {size[0].get<int>(), size[1].get<int>()};
    if (auto c = doc.find("clips"); c != doc.end() && c->is_object())
        for (const auto& [name, clip] : c->items())
            if (clip.is_object() && clip.contains("file") && clip["file"].is_string() &&
                clip.contains("seconds") && clip["seconds"].is_number())
                index.clips[name] = {clip["file"].get<std::string>(),
                                     clip["seconds"].get<double>()};
    return index;
}

// Holds one session at a time: a Platform, the World that runs on it and the mirror of its store,
// plus a driver in test mode. A quit tears the session down through endSession, and buildSession
// makes the next, except after the automation command quit. Normal play advances through frame,
// test mode through automation. Without a session world_ is null, so the methods the page reaches
// test it before use.
class WebApp {
  public:
    int start(int argc, char** argv);
    int frame(double dt);
    void pointer(int phase, float x, float y);
    void back();
    void flush();
    void redraw() {
        if (world_) world_->markDirty();
    }
    void presentNow();
    std::string automation(const std::string& line);
    eng::FetchHttpClient* http() const { return http_; }

  private:
    bool buildSession();
    void endSession(bool quitHooks);
    bool idle();

    // Kept for the whole run, so a rebuilt session starts from the same options; with a given seed
    // its random numbers begin again too.
    eng::Options options_;
    bool automation_ = false;
    bool ended_ = false;
    // Members are destroyed in reverse order, so the driver goes before the world, and the world
    // before the platform it was built on. endSession keeps the same order by hand.
    std::unique_ptr<eng::Platform> platform_;
    std::unique_ptr<eng::World> world_;
    std::unique_ptr<eng::Automation> driver_;
    std::unique_ptr<eng::LocalStorageMirror> mirror_;
    eng::CanvasRenderer* canvas_ = nullptr;
    eng::FetchHttpClient* http_ = nullptr;
};

WebApp app;

// The result is main's exit code: 2 for options that don't parse, 1 when no session could be
// built. js_started comes last, when there is a session to drive.
int WebApp::start(int argc, char** argv) {
    if (auto err = eng::Options::parse(argc, argv, options_)) {
        js_log(("reversi: " + *err).c_str());
        return 2;
    }
    automation_ = options_.headless;
    if (!buildSession()) return 1;
    js_started(automation_ ? 1 : 0);
    return 0;
}

// The order of the steps matters: the device facts decide the directories, the directories must
// exist before the store file is used, and the world must exist before the simulated clock can be
// given its time.
bool WebApp::buildSession() {
    auto p = std::make_unique<eng::Platform>();
    const eng::Options& o = options_;
    p->headless = automation_;
    eng::Device& d = p->device;

    json facts = json::parse(takeText("device"), nullptr, false);
    if (facts.is_object()) {
        std::string word = facts.value("platform", "other");
        d.platform = word == "android" ? eng::PlatformKind::Android
                     : word == "ios"   ? eng::PlatformKind::IOS
                                       : eng::PlatformKind::Other;
        d.model = facts.value("model", "Browser");
        d.language = facts.value("language", "en");
    }
    // Options come after the page's facts, so a given one wins, and before the cache directory is
    // chosen, which depends on the platform.
    if (o.platform) d.platform = *o.platform;
    if (o.language) d.language = *o.language;
    if (o.model) d.model = *o.model;
    if (o.appVersion) d.appVersion = *o.appVersion;
    if (o.appId) d.appId = *o.appId;
    int screen[2] = {0, 0};
    js_choose_screen(o.screen ? o.screen->first : 0, o.screen ? o.screen->second : 0, screen);
    d.screenWidth = screen[0];
    d.screenHeight = screen[1];

    // The info server serves the page, so the page's own origin is its default address.
    p->settings.infoServerUrl = takeText("origin");

    d.dataDir = kDataDir;
    d.cacheDir =
        d.ios() ? std::string(kHome) + "/Library/Caches" : std::string(kDataDir) + "/cache";
    eng::makeDirs(d.dataDir);
    eng::makeDirs(d.cacheDir);

    p->random = eng::Random(o.seed ? *o.seed : std::random_device{}());
    std::string storeFile = std::string(kDataDir) + "/store.json";
    std::string key = takeText("storeKey");
    mirror_ = std::make_unique<eng::LocalStorageMirror>(key, storeFile, p->log);
    // The mirror and the store are given the same file; restore comes before load so that load
    // finds what the mirror has put back.
    mirror_->restore();
    p->store = std::make_unique<eng::KeyValueStore>(storeFile, &p->log);
    p->store->load();
    mirror_->sync(); // a store that had to start over says so at once

    p->resources = std::make_unique<eng::Resources>("assets", &p->log);
    p->resources->useIndex(readIndex(takeText("index"), p->log));

    auto canvas = std::make_unique<eng::CanvasRenderer>(d.screenWidth, d.screenHeight);
    canvas_ = canvas.get();
    p->renderer = std::move(canvas);
    auto http = std::make_unique<eng::FetchHttpClient>();
    http_ = http.get();
    p->http = std::move(http);

    if (automation_) {
        p->audio = std::make_unique<eng::SilentAudio>(p->resources.get());
        p->urlOpener = std::make_unique<eng::RecordingUrlOpener>(p->calls, p->log);
        p->shareSheet = std::make_unique<eng::RecordingShareSheet>(p->calls);
        p->webViews = std::make_unique<eng::IframeWebViewFactory>(&p->calls);
        p->review = std::make_unique<eng::RecordingReviewClient>(
            p->calls, eng::parseReviewOutcome(o.review).value_or(eng::ReviewOutcome::Ok));
        eng::ITrackingClient::Status st = eng::ITrackingClient::NotSupported;
        if (o.tracking == "denied")
            st = eng::ITrackingClient::Denied;
        else if (o.tracking == "authorized")
            st = eng::ITrackingClient::Authorized;
        else if (o.tracking == "not-determined")
            st = eng::ITrackingClient::NotDetermined;
        // Comes last because it overrides the option: "denied" on Android still ends as
        // NotSupported. An unknown word ends there too, as the starting value.
        if (d.android()) st = eng::ITrackingClient::NotSupported;
        p->tracking = std::make_unique<eng::ScriptedTrackingClient>(p->calls, st);
        p->statistics = std::make_unique<eng::RecordingStatistics>(p->calls);
    } else {
        p->audio = std::make_unique<eng::WebAudio>(*p->resources);
        p->urlOpener = std::make_unique<eng::WebUrlOpener>(p->log);
        p->shareSheet = std::make_unique<eng::WebShareSheet>(p->log);
        p->webViews = std::make_unique<eng::IframeWebViewFactory>(nullptr);
        p->review = std::make_unique<eng::UnavailableReviewClient>();
        p->tracking = std::make_unique<eng::UnavailableTrackingClient>();
        // The lambda captures the plain pointer, since p itself is moved from below while the
        // Platform object stays where it is. The identifier is looked up when the lambda runs, so
        // one stored later is found.
        const eng::Platform* pp = p.get();
        p->statistics = std::make_unique<eng::WebStatistics>(
            p->log, p->settings.statisticsAccount, p->settings.statisticsUrl,
            [pp] { return pp->store ? pp->store->getString("setUUIDmock") : std::string(); });
    }

    layout::resetGameStatics();
    auto world = std::make_unique<eng::World>(*p);
    if (automation_) {
        std::int64_t startUtc = o.clockUtc ? *o.clockUtc : 1767225600; // 2026-01-01T00:00:00Z
        int offset = static_cast<int>((o.utcOffsetHours ? *o.utcOffsetHours : 0) * 3600);
        // The clock gets the address of the world's time. Moving the unique_ptr below doesn't move
        // the World, so that address stays good. An offset of 9 hours becomes 32400 seconds.
        p->clock = std::make_unique<eng::SimulatedClock>(startUtc, offset, &world->timeRef());
    } else {
        p->clock = std::make_unique<eng::RealClock>();
    }
    platform_ = std::move(p);
    world_ = std::move(world);
    canvas_->prefetch(
        {platform_->resources->sprite("title"), platform_->resources->sprite("title_loading"),
         platform_->resources->sprite("btn_start"), platform_->resources->sprite("btn_privacy"),
         platform_->resources->sprite("btn_contact")});
    layout::buildFirstScene(*world_, options_);
    if (automation_) driver_ = std::make_unique<eng::Automation>(*world_, *platform_);
    ended_ = false;
    return true;
}

// A page cannot quit. When the game quits (the back key on the title of an Android
// phone), the session ends as an app's would (quit hooks, the store saved) and a new one
// starts, so the player sees the title again, as after reopening the app.
void WebApp::endSession(bool quitHooks) {
    if (!world_) return;
    if (quitHooks) world_->runQuitHooks();
    platform_->calls.record("quit");
    // The hooks have run by now, so what they stored is saved too. The flush comes before the sync
    // because the mirror works from the store's file.
    if (platform_->store) platform_->store->flush();
    if (mirror_) mirror_->sync();
    // Users go before what they use: the driver refers to world and platform, the world to the
    // platform.
    driver_.reset();
    world_.reset();
    platform_.reset();
    canvas_ = nullptr;
    http_ = nullptr;
}

// True when no routine, delayed call, tween, request or redraw is outstanding. A request in flight
// counts as work, so frames go on until its answer is in.
bool WebApp::idle() {
    eng::World& w = *world_;
    return w.routineCount() == 0 && w.pendingInvokeCount() == 0 && w.tweens().empty() &&
           !(platform_->http && platform_->http->busy()) && !w.needsRedraw();
}

void WebApp::presentNow() {
    if (!world_ || !platform_->renderer) return;
    world_->render(*platform_->renderer);
    platform_->renderer->present();
}

// Returns 1 when the page should ask for another frame and 0 when it may pause. In test mode it
// returns 0 at once, as the world moves by automation commands there.
int WebApp::frame(double dt) {
    if (!world_ || automation_) return 0;
    world_->step(dt);
    if (world_->needsRedraw()) presentNow();
    mirror_->sync();
    // Returns 1 whatever the new session is doing, so that its title gets a first frame.
    if (world_->quitRequested()) {
        endSession(true);
        buildSession();
        return 1;
    }
    return idle() ? 0 : 1;
}

void WebApp::pointer(int phase, float x, float y) {
    if (!world_) return;
    if (phase == 0) {
        world_->touchDown({x, y});
    } else if (phase == 1) {
        world_->touchUp({x, y});
        mirror_->sync();
    } else {
        world_->touchUp({-1e9f, -1e9f}); // a cancelled touch ends where nothing is
    }
}

void WebApp::back() {
    if (world_) world_->keyDown(eng::Key::Escape);
}

void WebApp::flush() {
    if (!world_) return;
    if (platform_->store) platform_->store->flush();
    mirror_->sync();
}

// Answers one command with one line of JSON. A touch point is turned from CSS to game pixels, the
// driver runs the command, and the answer's point is turned back; then the store is mirrored, a
// session the game quit is rebuilt, and the result is drawn.
std::string WebApp::automation(const std::string& line) {
    auto dumpLine = [](const json& j) {
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    if (!automation_) return dumpLine({{"ok", false}, {"error", "not in test mode"}});
    if (!world_ || ended_) return dumpLine({{"ok", false}, {"error", "the game has quit"}});
    json cmd = json::parse(line, nullptr, false);
    // Stays empty for a line that isn't an object with a text cmd; such a line goes to the driver
    // unchanged.
    std::string c = cmd.is_object() && cmd.contains("cmd") && cmd["cmd"].is_string()
                        ? cmd["cmd"].get<std::string>()
                        : std::string();
    std::string input = line;
    // Points of the page are CSS pixels; the game's are device pixels of its frame.
    if (c == "touch" && cmd.contains("x") && cmd.contains("y") && cmd["x"].is_number() &&
        cmd["y"].is_number()) {
        float out[2];
        js_game_point(cmd["x"].get<float>(), cmd["y"].get<float>(), out);
        cmd["x"] = out[0];
        cmd["y"] = out[1];
        input = cmd.dump();
    }
    std::string shot;
    if (c == "screenshot") {
        if (!cmd.contains("path")) cmd["path"] = platform_->device.cacheDir + "/automation.png";
        if (cmd["path"].is_string()) shot = cmd["path"].get<std::string>();
        input = cmd.dump();
    }
    bool quit = false;
    json answer = driver_->handle(input, quit);
    if ((c == "tap" || c == "touch") && answer.value("ok", false) && answer.contains("x") &&
        answer.contains("y") && answer["x"].is_number() && answer["y"].is_number()) {
        float out[2];
        js_css_point(answer["x"].get<float>(), answer["y"].get<float>(), out);
        answer["x"] = out[0];
        answer["y"] = out[1];
    }
    // For a touch the reply gives the point that was sent, not the one the driver reports. cmd
    // already holds game pixels here, hence the conversion back.
    if (c == "touch" && answer.value("ok", false)) {
        answer["x"] = cmd["x"];
        answer["y"] = cmd["y"];
        float out[2];
        js_css_point(cmd["x"].get<float>(), cmd["y"].get<float>(), out);
        answer["x"] = out[0];
        answer["y"] = out[1];
    }
    if (!shot.empty() && answer.value("ok", false)) {
        std::ifstream in(shot, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        answer["png"] = base64(bytes);
    }
    mirror_->sync();
    // Must return from here: endSession has reset world_, which the code below uses.
    if (c == "quit" && quit) {
        endSession(true);
        ended_ = true;
        return dumpLine(answer);
    }
    if (world_->quitRequested()) {
        // The back key's quit: a new session shows the title, as in normal play.
        endSession(true);
        buildSession();
    }
    // frame does nothing in test mode, so the canvas is brought up to date after each command that
    // leaves a session running.
    presentNow();
    return dumpLine(answer);
}

} // namespace

int main(int argc, char** argv) {
    return app.start(argc, argv);
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_frame(double dt) {
    return app.frame(dt);
}

EMSCRIPTEN_KEEPALIVE void web_pointer(int phase, float x, float y) {
    app.pointer(phase, x, y);
}

EMSCRIPTEN_KEEPALIVE void web_back() {
    app.back();
}

EMSCRIPTEN_KEEPALIVE void web_flush() {
    app.flush();
}

// Marks the world as changed and leaves the drawing to the next web_frame; web_present draws at
// once.
EMSCRIPTEN_KEEPALIVE void web_redraw() {
    app.redraw();
}

EMSCRIPTEN_KEEPALIVE void web_present() {
    app.presentNow();
}

// Hands the page's reply to the client, which is told the request by its id. Without a session
// there is no client and the reply is dropped.
EMSCRIPTEN_KEEPALIVE void web_http_done(int id, int status, int ok, const char* body,
                                        const char* error) {
    if (eng::FetchHttpClient* http = app.http())
        http->complete(id, status, ok != 0, body ? body : "", error ? error : "");
}

// The answer stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_automation(const char* line) {
    // Static because the returned pointer must outlive this call; a local string would be gone by
    // then.
    static std::string answer;
    answer = app.automation(line ? line : "");
    return answer.c_str();
}

} // extern "C"

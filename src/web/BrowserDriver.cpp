// The browser driver: builds the platform from the page's services, runs the app's frames
// when the page asks (requestAnimationFrame, only while something moves), and in test mode
// answers automation lines from the page instead.
#include "web/BrowserDriver.h"
#include "engine/App.h"
#include "engine/Automation.h"
#include "engine/Options.h"
#include "engine/Paths.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "headless/TestServices.h"
#include "headless/UnavailableServices.h"
#include "web/CanvasRenderer.h"
#include "web/FetchHttpClient.h"
#include "web/IframeWebView.h"
#include "web/LocalStorageMirror.h"
#include "web/WebAudio.h"
#include "web/WebShareSheet.h"
#include "web/WebStatistics.h"
#include "web/WebUrlOpener.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <emscripten.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string_view>
#include <unordered_set>

// clang-format off
EM_JS(char*, js_take_text, (const char* what), {
    var text = webPlatform.text(UTF8ToString(what));
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
EM_JS(void, js_choose_screen, (int forcedW, int forcedH, int* out), {
    var s = webPlatform.chooseScreen(forcedW > 0 ? [forcedW, forcedH] : null);
    HEAP32[out >> 2] = s[0];
    HEAP32[(out >> 2) + 1] = s[1];
});
EM_JS(void, js_fail, (const char* line), { webPlatform.fail(UTF8ToString(line)); });
EM_JS(void, js_css_point, (float x, float y, float* out), {
    var p = webPlatform.toCss(x, y);
    HEAPF32[out >> 2] = p[0];
    HEAPF32[(out >> 2) + 1] = p[1];
});
EM_JS(void, js_game_point, (float x, float y, float* out), {
    var p = webPlatform.fromCss(x, y);
    HEAPF32[out >> 2] = p[0];
    HEAPF32[(out >> 2) + 1] = p[1];
});
EM_JS(void, js_started, (int automation), { webPlatform.started(!!automation); });
EM_JS(void, js_set_title, (const char* title), { document.title = UTF8ToString(title); });
EM_JS(void, js_layer, (const char* stops), { webPlatform.layerUpdate(UTF8ToString(stops)); });
EM_JS(void, js_say, (const char* line), { webPlatform.say(UTF8ToString(line)); });
// clang-format on

namespace {

using nlohmann::json;

std::string takeText(const char* what) {
    char* p = js_take_text(what);
    std::string s = p ? p : "";
    std::free(p);
    return s;
}

constexpr const char* kHome = "/home/web";
constexpr const char* kDataDir = "/home/web/data";

std::string base64(const std::string& in) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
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

// Every picture of the table, in the order the game asks for them to be fetched: the names
// and name prefixes ("btn_*") of its list first, as listed, then the rest.
std::vector<std::string> pictureOrder(const std::vector<std::string>& order,
                                      const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::unordered_set<std::string> taken;
    auto take = [&](const std::string& name) {
        if (taken.insert(name).second) out.push_back(name);
    };
    for (const std::string& entry : order) {
        if (!entry.empty() && entry.back() == '*') {
            std::string_view stem(entry.data(), entry.size() - 1);
            for (const std::string& name : names)
                if (name.compare(0, stem.size(), stem) == 0) take(name);
        } else if (std::find(names.begin(), names.end(), entry) != names.end()) {
            take(entry);
        }
    }
    for (const std::string& name : names)
        take(name);
    return out;
}

// The pictures the resource table marks as opaque.
std::unordered_set<std::string> opaqueOf(const std::string& text) {
    std::unordered_set<std::string> out;
    json doc = json::parse(text, nullptr, false);
    if (doc.is_object())
        if (auto o = doc.find("opaque"); o != doc.end() && o->is_array())
            for (const json& name : *o)
                if (name.is_string()) out.insert(name.get<std::string>());
    return out;
}

class BrowserDriver {
  public:
    int start(const eng::AppIdentity& identity, int argc, char** argv);
    int frame(double dt);
    void pointer(int phase, float x, float y);
    void key(int code);
    bool back();
    bool reshape(int width, int height);
    void restart();
    void flush();
    // The canvas lost its pixels, or a picture a frame left out has come: the next frame is
    // drawn whole.
    void redraw() {
        if (canvas_) canvas_->invalidate();
        wake();
    }
    // Something outside the game happened (an answer, a store's outcome): the next frame
    // runs and draws what changed, as any frame does.
    void wake() {
        if (app_) app_->world().markDirty();
    }
    // A new screen waits for its pictures over the old one: its time stands still and
    // touches and keys go nowhere, as the player cannot see what they would reach. The
    // first screen's time runs (its start-up checks need not wait for the title's pictures).
    bool holding() const { return canvas_ && canvas_->held() && canvas_->shownOnce(); }
    void presentNow();
    // The page's accessible layer: an element got the focus or was activated.
    void layerFocus(double id);
    void layerPress(double id);
    std::string automation(const std::string& line);
    eng::FetchHttpClient* http() const { return http_; }
    void storeDone(int id, bool ok, const std::string& why) {
        if (mirror_) mirror_->done(id, ok, why);
    }
    void storeLocked() {
        if (mirror_) mirror_->locked();
    }
    void storeChanged() {
        if (mirror_ && app_ && !ended_) mirror_->changed();
    }
    std::string storeMerge(const std::string& theirs) {
        return mirror_ ? mirror_->mergeIntoPending(theirs) : std::string();
    }

  private:
    std::unique_ptr<eng::Platform> buildPlatform();
    // A new session; the first one takes the platform built in the task before.
    void startSession(std::unique_ptr<eng::Platform> built = nullptr);
    void finishStart();
    void endSession();

    const eng::AppIdentity* identity_ = nullptr;
    eng::Options options_;
    bool automation_ = false;
    bool ended_ = false;
    std::unique_ptr<eng::App> app_;
    std::unique_ptr<eng::Automation> protocol_;
    std::unique_ptr<eng::LocalStorageMirror> mirror_;
    eng::FetchHttpClient* http_ = nullptr;
    eng::CanvasRenderer* canvas_ = nullptr;
    bool touchDropped_ = false;
    // The accessible layer offers what the player can see and touch: the game's newest
    // description goes to the page once the frame it describes is on the screen, and while
    // a new screen waits for its pictures (touches go nowhere) the layer is empty and busy.
    void syncLayer();
    std::string layerText_;  // the game's newest description
    std::string layerShown_; // what the page's layer holds
    std::unique_ptr<eng::Platform> firstPlatform_;
};

BrowserDriver browser; // the page has one game

int BrowserDriver::start(const eng::AppIdentity& identity, int argc, char** argv) {
    identity_ = &identity;
    js_set_title(identity.title.c_str());
    if (auto err = eng::Options::parse(argc, argv, options_, identity.flags)) {
        js_fail((identity.programName + ": " + *err).c_str());
        return 2;
    }
    // Test mode: the simulated clock and the recording services of headless runs.
    automation_ = options_.headless;
    // The start is two tasks, the platform (the store, the resource table, every picture
    // registered) and then the game's first scene, so that neither holds the page for long
    // on a slow phone; nothing reaches the game in between (it has no session yet).
    firstPlatform_ = buildPlatform();
    emscripten_async_call([](void*) { browser.finishStart(); }, nullptr, 0);
    return 0;
}

void BrowserDriver::finishStart() {
    startSession(std::move(firstPlatform_));
    js_started(automation_ ? 1 : 0);
}

std::unique_ptr<eng::Platform> BrowserDriver::buildPlatform() {
    auto p = std::make_unique<eng::Platform>();
    const eng::Options& o = options_;
    p->headless = automation_;
    p->settings = identity_->settings;
    p->device = identity_->device;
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
    mirror_ = std::make_unique<eng::LocalStorageMirror>(takeText("storeKey"), storeFile, p->log);
    mirror_->restore();
    p->store = std::make_unique<eng::KeyValueStore>(storeFile, &p->log);
    p->store->setMergeRule(identity_->storeMerge);
    // One tab's store lives in that tab's memory; the page serialises the tabs' writes.
    p->store->setFolderLock(false);
    p->store->setCarried(true);      // its documents last in the page's storage
    mirror_->attach(p->store.get()); // before the load, so its log names the key
    p->store->load();
    mirror_->takeInOtherCopy();

    p->resources = std::make_unique<eng::Resources>("assets", &p->log);
    std::string index = takeText("index");
    eng::Resources::Index table = readIndex(index, p->log);
    std::vector<std::string> names;
    for (const auto& [name, size] : table.pictures)
        names.push_back(name);
    p->resources->useIndex(std::move(table));

    auto canvas = std::make_unique<eng::CanvasRenderer>(d.screenWidth, d.screenHeight);
    canvas->setOpaquePictures(opaqueOf(index));
    std::vector<eng::Sprite> first;
    for (const std::string& name : identity_->firstPictures)
        first.push_back(p->resources->sprite(name));
    canvas->prefetch(first);
    std::vector<eng::Sprite> rest;
    for (const std::string& name : pictureOrder(identity_->pictureOrder, names))
        rest.push_back(p->resources->sprite(name));
    canvas->queueBackground(rest);
    if (!identity_->loadingPicture.empty())
        canvas->setLoadingSign(p->resources->sprite(identity_->loadingPicture));
    canvas_ = canvas.get();
    p->renderer = std::move(canvas);
    auto http = std::make_unique<eng::FetchHttpClient>();
    http_ = http.get();
    p->http = std::move(http);

    if (automation_) {
        eng::fillTestServices(*p, o);
        // The page's own sheet where a test asks for it, and the page's viewer, whose
        // iframe records its steps in the call log.
        if (takeText("share") == "browser")
            p->shareSheet = std::make_unique<eng::WebShareSheet>(p->log, identity_->picturePrefix);
        p->webViews = std::make_unique<eng::IframeWebViewFactory>(&p->calls);
    } else {
        p->audio = std::make_unique<eng::WebAudio>(*p->resources);
        p->urlOpener = std::make_unique<eng::WebUrlOpener>(p->log);
        p->shareSheet = std::make_unique<eng::WebShareSheet>(p->log, identity_->picturePrefix);
        p->webViews = std::make_unique<eng::IframeWebViewFactory>(nullptr);
        p->review = std::make_unique<eng::UnavailableReviewClient>();
        p->tracking = std::make_unique<eng::UnavailableTrackingClient>();
        const eng::Platform* pp = p.get();
        auto clientId = identity_->statisticsClientId;
        p->statistics = std::make_unique<eng::WebStatistics>(
            p->log, p->settings.statisticsAccount, p->settings.statisticsUrl,
            [pp, clientId] { return clientId ? clientId(*pp) : std::string(); });
    }
    return p;
}

void BrowserDriver::startSession(std::unique_ptr<eng::Platform> built) {
    app_ = std::make_unique<eng::App>(*identity_, options_,
                                      built ? std::move(built) : buildPlatform());
    // The page keeps a layer of real elements over what the focus model can reach, and a
    // live region for what the game says.
    eng::KeyFocus& focus = app_->world().focus();
    layerText_.clear();
    layerShown_.clear();
    // Kept until the frame it describes is presented (syncLayer, after each frame).
    focus.publisher = [this](const std::string& stops) { layerText_ = stops; };
    app_->platform().speaker = [](const std::string& line) { js_say(line.c_str()); };
    app_->start();
    mirror_->sync(); // the first scene's defaults are saved at once, as on the desktop
    if (automation_) protocol_ = std::make_unique<eng::Automation>(app_->world(), app_->platform());
    ended_ = false;
}

// A page cannot quit. When the game quits (the back key on the title of an Android
// phone), the session ends as an app's would (quit hooks, the store saved) and a new one
// starts, so the player sees the title again, as after reopening the app.
void BrowserDriver::endSession() {
    if (!app_) return;
    app_->shutdown();
    // Now, not once the tabs' lock comes: the next session reads the page's copy at once.
    if (mirror_) mirror_->syncNow();
    protocol_.reset();
    app_.reset();
    http_ = nullptr;
    canvas_ = nullptr;
}

void BrowserDriver::presentNow() {
    if (!app_ || !app_->platform().renderer) return;
    app_->world().render(*app_->platform().renderer);
    app_->platform().renderer->present();
    syncLayer();
}

void BrowserDriver::syncLayer() {
    // Before the first frame shows, or while a shown frame waits for its pictures, the
    // description is of a screen the player cannot see yet.
    static const std::string kBusy = R"({"busy":true,"focus":null,"items":[],"texts":[]})";
    const bool drawn = canvas_ && !canvas_->held() && canvas_->shownOnce();
    const std::string& wanted = drawn ? layerText_ : (holding() ? kBusy : layerShown_);
    if (wanted.empty() || wanted == layerShown_) return;
    layerShown_ = wanted;
    js_layer(layerShown_.c_str());
}

int BrowserDriver::frame(double dt) {
    if (!app_ || automation_) return 0;
    if (holding()) {
        presentNow(); // shows the new frame if its pictures have come
        // Frames go on until the loading sign is up; then a decoded picture wakes the page.
        if (holding()) return canvas_->signShown() ? 0 : 1;
        return 1;
    }
    app_->frame(dt);
    syncLayer();
    mirror_->sync();
    if (app_->quitRequested()) {
        endSession();
        startSession();
        return 1;
    }
    return app_->idle() ? 0 : 1;
}

void BrowserDriver::pointer(int phase, float x, float y) {
    if (!app_) return;
    eng::World& w = app_->world();
    if (holding() || (phase != 0 && touchDropped_)) {
        touchDropped_ = phase == 0;
        if (phase != 0) w.touchUp({-1e9f, -1e9f}); // whatever began ends where nothing is
        return;
    }
    touchDropped_ = false;
    if (phase == 0) {
        w.touchDown({x, y});
    } else if (phase == 1) {
        w.touchUp({x, y});
        mirror_->sync();
    } else {
        w.touchUp({-1e9f, -1e9f}); // a cancelled touch ends where nothing is
    }
}

// Codes in the order of eng::Key; the browser's back arrives as Escape.
void BrowserDriver::key(int code) {
    static constexpr eng::Key kKeys[] = {eng::Key::Escape,   eng::Key::Up,    eng::Key::Down,
                                         eng::Key::Left,     eng::Key::Right, eng::Key::Tab,
                                         eng::Key::ShiftTab, eng::Key::Enter, eng::Key::Space};
    if (!app_ || holding() || code < 0 || code >= static_cast<int>(std::size(kKeys))) return;
    app_->world().keyDown(kKeys[code]);
}

// The browser's back. Where an app's back would leave it (the title), the session ends as
// the app's would (quit hooks, store saved) and the page goes back in the browser's history
// (1 tells the page to); elsewhere it is the game's back key (0).
bool BrowserDriver::back() {
    if (!app_ || ended_) return false;
    if (identity_->backLeaves && identity_->backLeaves()) {
        endSession();
        ended_ = true;
        return true;
    }
    key(0);
    return false;
}

// The page's viewport has another shape for good, and the game's frame takes it. On the
// title the session starts again at the new shape, as it would on reopening the app (progress
// and settings are in the store; the title comes back as it was). Every other screen takes
// the shape in place: the frame, screen fitting and each screen's placements change, while
// the match, the menus and whatever is open stay as they are. A screen the test mode forces
// never changes. True when the page should show the game at the new size.
bool BrowserDriver::reshape(int width, int height) {
    if (!app_ || ended_ || options_.screen) return false;
    if (identity_->backLeaves && identity_->backLeaves()) {
        endSession();
        startSession();
        return true;
    }
    if (!app_->world().reshape(width, height)) {
        app_->platform().log.line("The frame cannot take the size " + std::to_string(width) + "x" +
                                  std::to_string(height));
        return false;
    }
    return true;
}

// The page stayed after all (no page before it in the history, or it came back from the
// browser's page cache): a new session shows the title, as after reopening the app.
void BrowserDriver::restart() {
    if (app_ && !ended_) return;
    startSession();
}

void BrowserDriver::layerFocus(double id) {
    if (!app_ || holding() || id < 0) return;
    app_->world().focus().focusObject(static_cast<std::uint64_t>(id));
}

void BrowserDriver::layerPress(double id) {
    if (!app_ || holding() || id < 0) return;
    app_->world().focus().pressObject(static_cast<std::uint64_t>(id));
    mirror_->sync();
}

void BrowserDriver::flush() {
    if (!app_) return;
    if (app_->platform().store) app_->platform().store->flush();
    mirror_->syncNow(); // the page may be gone before the tabs' lock comes
}

std::string BrowserDriver::automation(const std::string& line) {
    auto dumpLine = [](const json& j) {
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    if (!automation_) return dumpLine({{"ok", false}, {"error", "not in test mode"}});
    if (!app_ || ended_) return dumpLine({{"ok", false}, {"error", "the game has quit"}});
    json cmd = json::parse(line, nullptr, false);
    std::string c = cmd.is_object() && cmd.contains("cmd") && cmd["cmd"].is_string()
                        ? cmd["cmd"].get<std::string>()
                        : std::string();
    std::string input = line;
    // Points of the page are CSS pixels; the game's are device pixels of its frame.
    if (c == "touch" && cmd.contains("x") && cmd.contains("y") && cmd["x"].is_number() &&
        cmd["y"].is_number()) {
        float out[2];
        js_game_point(cmd["x"].get<float>(), cmd["y"].get<float>(), out);
        json inner = cmd;
        inner["x"] = out[0];
        inner["y"] = out[1];
        input = inner.dump();
    }
    std::string shot;
    // In the page the viewport gives the shape (a resized window), so the frame and the
    // page's transform change together.
    if (c == "reshape")
        return dumpLine({{"ok", false}, {"error", "the page's viewport gives the shape here"}});
    if (c == "screenshot") {
        if (!cmd.contains("path"))
            cmd["path"] = app_->platform().device.cacheDir + "/automation.png";
        if (cmd["path"].is_string()) shot = cmd["path"].get<std::string>();
        input = cmd.dump();
    }
    bool quit = false;
    json answer = protocol_->handle(input, quit);
    if (c == "tap" && answer.value("ok", false) && answer.contains("x") && answer.contains("y") &&
        answer["x"].is_number() && answer["y"].is_number()) {
        float out[2];
        js_css_point(answer["x"].get<float>(), answer["y"].get<float>(), out);
        answer["x"] = out[0];
        answer["y"] = out[1];
    }
    if (!shot.empty() && answer.value("ok", false)) {
        std::ifstream in(shot, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        answer["png"] = base64(bytes);
    }
    mirror_->sync();
    if (c == "quit" && quit) {
        endSession();
        ended_ = true;
        return dumpLine(answer);
    }
    if (app_->quitRequested()) {
        // The back key's quit: a new session shows the title, as in normal play.
        endSession();
        startSession();
    }
    presentNow();
    return dumpLine(answer);
}

} // namespace

namespace eng {

int startBrowser(const AppIdentity& identity, int argc, char** argv) {
    return browser.start(identity, argc, argv);
}

} // namespace eng

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_frame(double dt) {
    return browser.frame(dt);
}

EMSCRIPTEN_KEEPALIVE void web_pointer(int phase, float x, float y) {
    browser.pointer(phase, x, y);
}

EMSCRIPTEN_KEEPALIVE void web_key(int code) {
    browser.key(code);
}

EMSCRIPTEN_KEEPALIVE int web_back() {
    return browser.back() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int web_reshape(int width, int height) {
    return browser.reshape(width, height) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void web_restart() {
    browser.restart();
}

// Object ids arrive as doubles: exact up to 2^53, far beyond any id the game hands out.
EMSCRIPTEN_KEEPALIVE void web_layer_focus(double id) {
    browser.layerFocus(id);
}

EMSCRIPTEN_KEEPALIVE void web_layer_press(double id) {
    browser.layerPress(id);
}

EMSCRIPTEN_KEEPALIVE void web_flush() {
    browser.flush();
}

EMSCRIPTEN_KEEPALIVE void web_redraw() {
    browser.redraw();
}

EMSCRIPTEN_KEEPALIVE void web_wake() {
    browser.wake();
}

EMSCRIPTEN_KEEPALIVE void web_present() {
    browser.presentNow();
}

EMSCRIPTEN_KEEPALIVE void web_http_done(int id, int status, int ok, const char* body,
                                        const char* error) {
    if (eng::FetchHttpClient* http = browser.http())
        http->complete(id, status, ok != 0, body ? body : "", error ? error : "");
}

EMSCRIPTEN_KEEPALIVE void web_store_done(int id, int ok, const char* why) {
    browser.storeDone(id, ok != 0, why ? why : "");
}

EMSCRIPTEN_KEEPALIVE void web_store_locked() {
    browser.storeLocked();
}

EMSCRIPTEN_KEEPALIVE void web_store_changed() {
    browser.storeChanged();
}

// The answer stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_store_merge(const char* theirs) {
    static std::string text;
    text = browser.storeMerge(theirs ? theirs : "");
    return text.c_str();
}

// The answer stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_automation(const char* line) {
    static std::string answer;
    answer = browser.automation(line ? line : "");
    return answer.c_str();
}

} // extern "C"

// The browser driver's session: one session of the app at a time, its frames, the page's
// touches, keys and shapes, and its accessible layer.
#include "web/BrowserDriver.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "web/PageBridge.h"
#include <emscripten.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

namespace eng {

namespace {

// The page's query as boot.js hands it over in test mode: [[word, value], ...], decoded.
std::vector<std::pair<std::string, std::string>> queryOf(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    nlohmann::json pairs = nlohmann::json::parse(text, nullptr, false);
    if (!pairs.is_array()) return out;
    for (const nlohmann::json& pair : pairs)
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
            out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    return out;
}

} // namespace

int BrowserDriver::start(const AppIdentity& identity, int argc, char** argv) {
    identity_ = &identity;
    page::setTitle(identity.title);
    // Test mode's flags from the page's query, as the flag table lets the query give them.
    std::vector<std::string> words(argv, argv + argc);
    for (std::string& flag : Options::queryFlags(queryOf(page::text("query")), identity.flags))
        words.push_back(std::move(flag));
    std::vector<const char*> args;
    for (const std::string& word : words)
        args.push_back(word.c_str());
    if (auto err =
            Options::parse(static_cast<int>(args.size()), args.data(), options_, identity.flags)) {
        page::fail(identity.programName + ": " + *err);
        return 2;
    }
    // Test mode: the simulated clock and the recording services of headless runs.
    automation_ = options_.headless;
    // The start is two tasks, the platform (the store, the resource table, every picture
    // registered) and then the game's first scene, so that neither holds the page for long
    // on a slow phone; nothing reaches the game in between (it has no session yet).
    firstPlatform_ = buildPlatform();
    emscripten_async_call([](void* self) { static_cast<BrowserDriver*>(self)->finishStart(); },
                          this, 0);
    return 0;
}

void BrowserDriver::finishStart() {
    startSession(std::move(firstPlatform_));
    page::started(automation_);
}

std::unique_ptr<Platform> BrowserDriver::buildPlatform() {
    WebPlatform built = buildWebPlatform(*identity_, options_, automation_);
    mirror_ = std::move(built.mirror);
    http_ = built.http;
    canvas_ = built.canvas;
    return std::move(built.platform);
}

void BrowserDriver::startSession(std::unique_ptr<Platform> built) {
    app_ = std::make_unique<App>(*identity_, options_, built ? std::move(built) : buildPlatform());
    // The page keeps a layer of real elements over what the focus model can reach, and a
    // live region for what the game says.
    KeyFocus& focus = app_->world().focus();
    layerText_.clear();
    layerShown_.clear();
    // Kept until the frame it describes is presented (syncLayer, after each frame).
    focus.publisher = [this](const std::string& stops) { layerText_ = stops; };
    app_->platform().speaker = [](const std::string& line) { page::say(line); };
    app_->start();
    mirror_->sync(); // the first scene's defaults are saved at once, as on the desktop
    if (automation_) protocol_ = makeProtocol();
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
    page::layerUpdate(layerShown_);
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
    World& w = app_->world();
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

// Codes in the order of Key; the browser's back arrives as Escape.
void BrowserDriver::key(int code) {
    static constexpr Key kKeys[] = {Key::Escape, Key::Up,       Key::Down,  Key::Left, Key::Right,
                                    Key::Tab,    Key::ShiftTab, Key::Enter, Key::Space};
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

} // namespace eng

#pragma once
#include "engine/App.h"
#include "engine/AppIdentity.h"
#include "engine/Automation.h"
#include "engine/Options.h"
#include "engine/World.h"
#include "web/CanvasRenderer.h"
#include "web/LocalStorageMirror.h"
#include "web/WebPlatform.h"
#include <memory>
#include <string>

namespace eng {

class FetchHttpClient;

// Starts the game in the page: builds the platform from the page's services and the app
// shell around it, builds the first scene and hands the frames to the page (exported as
// web_frame and friends, WebExports.cpp). Test mode (the page's ?automation=1, here
// --headless) runs on the simulated clock and answers automation lines instead. Returns at
// once; the page drives everything afterwards. Returns non-zero for flags that do not parse.
int startBrowser(const AppIdentity& identity, int argc, char** argv);

// The game in the page: one session of the app at a time (a page cannot quit, so a quit
// starts the next), run a frame at a time when the page asks (requestAnimationFrame, only
// while something moves), and in test mode by automation lines from the page instead.
class BrowserDriver {
  public:
    int start(const AppIdentity& identity, int argc, char** argv);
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
    // Test mode: one automation line in, its answer out (BrowserAutomation.cpp).
    std::string automation(const std::string& line);
    FetchHttpClient* http() const { return http_; }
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
    // A new platform of the page's services, whose mirror, fetch client and canvas the
    // page's calls reach from now on.
    std::unique_ptr<Platform> buildPlatform();
    // A new session; the first one takes the platform built in the task before.
    void startSession(std::unique_ptr<Platform> built = nullptr);
    void finishStart();
    void endSession();
    // Test mode's protocol over the session's world, with the page's hooks.
    std::unique_ptr<Automation> makeProtocol();

    const AppIdentity* identity_ = nullptr;
    Options options_;
    bool automation_ = false;
    bool ended_ = false;
    std::unique_ptr<App> app_;
    std::unique_ptr<AutomationDriver> automationHooks_;
    std::unique_ptr<Automation> protocol_;
    std::unique_ptr<LocalStorageMirror> mirror_;
    FetchHttpClient* http_ = nullptr;
    CanvasRenderer* canvas_ = nullptr;
    bool touchDropped_ = false;
    // The accessible layer offers what the player can see and touch: the game's newest
    // description goes to the page once the frame it describes is on the screen, and while
    // a new screen waits for its pictures (touches go nowhere) the layer is empty and busy.
    void syncLayer();
    std::string layerText_;  // the game's newest description
    std::string layerShown_; // what the page's layer holds
    std::unique_ptr<Platform> firstPlatform_;
};

} // namespace eng

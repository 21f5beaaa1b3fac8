/*
 * Runs a game's life cycle around a World and the Platform it uses: construction, first scene,
 * frames, shutdown. Each frame steps the world, but it is drawn only when it needs a redraw and a
 * renderer exists. A headless run's clock is tied to the world's own time, so the world is made
 * before the clock.
 */
#include "engine/App.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include <algorithm>

namespace eng {

namespace {
constexpr std::int64_t kHeadlessStartUtc = 1767225600; // 2026-01-01T00:00:00Z
constexpr double kMaxFrame = 0.1;
} // namespace

App::App(const AppIdentity& identity, Options options, std::unique_ptr<Platform> platform,
         std::chrono::steady_clock::time_point started)
    : identity_(identity), options_(std::move(options)), started_(started),
      platform_(std::move(platform)) {
    // Done before the world is made, so it does not start with statics left by an earlier App in
    // the process.
    if (identity_.resetStatics) identity_.resetStatics();
    world_ = std::make_unique<World>(*platform_);
    if (options_.headless) {
        std::int64_t start = options_.clockUtc ? *options_.clockUtc : kHeadlessStartUtc;
        // Hours become seconds: 9 gives 32400.
        int offset =
            static_cast<int>((options_.utcOffsetHours ? *options_.utcOffsetHours : 0) * 3600);
        platform_->clock = std::make_unique<SimulatedClock>(start, offset, &world_->timeRef());
    } else {
        platform_->clock = std::make_unique<RealClock>();
    }
}

App::~App() {
    shutdown();
    // The world's objects reach the platform while they go, so the world goes first.
    world_.reset();
    platform_.reset();
}

void App::start() {
    if (identity_.start) identity_.start(*world_, options_);
}

bool App::frame(double dt) {
    // After a pause of 2.5 s the world steps by 0.1 s; a negative dt steps it by 0.
    world_->step(std::clamp(dt, 0.0, kMaxFrame));
    if (!world_->needsRedraw() || !platform_->renderer) return false;
    world_->render(*platform_->renderer);
    platform_->renderer->present();
    if (firstFrame_) {
        firstFrame_ = false;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started_);
        platform_->log.line("First frame after " + std::to_string(ms.count()) + " ms");
    }
    return true;
}

bool App::idle() const {
    return world_->routineCount() == 0 && world_->pendingInvokeCount() == 0 &&
           world_->tweens().empty() && !(platform_->http && platform_->http->busy()) &&
           !world_->needsRedraw();
}

bool App::quitRequested() const {
    return world_->quitRequested();
}

void App::shutdown() {
    if (shutDown_) return;
    // Set before the hooks run, so a hook that calls shutdown() returns at once instead of
    // starting it again.
    shutDown_ = true;
    world_->runQuitHooks();
    platform_->calls.record("quit");
    // Flushed last, so that what the hooks put in the store is written too.
    if (platform_->store) platform_->store->flush();
}

} // namespace eng

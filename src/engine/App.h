#pragma once
#include "engine/AppIdentity.h"
#include "engine/Options.h"
#include <chrono>
#include <memory>

namespace eng {

class World;
class Platform;

// The app shell every driver runs: it owns the platform and the world, and one frame() steps
// the world and draws it. A driver (desktop window, headless automation, browser page) only
// feeds it input and time and asks when it may sleep or must stop.
class App {
  public:
    // Takes a platform whose services are already built (a renderer may come later, before
    // start()). Resets the game's statics and makes the world and its clock: the simulated
    // clock for headless runs, the real one otherwise. `started` is when the process began,
    // for the first frame's log line.
    App(const AppIdentity& identity, Options options, std::unique_ptr<Platform> platform,
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Builds the game's first scene.
    void start();
    // One frame of dt seconds (at most 0.1 s, so a long sleep does not make tweens jump):
    // steps the world, then draws and presents it if the picture changed. Returns true when
    // it presented. The first presented frame logs "First frame after N ms".
    bool frame(double dt);
    // Nothing scheduled, nothing in flight, nothing to redraw: the driver may wait for input.
    bool idle() const;
    // The game asked to end (the back key's quit on Android, for one).
    bool quitRequested() const;
    // Runs the quitting hooks, records the quit and writes the store. Once; later calls and
    // the destructor do nothing more.
    void shutdown();

    World& world() { return *world_; }
    Platform& platform() { return *platform_; }
    const Options& options() const { return options_; }
    const AppIdentity& identity() const { return identity_; }

  private:
    const AppIdentity& identity_;
    Options options_;
    std::chrono::steady_clock::time_point started_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<World> world_;
    bool firstFrame_ = true;
    bool shutDown_ = false;
};

} // namespace eng

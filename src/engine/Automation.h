#pragma once
#include "engine/Math.h"
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace eng {

class World;
class Platform;

// What a driver changes about the protocol's commands where its world is not the headless
// one (the browser's test mode: the page's points, its capture, its viewport). The commands
// that have a hook call it; the defaults are the headless run's.
class AutomationDriver {
  public:
    virtual ~AutomationDriver() = default;
    // touch: a point the line gives, as a point of the game's frame (device pixels).
    virtual Vec2 toGame(Vec2 point) { return point; }
    // tap: a point of the game's frame, as the answer gives it.
    virtual Vec2 toDriver(Vec2 point) { return point; }
    // screenshot: where the frame goes when the line names no path; empty: it must name one.
    virtual std::string shotPath() { return {}; }
    // screenshot: the frame is written at `path`; the driver may add to the answer.
    virtual void shotWritten(const std::string& path, nlohmann::json& answer);
    // reshape: why the screen takes no shape from a line here; empty where it does.
    virtual std::string shapeRefusal() { return {}; }
};

// The headless automation protocol: one JSON command a line in, one JSON answer a line out.
// Documented in docs/automation.md; other tools depend on its names. Every command is one
// row of the table in Automation.cpp (its name, its arguments and what each must be, its
// handler, and the driver's hook where it has one), which the headless driver and the
// browser's test mode both answer from.
class Automation {
  public:
    static constexpr double kFrame = 1.0 / 60.0;
    // Far above any command (a few hundred bytes, two levels deep): a longer or deeper line
    // is answered with an error naming the limit and never parsed.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    static constexpr int kMaxDepth = 16;
    // A null driver is the headless one.
    Automation(World& world, Platform& platform, AutomationDriver* driver = nullptr);
    // Handles one input line (without its newline) and answers it whatever it holds: an
    // empty line, or one longer or deeper than the limits, gets an error answer that names
    // the limit. Sets `quit` when the game should end (the quit command, or the game itself
    // asked to while time ran).
    nlohmann::json handle(const std::string& line, bool& quit);
    // Runs frames of 1/60 s until `seconds` more of simulated time have passed.
    void advance(double seconds);
    nlohmann::json dumpScene() const;

    // The table's commands, in its order, each with the names of its arguments.
    struct CommandInfo {
        std::string name;
        std::vector<std::string> args;
    };
    static std::vector<CommandInfo> commands();

  private:
    World& world_;
    Platform& platform_;
    AutomationDriver* driver_;
    double target_ = 0;
};

} // namespace eng

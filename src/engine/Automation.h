#pragma once
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace eng {

class World;
class Platform;

// The headless automation protocol: one JSON command a line in, one JSON answer a line out.
// Documented in docs/automation.md; other tools depend on its names.
class Automation {
  public:
    static constexpr double kFrame = 1.0 / 60.0;
    // Far above any command (a few hundred bytes, two levels deep): a longer or deeper line
    // is answered with an error naming the limit and never parsed.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    static constexpr int kMaxDepth = 16;
    Automation(World& world, Platform& platform) : world_(world), platform_(platform) {}
    // Handles one input line (without its newline) and answers it whatever it holds: an
    // empty line, or one longer or deeper than the limits, gets an error answer that names
    // the limit. Sets `quit` when the game should end.
    nlohmann::json handle(const std::string& line, bool& quit);
    // Runs frames of 1/60 s until `seconds` more of simulated time have passed.
    void advance(double seconds);
    nlohmann::json dumpScene() const;

  private:
    nlohmann::json tap(const nlohmann::json& cmd);
    World& world_;
    Platform& platform_;
    double target_ = 0;
};

} // namespace eng

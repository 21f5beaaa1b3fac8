#pragma once
#include "platform/Device.h"
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace eng {

// Command-line flags of the game binary. Headless runs take every device fact from here,
// so each platform branch can be tested; the desktop takes the ones that make sense there.
struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    std::string dataDir;
    std::string configFile;
    std::optional<std::uint64_t> seed;
    std::optional<std::pair<int, int>> screen;
    std::optional<PlatformKind> platform;
    std::optional<std::string> language;
    std::optional<std::string> model;
    std::optional<double> utcOffsetHours;
    std::optional<std::int64_t> clockUtc; // seconds since the epoch
    std::optional<std::string> appVersion;
    std::optional<std::string> appId;
    std::string review = "ok";            // ok | request-error | launch-error
    std::string tracking = "unavailable"; // unavailable | denied | authorized | not-determined
    // Developer aids of the game.
    bool stageSelect = false;                 // open stage select right after start
    std::vector<std::pair<int, int>> devOpen; // --dev-open STAGE:COUNT pre-opens cells

    // Parses argv. On error returns the one-line message for standard error.
    static std::optional<std::string> parse(int argc, const char* const* argv, Options& out);
    static std::string usage();
    // "2026-01-01T18:30:00Z" -> seconds since the epoch.
    static std::optional<std::int64_t> parseUtc(const std::string& text);
};

} // namespace eng

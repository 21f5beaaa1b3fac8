#pragma once
#include "engine/Device.h"
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace eng {

// A flag the game adds to the engine's: "--name" alone, or "--name VALUE" when it has a
// value syntax. accept() checks the value and returns the one-line error message, if any.
struct AppFlag {
    std::string name;        // "--name"
    std::string valueSyntax; // shown in --help after the name; empty: the flag takes no value
    std::string help;
    std::function<std::optional<std::string>(const std::string& value)> accept;
    // The page's query gives it in the browser's test mode (Options::queryFlags): a word of
    // the flag's name without its dashes; several values joined by commas where `list`.
    bool fromQuery = false;
    bool list = false;
};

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
    std::string review = "ok"; // ok | request-error | launch-error
    // unavailable | denied | authorized | not-determined | restricted (parseTrackingFlag)
    std::string tracking = "unavailable";
    // How the desktop window draws: "gl" through the GPU, "software" into the window's own
    // surface without any GL, "auto" software when the only GL would be a software one.
    std::string renderer = "auto";
    // The game's own flags that were given, in order: name and value ("" without one).
    std::vector<std::pair<std::string, std::string>> appArgs;

    // Parses argv, taking the game's flags beside the engine's. On error returns the
    // one-line message for standard error.
    static std::optional<std::string> parse(int argc, const char* const* argv, Options& out,
                                            const std::vector<AppFlag>& appFlags = {});
    static std::string usage(const std::string& program, const std::vector<AppFlag>& appFlags = {});
    // The flags the page's query gives in the browser's test mode, for parse(): each word
    // the flag table lets the query give ("seed=3" is --seed 3), in the table's order, the
    // first value of a word repeated; a flag without a value is given unless its word says
    // "0" or "false". Other words (the page's own, or a flag the query may not set) give
    // nothing.
    static std::vector<std::string>
    queryFlags(const std::vector<std::pair<std::string, std::string>>& query,
               const std::vector<AppFlag>& appFlags = {});
    // "2026-01-01T18:30:00Z" -> seconds since the epoch.
    static std::optional<std::int64_t> parseUtc(const std::string& text);
};

} // namespace eng

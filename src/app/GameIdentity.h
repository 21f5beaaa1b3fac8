#pragma once
#include "engine/AppIdentity.h"
#include "engine/BuildSettings.h"
#include "engine/Options.h"
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace game {

// The developer aids of this game, given as flags.
struct DevFlags {
    bool stageSelect = false;                 // --stage-select: open stage select right after start
    std::vector<std::pair<int, int>> devOpen; // --dev-open STAGE:COUNT pre-opens cells

    // Takes one flag with its value; returns the error message for a bad value.
    std::optional<std::string> take(const std::string& name, const std::string& value);
    // The aids among the options' game flags (already checked when they were parsed).
    static DevFlags from(const eng::Options& options);
};

// The built-in build settings of this game: its hosts, names and addresses.
eng::BuildSettings defaultSettings();

// Everything the engine needs to know about this game: names, defaults, flags and hooks.
const eng::AppIdentity& identity();

} // namespace game

#pragma once
#include "engine/AppIdentity.h"
#include "engine/Options.h"
#include <optional>
#include <string>

namespace eng {

class Platform;

// The native entry: parses the flags (the engine's and the game's), builds the platform
// (desktop window or headless), runs the matching driver and returns the process exit code.
int runApp(int argc, char** argv, const AppIdentity& identity);

// Builds the native platform services for the options: recording ones for headless runs.
// Returns an error text if the configuration cannot be used.
std::optional<std::string> buildPlatform(Platform& platform, const Options& options,
                                         const AppIdentity& identity);

} // namespace eng

#pragma once
#include "platform/Options.h"
#include <functional>
#include <string>
#include <vector>

namespace eng {

class World;
class Platform;

// What the game gives the runner: a reset of its named statics (so every world starts
// clean) and the building of its first scene.
struct GameHooks {
    std::function<void()> resetStatics;
    std::function<void(World&, const Options&)> start;
    // Pictures the first frame shows; the desktop decodes them while its window starts.
    std::vector<std::string> firstPictures;
};

// Parses the flags, builds the platform (desktop window or headless), runs the loop and
// returns the process exit code.
int runApp(int argc, char** argv, const GameHooks& hooks);

// Builds the platform services for the options: recording ones for headless runs.
// Returns an error text if the configuration cannot be used.
std::optional<std::string> buildPlatform(Platform& platform, const Options& options);

} // namespace eng

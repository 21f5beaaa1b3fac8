#pragma once
#include <string>

namespace eng {

enum class PlatformKind { Android, IOS, Other };

// The widest or tallest screen, window or frame the game takes, in pixels: the flags, the
// automation protocol, the world and the renderers all hold a size to it.
constexpr int kLargestScreenSide = 16384;

// Facts about the device the game runs on. On the desktop they come from the system;
// in headless runs from flags, so every platform branch can be tested.
struct Device {
    int screenWidth = 640; // pixels
    int screenHeight = 1136;
    std::string model = "PC";
    std::string language = "ja"; // "ja" for Japanese, anything else is not Japanese
    PlatformKind platform = PlatformKind::Other;
    std::string appId;      // the game gives it (see AppIdentity)
    std::string appVersion; // the game's version unless a flag says otherwise
    std::string dataDir;    // persistent data folder
    std::string cacheDir;   // temporary cache folder

    bool japanese() const { return language == "ja"; }
    bool android() const { return platform == PlatformKind::Android; }
    bool ios() const { return platform == PlatformKind::IOS; }
};

} // namespace eng

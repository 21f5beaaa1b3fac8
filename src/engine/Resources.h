#pragma once
#include "engine/Sprite.h"
#include <map>
#include <set>
#include <string>
#include <utility>

namespace eng {

class Log;

// Finds pictures and sounds of the app's resources by name in one folder
// (<dir>/<name>.png, <dir>/<name>.ogg or .wav). A missing picture logs one clear line and
// gives an empty sprite (nullptr); it never stops the game.
class Resources {
  public:
    Resources(std::string dir, Log* log) : dir_(std::move(dir)), log_(log) {}
    Sprite sprite(const std::string& name);
    // Path of a sound clip, or "" (and a log line) if there is none.
    std::string clipPath(const std::string& name);
    // Length of a WAV or OGG clip in seconds (0 if unknown).
    double clipSeconds(const std::string& name);
    const std::string& dir() const { return dir_; }

    // Where the resources are not files to look into (the browser fetches them by address),
    // a table of what there is: picture sizes in pixels and clip lengths in seconds by name.
    // Paths then read <dir>/<name>.png and <dir>/<clip's file>.
    struct Clip {
        std::string file; // e.g. "se_turn.mp3"
        double seconds = 0;
    };
    struct Index {
        std::map<std::string, std::pair<int, int>> pictures;
        std::map<std::string, Clip> clips;
    };
    void useIndex(Index index) {
        index_ = std::move(index);
        indexed_ = true;
    }

  private:
    std::string dir_;
    Log* log_;
    std::map<std::string, Sprite> sprites_;
    std::map<std::string, double> clipSeconds_;
    std::set<std::string> missingClips_; // clip names already reported as missing
    Index index_;
    bool indexed_ = false;
};

} // namespace eng

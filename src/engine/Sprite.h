#pragma once
#include <memory>
#include <string>

namespace eng {

// A picture from the app's resources, found by name. A null Sprite means "no picture".
struct SpriteData {
    std::string name; // resource name, e.g. "0" or "stone_white"
    std::string path; // file it was loaded from
    int width = 0;    // pixels
    int height = 0;
};
using Sprite = std::shared_ptr<const SpriteData>;

} // namespace eng

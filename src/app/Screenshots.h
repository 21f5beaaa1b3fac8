#pragma once
#include "engine/Device.h"
#include <string>
#include <vector>

namespace game {

// The two screenshots the game writes for sharing, and where they lie on each platform:
// "screenshotR.png" at the end of a match (shared from the result screen) and
// "screenshotC.png" from the completion view. iOS keeps them in the cache folder (which on the
// device is ../Library/Caches of the data folder), everything else in the data folder.
// The writers, the share calls and the clean-up at quit all ask here.
class Screenshots {
  public:
    static std::string folder(const eng::Device& device);
    static std::string result(const eng::Device& device);
    // "" where the completion view takes no screenshot (neither Android nor iOS).
    static std::string completion(const eng::Device& device);
    // Both files in this device's folder, whether or not they were written: quit deletes them.
    static std::vector<std::string> all(const eng::Device& device);
};

} // namespace game

/*
 * Builds the screenshot paths by joining one folder per device with two fixed file names.
 */
#include "app/Screenshots.h"

namespace game {

namespace {
// Both names carry their own leading slash because folder() returns the directory as it is, with
// no separator added.
constexpr char kResultFile[] = "/screenshotR.png";
constexpr char kCompletionFile[] = "/screenshotC.png";
} // namespace

std::string Screenshots::folder(const eng::Device& device) {
    return device.ios() ? device.cacheDir : device.dataDir;
}

std::string Screenshots::result(const eng::Device& device) {
    return folder(device) + kResultFile;
}

std::string Screenshots::completion(const eng::Device& device) {
    if (!device.android() && !device.ios()) return "";
    return folder(device) + kCompletionFile;
}

std::vector<std::string> Screenshots::all(const eng::Device& device) {
    return {folder(device) + kResultFile, folder(device) + kCompletionFile};
}

} // namespace game

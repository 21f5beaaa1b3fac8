#pragma once
#include "engine/Services.h"

#include <string>

namespace eng {

class Log;

// The desktop's stand-in for a share sheet: the text and link go to the clipboard, the
// picture is copied into the pictures folder under a new name, and lastOutcome() says so,
// for the game to tell the player.
class DesktopShareSheet : public IShareSheet {
  public:
    // picturesFolder: where pictures go; empty means $XDG_PICTURES_DIR or ~/Pictures.
    // Pictures are saved as <namePrefix>-<local time>.png.
    explicit DesktopShareSheet(Log& log, std::string picturesFolder = "",
                               std::string namePrefix = "picture");
    void share(const std::string& text, const std::string& url,
               const std::string& imagePath) override;
    ShareOutcome lastOutcome() const override { return outcome_; }
    // Where the last share saved its picture, "" if it saved none.
    const std::string& lastSavedImage() const { return savedImage_; }

  private:
    std::string savePicture(const std::string& imagePath);
    Log& log_;
    std::string folder_;
    std::string prefix_;
    ShareOutcome outcome_;
    std::string savedImage_;
};

} // namespace eng

#pragma once
#include "engine/Services.h"
#include <string>

namespace eng {

class Log;

// The browser's share sheet: the Web Share API with the picture as a PNG file where the
// browser can share files; elsewhere the text and link go to the clipboard and the picture
// is offered as a download, and lastOutcome() says so, as on the desktop. The share must
// start while the touch that asked for it still counts as a user gesture; when it has run
// out, the page offers one tap on its own share button.
class WebShareSheet : public IShareSheet {
  public:
    // Shared and downloaded pictures are named <picturePrefix>-<time>.png.
    WebShareSheet(Log& log, std::string picturePrefix)
        : log_(log), prefix_(std::move(picturePrefix)) {}
    void share(const std::string& text, const std::string& url,
               const std::string& imagePath) override;
    ShareOutcome lastOutcome() const override { return outcome_; }

  private:
    std::string pictureName() const;
    Log& log_;
    std::string prefix_;
    ShareOutcome outcome_;
};

} // namespace eng

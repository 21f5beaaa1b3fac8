#pragma once
#include "engine/Services.h"

namespace eng {

class Log;

// Opens an address in a new tab without giving it a handle on the game's page
// (window.open with "noopener"); the same schemes as the desktop (https, http, mailto).
class WebUrlOpener : public IUrlOpener {
  public:
    explicit WebUrlOpener(Log& log) : log_(log) {}
    bool open(const std::string& url) override;

  private:
    Log& log_;
};

} // namespace eng

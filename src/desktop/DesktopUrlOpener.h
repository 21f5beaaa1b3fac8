#pragma once
#include "engine/Services.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace eng {

class Log;

// Opens addresses with xdg-open, started directly (no shell) and not waited for. Refuses
// what isOpenableUrl refuses.
class DesktopUrlOpener : public IUrlOpener {
  public:
    explicit DesktopUrlOpener(Log& log) : log_(log) {}
    ~DesktopUrlOpener() override;
    bool open(const std::string& url) override;

  private:
    void reapChildren();
    Log& log_;
    std::vector<pid_t> children_;
};

} // namespace eng

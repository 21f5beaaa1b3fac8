#pragma once
#include "engine/Services.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace eng {

class CallLog;
class Log;

// The addresses the game may hand to the system: "https:", "http:" and "mailto:" only
// (scheme compared without case), nothing starting with "-" (it would read as an option),
// no blanks and no control bytes.
bool isOpenableUrl(const std::string& url);

// Opens addresses with xdg-open, started directly (no shell) and not waited for.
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

// Checks addresses the same way and records {"type":"openURL","url":...}; never starts anything.
class RecordingUrlOpener : public IUrlOpener {
  public:
    RecordingUrlOpener(CallLog& calls, Log& log) : calls_(calls), log_(log) {}
    bool open(const std::string& url) override;

  private:
    CallLog& calls_;
    Log& log_;
};

} // namespace eng

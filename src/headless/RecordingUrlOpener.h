#pragma once
#include "engine/Services.h"

#include <string>

namespace eng {

class CallLog;
class Log;

// Checks addresses as every opener does (isOpenableUrl) and records
// {"type":"openURL","url":...}; never starts anything.
class RecordingUrlOpener : public IUrlOpener {
  public:
    RecordingUrlOpener(CallLog& calls, Log& log) : calls_(calls), log_(log) {}
    bool open(const std::string& url) override;

  private:
    CallLog& calls_;
    Log& log_;
};

} // namespace eng

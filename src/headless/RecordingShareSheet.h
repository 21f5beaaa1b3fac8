/*
 * Answers share requests by logging them through a CallLog that it only borrows, so the log must
 * outlive it.
 */
#pragma once
#include "engine/Services.h"

#include <string>

namespace eng {

class CallLog;

// Records {"type":"share","text":...,"url":...,"image":...}.
class RecordingShareSheet : public IShareSheet {
  public:
    explicit RecordingShareSheet(CallLog& calls) : calls_(calls) {}
    void share(const std::string& text, const std::string& url,
               const std::string& imagePath) override;

  private:
    CallLog& calls_;
};

} // namespace eng

/*
 * Logs session and screen calls through one private helper, which adds the app name and version
 * held at that moment. The setters log nothing themselves, so a call made before them carries
 * empty strings.
 */
#pragma once
#include "engine/Services.h"

#include <string>

namespace eng {

class CallLog;

// Records {"type":"statistics","call":...,"name":...,"appName":...,"appVersion":...};
// "name" is the screen's name for screenView and "" for the session calls.
class RecordingStatistics : public IStatistics {
  public:
    explicit RecordingStatistics(CallLog& calls) : calls_(calls) {}
    void setAppVersion(const std::string& version) override { appVersion_ = version; }
    void setAppName(const std::string& name) override { appName_ = name; }
    void sessionStart() override { record("sessionStart", ""); }
    void screenView(const std::string& name) override { record("screenView", name); }
    void sessionEnd() override { record("sessionEnd", ""); }

  private:
    void record(const char* call, const std::string& name);
    // Borrowed, so the log must outlive this object.
    CallLog& calls_;
    std::string appName_;
    std::string appVersion_;
};

} // namespace eng

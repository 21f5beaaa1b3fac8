#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace eng {

// Every platform call of a run (URL opened, share, web view, review, tracking, statistics,
// screenshot, quit), in order, for the automation protocol's "calls" command.
// The members are defined in CallLog.cpp so that this header, which the platform carries
// everywhere, needs only the JSON declarations.
class CallLog {
  public:
    CallLog();
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    void record(const std::string& type);
    void record(const std::string& type, nlohmann::json details);
    const std::vector<nlohmann::json>& calls() const { return calls_; }

  private:
    std::vector<nlohmann::json> calls_;
};

} // namespace eng

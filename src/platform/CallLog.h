#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace eng {

// Every platform call of a run (URL opened, share, web view, review, tracking, statistics,
// screenshot, quit), in order, for the automation protocol's "calls" command.
class CallLog {
  public:
    void record(const std::string& type, nlohmann::json details = nlohmann::json::object()) {
        details["type"] = type;
        calls_.push_back(std::move(details));
    }
    const std::vector<nlohmann::json>& calls() const { return calls_; }

  private:
    std::vector<nlohmann::json> calls_;
};

} // namespace eng

#pragma once
#include "engine/Services.h"
#include <functional>
#include <string>

namespace eng {

class Log;

// Usage statistics in the browser: the same report bodies as the desktop client. With an
// address each report is posted by the page (fetch with keepalive, so a report sent as the
// page closes still leaves; the page's rules and policy apply); without one it is only a
// log line. Nothing waits for an answer and a failed send is dropped.
class WebStatistics : public IStatistics {
  public:
    using ClientIdProvider = std::function<std::string()>;
    WebStatistics(Log& log, std::string account, std::string url, ClientIdProvider clientId)
        : log_(log), account_(std::move(account)), url_(std::move(url)),
          clientId_(std::move(clientId)) {}
    void setAppVersion(const std::string& version) override { appVersion_ = version; }
    void setAppName(const std::string& name) override { appName_ = name; }
    void sessionStart() override { report("sessionStart", ""); }
    void screenView(const std::string& name) override { report("screenView", name); }
    void sessionEnd() override { report("sessionEnd", ""); }

  private:
    void report(const std::string& event, const std::string& name);
    Log& log_;
    std::string account_;
    std::string url_;
    ClientIdProvider clientId_;
    std::string appName_;
    std::string appVersion_;
};

} // namespace eng

#pragma once
#include "engine/Services.h"

#include <functional>

namespace eng {

class CallLog;

// Scripted tracking client for tests: reports the given status, records
// {"type":"trackingRequest"} and calls back at once. NotSupported means not available.
class ScriptedTrackingClient : public ITrackingClient {
  public:
    ScriptedTrackingClient(CallLog& calls, Status status) : calls_(calls), status_(status) {}
    bool available() const override { return status_ != NotSupported; }
    Status status() const override { return status_; }
    void request(std::function<void(Status)> callback) override;

  private:
    CallLog& calls_;
    Status status_;
};

} // namespace eng

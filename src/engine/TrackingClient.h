#pragma once
#include "engine/Services.h"

#include <optional>
#include <string>

namespace eng {

class CallLog;

// "unavailable", "denied", "authorized", "not-determined", "restricted" (headless flag
// --tracking); "unavailable" is NotSupported. nullopt for anything else.
std::optional<ITrackingClient::Status> parseTrackingFlag(const std::string& flag);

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

// Platforms without tracking authorisation (the desktop, Android).
class UnavailableTrackingClient : public ITrackingClient {
  public:
    bool available() const override { return false; }
    Status status() const override { return NotSupported; }
    void request(std::function<void(Status)> callback) override {
        if (callback) callback(NotSupported);
    }
};

} // namespace eng

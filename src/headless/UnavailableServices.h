#pragma once
#include "engine/ReviewClient.h"
#include "engine/Services.h"

#include <functional>

namespace eng {

// The services of a platform that has no such thing. The desktop and the browser both fill
// their slots with these, so they live on the floor both link.

// No store (the desktop, the browser): both steps complete at once with NotAvailable.
class UnavailableReviewClient : public IReviewClient {
  public:
    std::shared_ptr<Operation> requestReviewFlow() override;
    std::shared_ptr<Operation> launchReviewFlow() override;
    std::string errorName(int error) const override { return reviewErrorName(error); }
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

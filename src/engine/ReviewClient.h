#pragma once
#include "engine/Services.h"

#include <optional>
#include <string>

namespace eng {

class CallLog;

// Error codes of the store-review flow, after Android's ReviewErrorCode.
enum ReviewError : int {
    ReviewNoError = 0,
    ReviewPlayStoreNotFound = -1,
    ReviewInvalidRequest = -2,
    ReviewInternalError = -100,
    ReviewNotAvailable = -1000, // our own: no store on this platform
};
// "NoError", "PlayStoreNotFound", "InvalidRequest", "InternalError", "NotAvailable",
// "Error <n>" for anything else.
std::string reviewErrorName(int error);

// How a scripted review flow ends (headless flag --review).
enum class ReviewOutcome { Ok, RequestError, LaunchError };
// "ok", "request-error", "launch-error"; nullopt for anything else.
std::optional<ReviewOutcome> parseReviewOutcome(const std::string& flag);

// Scripted review client for tests. Operations complete at once: done is already true
// when requestReviewFlow()/launchReviewFlow() return, so a routine waiting on them goes on
// at its next step. Records {"type":"reviewRequest"} and {"type":"reviewLaunch"}.
// request-error fails the request with PlayStoreNotFound; launch-error fails the launch
// with InternalError.
class RecordingReviewClient : public IReviewClient {
  public:
    RecordingReviewClient(CallLog& calls, ReviewOutcome outcome)
        : calls_(calls), outcome_(outcome) {}
    std::shared_ptr<Operation> requestReviewFlow() override;
    std::shared_ptr<Operation> launchReviewFlow() override;
    std::string errorName(int error) const override { return reviewErrorName(error); }

  private:
    CallLog& calls_;
    ReviewOutcome outcome_;
};

// The desktop has no store: both steps complete at once with NotAvailable.
class UnavailableReviewClient : public IReviewClient {
  public:
    std::shared_ptr<Operation> requestReviewFlow() override;
    std::shared_ptr<Operation> launchReviewFlow() override;
    std::string errorName(int error) const override { return reviewErrorName(error); }
};

} // namespace eng

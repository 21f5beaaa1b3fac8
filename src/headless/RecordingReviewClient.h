#pragma once
#include "engine/ReviewClient.h"

namespace eng {

class CallLog;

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

} // namespace eng

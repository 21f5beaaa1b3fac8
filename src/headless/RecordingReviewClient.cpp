/*
 * Logs each review step, then picks the error of an already finished operation from the outcome
 * fixed at construction. The two steps share no other state, so a launch does not check for an
 * earlier request.
 */
#include "headless/RecordingReviewClient.h"

#include "engine/CallLog.h"

namespace eng {

std::shared_ptr<IReviewClient::Operation> RecordingReviewClient::requestReviewFlow() {
    calls_.record("reviewRequest");
    // LaunchError gives ReviewNoError here, so that failure shows only at the launch.
    return completedReviewOperation(
        outcome_ == ReviewOutcome::RequestError ? ReviewPlayStoreNotFound : ReviewNoError);
}

std::shared_ptr<IReviewClient::Operation> RecordingReviewClient::launchReviewFlow() {
    calls_.record("reviewLaunch");
    return completedReviewOperation(outcome_ == ReviewOutcome::LaunchError ? ReviewInternalError
                                                                           : ReviewNoError);
}

} // namespace eng

/*
 * Both clients answer each step with an operation that is already finished, so a routine that
 * waits on it with WaitRequest goes on without suspending. The recording client notes the call
 * first, then derives the error from its fixed outcome; the unavailable one gives the same error
 * for both steps.
 */
#include "engine/ReviewClient.h"

#include "engine/CallLog.h"

namespace eng {

namespace {
// Makes a new operation for each call, so no two callers share one.
std::shared_ptr<IReviewClient::Operation> completed(int error) {
    auto op = std::make_shared<IReviewClient::Operation>();
    op->done = true;
    op->error = error;
    return op;
}
} // namespace

std::string reviewErrorName(int error) {
    switch (error) {
    case ReviewNoError:
        return "NoError";
    case ReviewPlayStoreNotFound:
        return "PlayStoreNotFound";
    case ReviewInvalidRequest:
        return "InvalidRequest";
    case ReviewInternalError:
        return "InternalError";
    case ReviewNotAvailable:
        return "NotAvailable";
    default:
        // An unlisted code keeps its number: -5 gives "Error -5".
        return "Error " + std::to_string(error);
    }
}

std::optional<ReviewOutcome> parseReviewOutcome(const std::string& flag) {
    if (flag == "ok") return ReviewOutcome::Ok;
    if (flag == "request-error") return ReviewOutcome::RequestError;
    if (flag == "launch-error") return ReviewOutcome::LaunchError;
    return std::nullopt;
}

std::shared_ptr<IReviewClient::Operation> RecordingReviewClient::requestReviewFlow() {
    calls_.record("reviewRequest");
    // LaunchError leaves this step successful, so the caller gets as far as the launch, which then
    // reports -100.
    return completed(outcome_ == ReviewOutcome::RequestError ? ReviewPlayStoreNotFound
                                                             : ReviewNoError);
}

std::shared_ptr<IReviewClient::Operation> RecordingReviewClient::launchReviewFlow() {
    calls_.record("reviewLaunch");
    return completed(outcome_ == ReviewOutcome::LaunchError ? ReviewInternalError : ReviewNoError);
}

std::shared_ptr<IReviewClient::Operation> UnavailableReviewClient::requestReviewFlow() {
    return completed(ReviewNotAvailable);
}

std::shared_ptr<IReviewClient::Operation> UnavailableReviewClient::launchReviewFlow() {
    return completed(ReviewNotAvailable);
}

} // namespace eng

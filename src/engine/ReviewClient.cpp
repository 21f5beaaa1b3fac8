/*
 * Names review error codes, reads scripted outcomes from flag text, and makes operations that are
 * finished from the start, so a routine waiting on one goes on without suspending.
 */
#include "engine/ReviewClient.h"

namespace eng {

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
        return "Error " + std::to_string(error);
    }
}

std::shared_ptr<IReviewClient::Operation> completedReviewOperation(int error) {
    // A fresh operation each call, so no two callers share a result.
    auto op = std::make_shared<IReviewClient::Operation>();
    op->done = true;
    op->error = error;
    return op;
}

// Matching is exact: "OK" or an empty flag gives nullopt, not a default outcome.
std::optional<ReviewOutcome> parseReviewOutcome(const std::string& flag) {
    if (flag == "ok") return ReviewOutcome::Ok;
    if (flag == "request-error") return ReviewOutcome::RequestError;
    if (flag == "launch-error") return ReviewOutcome::LaunchError;
    return std::nullopt;
}

} // namespace eng

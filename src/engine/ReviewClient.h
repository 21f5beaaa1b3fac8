#pragma once
#include "engine/Services.h"

#include <memory>
#include <optional>
#include <string>

namespace eng {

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

// An operation that is already done with this error (0: none), for clients whose steps
// complete at once.
std::shared_ptr<IReviewClient::Operation> completedReviewOperation(int error);

// How a scripted review flow ends (headless flag --review).
enum class ReviewOutcome { Ok, RequestError, LaunchError };
// "ok", "request-error", "launch-error"; nullopt for anything else.
std::optional<ReviewOutcome> parseReviewOutcome(const std::string& flag);

} // namespace eng

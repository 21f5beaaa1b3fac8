/*
 * Answers both review steps with a finished operation carrying an error, so a caller waiting on it
 * goes on and handles it like any other failure.
 */
#include "headless/UnavailableServices.h"

namespace eng {

std::shared_ptr<IReviewClient::Operation> UnavailableReviewClient::requestReviewFlow() {
    return completedReviewOperation(ReviewNotAvailable);
}

std::shared_ptr<IReviewClient::Operation> UnavailableReviewClient::launchReviewFlow() {
    return completedReviewOperation(ReviewNotAvailable);
}

} // namespace eng

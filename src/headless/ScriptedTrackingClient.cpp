/*
 * Records the request first, then runs the callback before returning; an empty callback is
 * skipped.
 */
#include "headless/ScriptedTrackingClient.h"

#include "engine/CallLog.h"

namespace eng {

void ScriptedTrackingClient::request(std::function<void(Status)> callback) {
    calls_.record("trackingRequest");
    if (callback) callback(status_);
}

} // namespace eng

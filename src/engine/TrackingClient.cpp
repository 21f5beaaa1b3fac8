/*
 * Turns a flag's exact, lower-case text into a tracking status; nullopt keeps an unknown word
 * apart from "unavailable", which is a status of its own.
 */
#include "engine/TrackingClient.h"

namespace eng {

std::optional<ITrackingClient::Status> parseTrackingFlag(const std::string& flag) {
    if (flag == "unavailable") return ITrackingClient::NotSupported;
    if (flag == "not-determined") return ITrackingClient::NotDetermined;
    if (flag == "restricted") return ITrackingClient::Restricted;
    if (flag == "denied") return ITrackingClient::Denied;
    if (flag == "authorized") return ITrackingClient::Authorized;
    return std::nullopt;
}

} // namespace eng

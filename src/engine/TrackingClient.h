#pragma once
#include "engine/Services.h"

#include <optional>
#include <string>

namespace eng {

// "unavailable", "denied", "authorized", "not-determined", "restricted" (headless flag
// --tracking); "unavailable" is NotSupported. nullopt for anything else.
std::optional<ITrackingClient::Status> parseTrackingFlag(const std::string& flag);

} // namespace eng

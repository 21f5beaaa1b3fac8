#pragma once
#include "engine/HttpClient.h"
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace eng {

// Parses text from outside (server answers) without exceptions. Refuses text longer than
// maxBytes or nested deeper than maxDepth arrays/objects ("[]" is depth 1), and anything
// that is not JSON. nullopt means refused.
// True when no array or object in `text` (outside strings) nests deeper than maxDepth. Stops
// at the first bracket past the limit, so a hostile text costs no more than that.
bool jsonDepthWithin(std::string_view text, int maxDepth);

std::optional<nlohmann::json> parseJsonCapped(std::string_view text,
                                              std::size_t maxBytes = IHttpClient::maxBodyBytes,
                                              int maxDepth = 32);

} // namespace eng

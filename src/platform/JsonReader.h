#pragma once
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace eng {

// Parses text from outside (server answers) without exceptions. Refuses text longer than
// maxBytes or nested deeper than maxDepth arrays/objects ("[]" is depth 1), and anything
// that is not JSON. nullopt means refused.
std::optional<nlohmann::json> parseJsonCapped(std::string_view text, std::size_t maxBytes = 1 << 20,
                                              int maxDepth = 32);

} // namespace eng

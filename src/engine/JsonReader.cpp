#include "engine/JsonReader.h"
#include <nlohmann/json.hpp>

namespace eng {

namespace {

// Nesting depth of the brackets outside strings; stops counting once over the limit.
bool depthWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth) return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace

bool jsonDepthWithin(std::string_view text, int maxDepth) {
    return depthWithin(text, maxDepth);
}

std::optional<nlohmann::json> parseJsonCapped(std::string_view text, std::size_t maxBytes,
                                              int maxDepth) {
    if (text.size() > maxBytes) return std::nullopt;
    // The scan runs before the parser so a hostile answer never builds a deep tree.
    if (!depthWithin(text, maxDepth)) return std::nullopt;
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

} // namespace eng

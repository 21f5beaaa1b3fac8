/*
 * Escapes text byte by byte and joins escaped pairs into a form body, so an '&' or '=' inside a
 * value can't pass for a separator.
 */
#include "engine/PercentEncoding.h"

namespace eng {

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned keeps the shifted index within 0 to 15: byte 0xE9 gives "%E9".
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string encodeForm(const HttpForm& form) {
    std::string out;
    for (const auto& [name, value] : form) {
        // Even an empty pair adds '=', so out is empty only before the first one.
        if (!out.empty()) out += '&';
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

} // namespace eng

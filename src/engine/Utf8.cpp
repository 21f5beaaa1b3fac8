/*
 * Reads a code point's length from the high bits of its lead byte, then folds in the continuation
 * bytes; the length and count helpers both go through this decoder, so they agree with it.
 */
#include "engine/Utf8.h"

namespace eng {

Utf8CodePoint decodeUtf8(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const Utf8CodePoint broken{0xfffd, 1, false};
    unsigned char c = byte(i);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xe  ? 3
                      : (c >> 3) == 0x1e ? 4
                                         : 0;
    if (len == 0 || i + len > s.size()) return broken;
    // The lead byte gives its low bits and each continuation byte six more: C3 A9 starts as 0x03,
    // then (0x03 << 6) | 0x29 makes 0xE9.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return broken;
        cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
    return {cp, len, true};
}

std::size_t utf8CodePointLength(std::string_view s, std::size_t i) {
    return decodeUtf8(s, i).bytes;
}

std::optional<std::size_t> utf8CodePointCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        Utf8CodePoint cp = decodeUtf8(s, i);
        if (!cp.valid) return std::nullopt;
        i += cp.bytes;
    }
    return n;
}

} // namespace eng

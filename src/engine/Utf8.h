#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace eng {

// The engine's one UTF-8 decoder, for everything that walks text by characters: line
// breaking, glyph measuring, character counts of server answers.

// One code point of UTF-8 starting at s[i] (i < s.size()). A broken sequence (a byte that
// cannot start one, a missing continuation byte, a sequence cut by the end of the text) reads
// as the single byte at s[i], U+FFFD and valid == false, so a walk always moves on and never
// reads past the end.
struct Utf8CodePoint {
    char32_t value;
    std::size_t bytes;
    bool valid;
};
Utf8CodePoint decodeUtf8(std::string_view s, std::size_t i);

// The length in bytes of the UTF-8 code point at s[i] (1 for a broken sequence).
std::size_t utf8CodePointLength(std::string_view s, std::size_t i);

// How many code points the text holds; nullopt when it is not valid UTF-8.
std::optional<std::size_t> utf8CodePointCount(std::string_view s);

} // namespace eng

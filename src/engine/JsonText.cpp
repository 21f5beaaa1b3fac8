/*
 * Writes text as a quoted JSON string straight onto the end of the caller's buffer in a single
 * pass, checking UTF-8 on the way. ASCII is copied or escaped and valid longer sequences are
 * copied whole. At the first invalid byte the partial output is dropped and the json library
 * writes the entire text instead, so the escapes here must match the library's.
 */
#include "engine/JsonText.h"
#include <nlohmann/json.hpp>

namespace eng {

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 where the bytes are not one
// (the table of well-formed sequences: no overlong forms, no surrogates, nothing past
// U+10FFFF).
std::size_t sequenceAt(std::string_view s, std::size_t i) {
    // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    // The bounds test comes first, so a sequence cut off by the end of the text fails instead of
    // reading past it.
    auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
        return k < s.size() && at(k) >= lo && at(k) <= hi;
    };
    // 0xC0 and 0xC1 could only start overlong forms. For longer sequences the lead byte narrows
    // the second: E2 82 AC gives 3, while ED A0 80, a surrogate, gives 0.
    if (b >= 0xC2 && b <= 0xDF) return in(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (b == 0xE0) return in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xED) return in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xF0)
        return in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    if (b == 0xF4)
        return in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    // Marks where this string begins, so the fallback removes only its own output and keeps what
    // the caller had.
    const std::size_t start = out.size();
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t n = sequenceAt(text, i);
            if (n == 0) {
                // Not UTF-8: the library's own replacement, whose rules for where a broken
                // sequence ends are its own.
                out.resize(start);
                // The dump brings its own quotes, hence the return before the closing one.
                out += nlohmann::json(std::string(text))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                return;
            }
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

} // namespace eng

/*
 * Judges an address by its text alone: its first character and bytes are checked before its
 * scheme, and something must follow the scheme.
 */
#include "engine/UrlOpener.h"

#include <cstring>

namespace eng {

namespace {

// `prefix` must be lower case, since only `text` is folded.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

bool isOpenableUrl(const std::string& url) {
    if (url.empty() || url.front() == '-') return false;
    // Unsigned, so UTF-8 bytes from 0x80 up don't turn negative and count as control bytes.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    for (const char* scheme : {"https://", "http://"}) {
        if (startsWithNoCase(url, scheme)) return url.size() > std::strlen(scheme);
    }
    if (startsWithNoCase(url, "mailto:")) return url.size() > std::strlen("mailto:");
    return false;
}

} // namespace eng

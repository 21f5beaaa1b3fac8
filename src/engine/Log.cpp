#include "engine/Log.h"

#include <cstddef>
#include <cstdio>

namespace eng {

void Log::line(const std::string& text) {
    if (lines_.size() >= kMaxLines) {
        // A quarter at a time, so dropping stays cheap per line.
        std::size_t n = kMaxLines / 4;
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
        dropped_ += n;
    }
    lines_.push_back(text);
    if (echo_) {
        // One write per line so lines from several sources do not interleave mid-line.
        std::string out = text;
        out.push_back('\n');
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    }
}

std::string printableForLog(std::string_view text, std::size_t maxBytes) {
    std::string out;
    const std::string_view shown = text.substr(0, maxBytes);
    for (unsigned char c : shown) {
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (shown.size() < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

} // namespace eng

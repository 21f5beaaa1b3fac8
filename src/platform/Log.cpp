#include "platform/Log.h"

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

} // namespace eng

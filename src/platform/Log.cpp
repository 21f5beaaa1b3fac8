#include "platform/Log.h"

#include <cstdio>

namespace eng {

void Log::line(const std::string& text) {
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

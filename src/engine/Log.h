#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// The app's log: whole lines, kept in memory for the automation protocol and echoed to stderr.
// Memory keeps the newest lines only: past kMaxLines the oldest quarter is dropped (a fault
// that logs on and on must not grow the game without end), and dropped() counts them.
class Log {
  public:
    static constexpr std::size_t kMaxLines = 2000;
    explicit Log(bool echo = true) : echo_(echo) {}
    void line(const std::string& text);
    const std::vector<std::string>& lines() const { return lines_; }
    // How many of the oldest lines memory no longer holds.
    std::size_t dropped() const { return dropped_; }

  private:
    bool echo_;
    std::vector<std::string> lines_;
    std::size_t dropped_ = 0;
};

// Text from outside (an address, a server answer, a request) made safe for one log line:
// control bytes are shown as \xNN, so it cannot forge lines, and past maxBytes it is cut
// with "... (N bytes)" after it, so it cannot flood the log.
std::string printableForLog(std::string_view text, std::size_t maxBytes = std::string_view::npos);

} // namespace eng

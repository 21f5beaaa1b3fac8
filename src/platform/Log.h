#pragma once
#include <cstddef>
#include <string>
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

} // namespace eng

#pragma once
#include <string>
#include <vector>

namespace eng {

// The app's log: whole lines, kept in memory for the automation protocol and echoed to stderr.
class Log {
  public:
    explicit Log(bool echo = true) : echo_(echo) {}
    void line(const std::string& text);
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    bool echo_;
    std::vector<std::string> lines_;
};

} // namespace eng

#pragma once
#include <algorithm>

namespace eng {

// How long a failed save waits before it is tried again: kFirst seconds after the first
// failure, twice as long after each further one up to kLongest, so a full disk or a refusing
// storage is not hammered every frame yet a passing fault heals soon. A success starts over.
class RetryPause {
  public:
    static constexpr double kFirst = 0.5;
    static constexpr double kLongest = 8;

    // A try failed at `now` (seconds): the next one is due a pause later.
    void failed(double now) {
        pause_ = pause_ <= 0 ? kFirst : std::min(pause_ * 2, kLongest);
        dueAt_ = now + pause_;
    }
    void succeeded() { pause_ = 0; }
    // Whether the pause after the last failure still runs at `now`.
    bool waiting(double now) const { return now < dueAt_; }

  private:
    double pause_ = 0;
    double dueAt_ = 0;
};

} // namespace eng

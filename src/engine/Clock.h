#pragma once
#include <chrono>
#include <cstdint>

namespace eng {

// Wall-clock time as the game sees it: UTC now and the local time zone's offset.
class IClock {
  public:
    virtual ~IClock() = default;
    // Seconds since the Unix epoch, UTC.
    virtual std::int64_t utcSeconds() const = 0;
    // Offset of local time from UTC, in seconds, at the current moment.
    virtual int utcOffsetSeconds() const = 0;
    int utcHour() const;
    int localHour() const;
};

// The real system clock and time zone.
class RealClock : public IClock {
  public:
    std::int64_t utcSeconds() const override;
    int utcOffsetSeconds() const override;
};

// A clock that starts at a given UTC moment and moves with the world's simulated time.
class SimulatedClock : public IClock {
  public:
    SimulatedClock(std::int64_t startUtc, int offsetSeconds, const double* worldTime)
        : start_(startUtc), offset_(offsetSeconds), worldTime_(worldTime) {}
    std::int64_t utcSeconds() const override;
    int utcOffsetSeconds() const override { return offset_; }

  private:
    std::int64_t start_;
    int offset_;
    const double* worldTime_;
};

} // namespace eng

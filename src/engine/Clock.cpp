/*
 * Derives the hour of the day, in UTC or local time, from a count of seconds that either the
 * system or the simulated world supplies.
 */
#include "engine/Clock.h"

#include <cmath>
#include <ctime>

namespace eng {

namespace {
int hourOf(std::int64_t seconds) {
    constexpr std::int64_t day = 86400;
    // In C++ the remainder keeps the dividend's sign, so -3600 stays -3600; adding a day gives
    // 82800, which is hour 23.
    std::int64_t inDay = ((seconds % day) + day) % day;
    return static_cast<int>(inDay / 3600);
}
} // namespace

int IClock::utcHour() const {
    return hourOf(utcSeconds());
}

int IClock::localHour() const {
    return hourOf(utcSeconds() + utcOffsetSeconds());
}

std::int64_t RealClock::utcSeconds() const {
    return static_cast<std::int64_t>(std::time(nullptr));
}

int RealClock::utcOffsetSeconds() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff);
}

std::int64_t SimulatedClock::utcSeconds() const {
    if (worldTime_ == nullptr) return start_;
    // Only whole seconds count: start 100 at world time 2.9 gives 102.
    return start_ + static_cast<std::int64_t>(std::floor(*worldTime_));
}

} // namespace eng

#pragma once
#include <cstdint>
#include <random>

namespace eng {

// The one source of randomness; tests seed it with --seed.
// mt19937_64's output is fixed by the standard, but the standard library's distributions are
// not: libstdc++ (the desktop) and libc++ (the browser) map the same bits to different
// numbers. range() maps them itself, so one seed plays the same game on every build.
class Random {
  public:
    explicit Random(std::uint64_t seed) : gen_(seed) {}
    // Uniform integer with minInclusive <= r < maxExclusive (minInclusive if the range is empty).
    int range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive) return minInclusive;
        const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxExclusive) -
                                                     static_cast<std::int64_t>(minInclusive));
        return static_cast<int>(static_cast<std::int64_t>(minInclusive) + below(span));
    }
    std::uint64_t next() { return gen_(); }

    // Uniform in 0..span-1 for span >= 1: Lemire's multiply-and-shift on the top 32 bits of
    // one draw, drawing again on the few values that would make some results likelier.
    std::uint32_t below(std::uint32_t span) {
        std::uint64_t m = static_cast<std::uint64_t>(draw32()) * span;
        auto low = static_cast<std::uint32_t>(m);
        if (low < span) {
            const std::uint32_t threshold = static_cast<std::uint32_t>(0u - span) % span;
            while (low < threshold) {
                m = static_cast<std::uint64_t>(draw32()) * span;
                low = static_cast<std::uint32_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

  private:
    std::uint32_t draw32() { return static_cast<std::uint32_t>(gen_() >> 32); }
    std::mt19937_64 gen_;
};

} // namespace eng

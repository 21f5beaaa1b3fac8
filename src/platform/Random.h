#pragma once
#include <cstdint>
#include <random>

namespace eng {

// The one source of randomness; tests seed it with --seed.
class Random {
  public:
    explicit Random(std::uint64_t seed) : gen_(seed) {}
    // Uniform integer with minInclusive <= r < maxExclusive (minInclusive if the range is empty).
    int range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive) return minInclusive;
        std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
        return d(gen_);
    }
    std::uint64_t next() { return gen_(); }

  private:
    std::mt19937_64 gen_;
};

} // namespace eng

#pragma once

// A source of uniform random fractions.
namespace platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform fraction r with 0 <= r < 1.
    virtual double nextFraction() = 0;
};

} // namespace platform

#pragma once

namespace platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform fraction r with 0 <= r < 1.
    virtual double nextFraction() = 0;
};

// A generator seeded once from the clock, so that draws that follow each other
// within one clock tick still vary.
RandomSource& systemRandom();

} // namespace platform

// The random source of the program: a generator seeded once from the clock.
#include "platform/RandomSource.h"
#include "system/RealServices.h"

#include <chrono>
#include <random>

namespace platform {

namespace {
class ClockSeededRandom final : public RandomSource {
public:
    ClockSeededRandom()
        : m_engine(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()))
    {
    }
    double nextFraction() override { return m_dist(m_engine); }

private:
    std::mt19937_64 m_engine;
    std::uniform_real_distribution<double> m_dist { 0.0, 1.0 };
};
} // namespace

RandomSource& systemRandom()
{
    static ClockSeededRandom r;
    return r;
}

} // namespace platform

// The random cell of a tick: r x 8 rounded half to even, and its distribution.
#include "game/MoguraGame.h"
#include "platform/RandomSource.h"
#include "platform/Services.h"
#include "system/RealServices.h"

#include <QTest>

#include <array>
#include <cmath>
#include <random>

namespace {

// Gives the neighbouring double towards 0, so a test value sits one step beside a rounding edge; x
// must be positive.
double below(double x) { return std::nextafter(x, 0.0); }
double above(double x) { return std::nextafter(x, 1.0); }

// The fixed seed repeats the same sequence on every run, so the distribution test gives the same
// result each time on a given standard library.
class SeededRandom final : public platform::RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed)
        : m_engine(seed)
    {
    }
    double nextFraction() override { return m_dist(m_engine); }

private:
    std::mt19937_64 m_engine;
    std::uniform_real_distribution<double> m_dist { 0.0, 1.0 };
};

} // namespace

class TestRandomCell : public QObject {
    Q_OBJECT

private slots:
    // The edges are multiples of 1/16, which a double holds exactly, as it does their product with
    // 8: 0.3125 x 8 is exactly 2.5 and rounds to the even 2, while 0.4375 x 8 is 3.5 and rounds to
    // 4.
    void roundingEdges_data()
    {
        QTest::addColumn<double>("r");
        QTest::addColumn<int>("cell");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("0.5 goes down to 0") << 0.0625 << 0;
        QTest::newRow("just above 0.5") << above(0.0625) << 1;
        QTest::newRow("exactly 1") << 0.125 << 1;
        QTest::newRow("just below 1.5") << below(0.1875) << 1;
        QTest::newRow("1.5 goes up to 2") << 0.1875 << 2;
        QTest::newRow("2.5 goes down to 2") << 0.3125 << 2;
        QTest::newRow("just above 2.5") << above(0.3125) << 3;
        QTest::newRow("3.5 goes up to 4") << 0.4375 << 4;
        QTest::newRow("4.5 goes down to 4") << 0.5625 << 4;
        QTest::newRow("5.5 goes up to 6") << 0.6875 << 6;
        QTest::newRow("6.5 goes down to 6") << 0.8125 << 6;
        QTest::newRow("just below 7.5") << below(0.9375) << 7;
        QTest::newRow("7.5 goes up to 8") << 0.9375 << 8;
        QTest::newRow("just below 1") << below(1.0) << 8;
    }
    void roundingEdges()
    {
        QFETCH(double, r);
        QFETCH(int, cell);
        QCOMPARE(randomCell(r), cell);
    }

    void distribution()
    {
        SeededRandom seeded(20261220);
        // randomCell() without an argument draws from the installed source; the scope puts the
        // seeded one in its place for this test.
        platform::ScopedSeam<platform::RandomSource> scope(seeded);

        constexpr int draws = 160000;
        std::array<int, 9> counts {};
        for (int i = 0; i < draws; ++i) {
            const int cell = randomCell();
            QVERIFY(cell >= 0 && cell <= 8);
            ++counts[cell];
        }
        // Expected 1/16 for the corners 0 and 8, 1/8 for the others; the bounds
        // are about seven standard deviations wide.
        for (int cell = 0; cell <= 8; ++cell) {
            const double expected = draws * ((cell == 0 || cell == 8) ? 1.0 / 16 : 1.0 / 8);
            // Slightly above the exact deviation, whose square has a further factor of 1 - p. A
            // corner expects 10000, so sigma is 100 and counts from 9301 to 10699 pass.
            const double sigma = std::sqrt(expected);
            QVERIFY2(std::abs(counts[cell] - expected) < 7 * sigma,
                qPrintable(QStringLiteral("cell %1: %2 draws, expected %3").arg(cell).arg(counts[cell]).arg(expected)));
        }
    }

    // The process's generator is seeded once: draws in quick succession vary,
    // so the loop for the dummy always ends.
    void systemDrawsInOneInstantVary()
    {
        // Each draw misses a given corner with chance 15/16, so 400 draws miss it about 6 times in
        // 10^12; nine different cells are as good as certain.
        QSet<int> cells;
        for (int i = 0; i < 400; ++i)
            cells.insert(randomCell(platform::systemRandom().nextFraction()));
        QCOMPARE(cells.size(), 9);
    }
};

QTEST_GUILESS_MAIN(TestRandomCell)
#include "tst_randomcell.moc"

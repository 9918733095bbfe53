// The time rules of a run of bus calls, at the shipped bounds: 1 s per call,
// 3 s for a run without answers, a second past the latest answer otherwise,
// and 20 s at most.
#include "system/CallBudget.h"

#include <QList>
#include <QTest>

using platform::CallBudget;

class TestCallBudget : public QObject {
    Q_OBJECT

private slots:
    void callTimeout_data();
    void callTimeout();
};

namespace {

// Answers every stepMs from stepMs up to lastMs.
QList<qint64> answersEvery(qint64 stepMs, qint64 lastMs)
{
    QList<qint64> times;
    for (qint64 t = stepMs; t <= lastMs; t += stepMs)
        times.append(t);
    return times;
}

} // namespace

void TestCallBudget::callTimeout_data()
{
    QTest::addColumn<QList<qint64>>("answers"); // when the peer answered, ms into the run
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<qint64>("timeoutMs");

    QTest::newRow("first call") << QList<qint64> {} << qint64(0) << qint64(1000);
    QTest::newRow("no answer yet, near the quiet end") << QList<qint64> {} << qint64(2600) << qint64(400);
    QTest::newRow("no answer by the quiet end") << QList<qint64> {} << qint64(3000) << qint64(0);
    QTest::newRow("an early answer keeps the quiet end") << QList<qint64> { 100 } << qint64(2000) << qint64(1000);
    QTest::newRow("answers carry the run past 3 s") << answersEvery(400, 6000) << qint64(6300) << qint64(700);
    QTest::newRow("a second without an answer ends it") << answersEvery(400, 6000) << qint64(7000) << qint64(0);
    QTest::newRow("answers right up to the ceiling") << answersEvery(400, 19600) << qint64(19700) << qint64(300);
    QTest::newRow("the ceiling ends a run that still gets answers")
        << answersEvery(400, 19600) << qint64(20000) << qint64(0);
    QTest::newRow("an answer reported late counts from the latest")
        << QList<qint64> { 5000, 4000 } << qint64(5500) << qint64(500);
}

void TestCallBudget::callTimeout()
{
    QFETCH(QList<qint64>, answers);
    QFETCH(qint64, nowMs);
    QFETCH(qint64, timeoutMs);

    CallBudget budget;
    for (qint64 t : answers)
        budget.answered(t);
    QCOMPARE(budget.callTimeout(nowMs), timeoutMs);
}

QTEST_GUILESS_MAIN(TestCallBudget)
#include "tst_callbudget.moc"

// DisconnectDialUp against a scripted remote-access service: what it offers
// the service, and which hang-ups follow each answer.
#include "mailcheck/DisconnectDialUp.h"
#include "platform/Services.h"
#include "platform/RasApi.h"
#include "tests/support/FakeServices.h"

#include <QList>
#include <QTest>

#include <cstring>

using platform::HRASCONN;
using platform::RASCONNA;
using platform::RasResult;

namespace {

class ScriptedRas final : public platform::RasApi {
public:
    // What to answer: the result, the count to report and the handles to write.
    std::uint32_t result = RasResult::Success;
    std::uint32_t reportedCount = 0;
    QList<HRASCONN> handles;
    // Hang-ups whose result is a failure.
    QList<HRASCONN> refused;

    // What was offered and asked.
    int enumerations = 0;
    std::uint32_t offeredBytes = 0;
    std::uint32_t offeredCount = 1234;
    bool recordsAsExpected = false;
    QList<HRASCONN> hungUp;

    std::uint32_t RasEnumConnectionsA(RASCONNA* records, std::uint32_t* byteCount,
                                      std::uint32_t* connectionCount) override
    {
        ++enumerations;
        offeredBytes = *byteCount;
        offeredCount = *connectionCount;
        // Record 0 carries the size; every other byte of the array is zero.
        RASCONNA expectedFirst {};
        expectedFirst.dwSize = sizeof(RASCONNA);
        const RASCONNA zero {};
        recordsAsExpected = std::memcmp(&records[0], &expectedFirst, sizeof(RASCONNA)) == 0;
        for (std::uint32_t i = 1; i < *byteCount / sizeof(RASCONNA); ++i)
            recordsAsExpected = recordsAsExpected && std::memcmp(&records[i], &zero, sizeof(RASCONNA)) == 0;

        for (qsizetype i = 0; i < handles.size() && i < qsizetype(*byteCount / sizeof(RASCONNA)); ++i) {
            records[i].dwSize = sizeof(RASCONNA);
            records[i].hrasconn = handles[i];
        }
        *connectionCount = reportedCount;
        return result;
    }

    std::uint32_t RasHangUpA(HRASCONN connection) override
    {
        hungUp.append(connection);
        return refused.contains(connection) ? RasResult::ServiceUnavailable : RasResult::Success;
    }
};

QList<HRASCONN> handleRange(HRASCONN first, int count)
{
    QList<HRASCONN> list;
    for (int i = 0; i < count; ++i)
        list.append(first + HRASCONN(i));
    return list;
}

} // namespace

class TestDisconnectDialUp : public QObject {
    Q_OBJECT

private slots:
    void hangsUpWhatTheServiceListed_data();
    void hangsUpWhatTheServiceListed();
    void failedListingHangsUpNothing_data();
    void failedListingHangsUpNothing();
    void eachRunStartsAfresh();
};

void TestDisconnectDialUp::hangsUpWhatTheServiceListed_data()
{
    QTest::addColumn<QList<HRASCONN>>("listed");
    QTest::addColumn<QList<HRASCONN>>("refused");
    QTest::addColumn<QList<HRASCONN>>("expected");

    QTest::newRow("none active") << QList<HRASCONN> {} << QList<HRASCONN> {} << QList<HRASCONN> {};
    QTest::newRow("two, first record first")
        << QList<HRASCONN> { 71, 9 } << QList<HRASCONN> {} << QList<HRASCONN> { 71, 9 };
    QTest::newRow("failed hang-up, next still tried")
        << QList<HRASCONN> { 3, 4, 5 } << QList<HRASCONN> { 3, 4 } << QList<HRASCONN> { 3, 4, 5 };
    QTest::newRow("all 256 records") << handleRange(1000, 256) << QList<HRASCONN> {} << handleRange(1000, 256);
}

void TestDisconnectDialUp::hangsUpWhatTheServiceListed()
{
    QFETCH(QList<HRASCONN>, listed);
    QFETCH(QList<HRASCONN>, refused);
    QFETCH(QList<HRASCONN>, expected);

    FakeServices fakes;
    ScriptedRas ras;
    ras.handles = listed;
    ras.reportedCount = std::uint32_t(listed.size());
    ras.refused = refused;
    platform::ScopedSeam<platform::RasApi> scope(ras);

    DisconnectDialUp();

    QCOMPARE(ras.enumerations, 1);
    QCOMPARE(ras.offeredBytes, std::uint32_t(412 * 256));
    QCOMPARE(ras.offeredCount, std::uint32_t(0));
    QVERIFY(ras.recordsAsExpected);
    QCOMPARE(ras.hungUp, expected);
    QVERIFY(fakes.boxes.shown.isEmpty());
}

void TestDisconnectDialUp::failedListingHangsUpNothing_data()
{
    QTest::addColumn<std::uint32_t>("result");
    QTest::addColumn<std::uint32_t>("reportedCount");

    // The service may still have written handles and a count; none is used.
    QTest::newRow("service unavailable") << RasResult::ServiceUnavailable << std::uint32_t(2);
    QTest::newRow("access denied") << RasResult::AccessDenied << std::uint32_t(0);
    QTest::newRow("more than 256 up") << RasResult::BufferTooSmall << std::uint32_t(257);
    QTest::newRow("record size rejected") << RasResult::InvalidSize << std::uint32_t(0);
}

void TestDisconnectDialUp::failedListingHangsUpNothing()
{
    QFETCH(std::uint32_t, result);
    QFETCH(std::uint32_t, reportedCount);

    FakeServices fakes;
    ScriptedRas ras;
    ras.result = result;
    ras.reportedCount = reportedCount;
    ras.handles = { 11, 12 };
    platform::ScopedSeam<platform::RasApi> scope(ras);

    DisconnectDialUp();

    QCOMPARE(ras.enumerations, 1);
    QVERIFY(ras.hungUp.isEmpty());
    QVERIFY(fakes.boxes.shown.isEmpty());
    QCOMPARE(fakes.beeper.beeps, 0);
}

// Nothing of one run leaks into the next: the records start zeroed again, and
// a service that overstates its count never makes the loop read past them.
void TestDisconnectDialUp::eachRunStartsAfresh()
{
    FakeServices fakes;
    ScriptedRas ras;
    ras.handles = handleRange(1, 256);
    ras.reportedCount = 300;
    platform::ScopedSeam<platform::RasApi> scope(ras);

    DisconnectDialUp();
    QCOMPARE(ras.hungUp, handleRange(1, 256));

    ras.hungUp.clear();
    ras.handles = { 500 };
    ras.reportedCount = 1;
    DisconnectDialUp();
    QCOMPARE(ras.enumerations, 2);
    QVERIFY(ras.recordsAsExpected);
    QCOMPARE(ras.offeredCount, std::uint32_t(0));
    QCOMPARE(ras.hungUp, QList<HRASCONN> { 500 });
}

QTEST_GUILESS_MAIN(TestDisconnectDialUp)
#include "tst_disconnectdialup.moc"

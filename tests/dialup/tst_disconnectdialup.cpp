// disconnectDialUp against dial-up connections of the test's choosing: one
// request to hang them all up, and nothing shown whatever came of it.
#include "mailcheck/DisconnectDialUp.h"
#include "platform/DialUps.h"
#include "platform/Services.h"
#include "tests/support/FakeDialUps.h"
#include "tests/support/FakeServices.h"

#include <QTest>

using platform::DialUpAnswer;
using platform::DialUpHangUp;
using platform::HangUpResult;

class TestDisconnectDialUp : public QObject {
    Q_OBJECT

private slots:
    void oneSilentRequest_data();
    void oneSilentRequest();
};

void TestDisconnectDialUp::oneSilentRequest_data()
{
    QTest::addColumn<HangUpResult>("result");

    const DialUpHangUp gsm { QStringLiteral("gsm 0"), QStringLiteral("gsm"), DialUpAnswer::Accepted };
    DialUpHangUp refusedGsm = gsm;
    refusedGsm.answer = DialUpAnswer::Refused;
    DialUpHangUp unansweredGsm = gsm;
    unansweredGsm.answer = DialUpAnswer::NoAnswer;

    QTest::newRow("none up") << HangUpResult { DialUpAnswer::Accepted, {} };
    QTest::newRow("two hung up") << HangUpResult { DialUpAnswer::Accepted, { gsm, gsm } };
    QTest::newRow("refused, then unanswered") << HangUpResult { DialUpAnswer::Accepted, { refusedGsm, unansweredGsm } };
    QTest::newRow("listing refused") << HangUpResult { DialUpAnswer::Refused, {} };
    QTest::newRow("NetworkManager unreachable") << HangUpResult { DialUpAnswer::NoAnswer, {} };
}

// Whatever the answer, it is neither shown nor tried again; the next
// disconnect asks afresh.
void TestDisconnectDialUp::oneSilentRequest()
{
    QFETCH(HangUpResult, result);

    FakeServices fakes;
    FakeDialUps dialUps;
    dialUps.result = result;
    platform::ScopedSeam<platform::DialUps> scope(dialUps);

    disconnectDialUp();
    QCOMPARE(dialUps.hangUpRequests, 1);
    QVERIFY(fakes.boxes.shown.isEmpty());
    QCOMPARE(fakes.beeper.beeps, 0);

    disconnectDialUp();
    QCOMPARE(dialUps.hangUpRequests, 2);
    QVERIFY(fakes.boxes.shown.isEmpty());
}

QTEST_GUILESS_MAIN(TestDisconnectDialUp)
#include "tst_disconnectdialup.moc"

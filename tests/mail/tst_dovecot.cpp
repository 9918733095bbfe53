// The mail library against a real POP3 server: a private dovecot on loopback,
// plain TCP (the instance offers no TLS).
#include "mail/MailLibrary.h"
#include "platform/Services.h"
#include "tests/mail/DovecotFixture.h"
#include "tests/mail/MailSession.h"

#include <QElapsedTimer>
#include <QTest>

#include <utility>

namespace {
const QString kUser = QStringLiteral("test");
const int kCount = 300;
const int kLarge = 150; // message number of the large one
const int kLargeBytes = 3 * 1024 * 1024;
} // namespace

class TestDovecot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void login_data();
    void login();
    void rejectedLogin_data();
    void rejectedLogin();
    void inUse();
    void apopWithoutTimestamp();
    void everyMessageByteExact();

private:
    DovecotFixture m_dovecot { DovecotFixture::Tls::Off };
    QList<QByteArray> m_expected;
};

void TestDovecot::initTestCase()
{
    // The real POP3 client, against the real server.
    platform::install<platform::MailLibrary>(platform::systemMailLibrary());
    NMailInitializeWinSock();
    NMailSetOption(1, kFieldSize);
    QVERIFY2(
        m_dovecot.start({ QStringLiteral("--max-userip"), QStringLiteral("3") }), qPrintable(m_dovecot.errorString()));
    // Sizes spread around 4 KB; one of 3 MB in the middle of the mailbox.
    QVERIFY2(m_dovecot.fill(kUser, kCount, 4000,
                 { QStringLiteral("--vary"), QStringLiteral("--large"),
                     QStringLiteral("%1=%2").arg(kLarge).arg(kLargeBytes) }),
        qPrintable(m_dovecot.errorString()));
    QVERIFY(m_dovecot.addUser(QStringLiteral("empty"), QStringLiteral("nothing")));
    QVERIFY(m_dovecot.addUser(QStringLiteral("kanji"), QStringLiteral("秘密のパスワード")));
    QVERIFY(m_dovecot.fill(QStringLiteral("kanji"), 2, 1500));
    QVERIFY(m_dovecot.addUser(QStringLiteral("busy"), QStringLiteral("busy")));
    m_expected = m_dovecot.messages(kUser);
    QCOMPARE(m_expected.size(), kCount);
    QCOMPARE(m_expected.at(kLarge - 1).size(), kLargeBytes);
}

void TestDovecot::login_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("apop");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("method");

    QTest::newRow("USER/PASS") << QByteArray("test") << QByteArray("secret") << 0 << kCount << QByteArray("PLAIN");
    QTest::newRow("APOP, switch -1") << QByteArray("test") << QByteArray("secret") << -1 << kCount
                                     << QByteArray("APOP");
    QTest::newRow("APOP, switch 1") << QByteArray("test") << QByteArray("secret") << 1 << kCount << QByteArray("APOP");
    QTest::newRow("empty mailbox") << QByteArray("empty") << QByteArray("nothing") << 0 << 0 << QByteArray("PLAIN");
    QTest::newRow("empty mailbox, APOP") << QByteArray("empty") << QByteArray("nothing") << -1 << 0
                                         << QByteArray("APOP");
    QTest::newRow("UTF-8 password") << QByteArray("kanji") << QByteArray("秘密のパスワード") << 0 << 2
                                    << QByteArray("PLAIN");
    QTest::newRow("UTF-8 password, APOP")
        << QByteArray("kanji") << QByteArray("秘密のパスワード") << -1 << 2 << QByteArray("APOP");
}

void TestDovecot::login()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(int, apop);
    QFETCH(int, count);
    QFETCH(QByteArray, method);

    const qsizetype mark = m_dovecot.log().size();
    const int handle = NMailPop3Connect(m_dovecot.address());
    QVERIFY2(handle != -1, qPrintable(lastError()));
    QCOMPARE(NMailPop3Authenticate(handle, user, password, apop), count);
    NMailPop3Close(handle);

    // dovecot's own record of the session: the login mechanism really used, and
    // a session ended with QUIT that deleted nothing
    QVERIFY2(m_dovecot.waitForLog("Login: user=<" + user + ">, method=" + method + ",", mark),
        m_dovecot.log().mid(mark).constData());
    QVERIFY2(m_dovecot.waitForLog("Logged out top=0/0, retr=0/0, del=0/" + QByteArray::number(count) + ",", mark),
        m_dovecot.log().mid(mark).constData());
}

void TestDovecot::rejectedLogin_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("apop");

    QTest::newRow("wrong password") << QByteArray("test") << QByteArray("wrong") << 0;
    QTest::newRow("wrong password, APOP") << QByteArray("test") << QByteArray("wrong") << -1;
    QTest::newRow("unknown user") << QByteArray("nobody-here") << QByteArray("secret") << 0;
    QTest::newRow("unknown user, APOP") << QByteArray("nobody-here") << QByteArray("secret") << -1;
    QTest::newRow("password of another user") << QByteArray("test") << QByteArray("nothing") << 0;
}

void TestDovecot::rejectedLogin()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(int, apop);

    const int handle = NMailPop3Connect(m_dovecot.address());
    QVERIFY2(handle != -1, qPrintable(lastError()));
    QVERIFY(NMailPop3Authenticate(handle, user, password, apop) < 0);
    // The user sees dovecot's own reason.
    const QString text = lastError();
    QVERIFY2(text.contains(QStringLiteral("[AUTH] Authentication failed.")), qPrintable(text));
    NMailPop3Close(handle);

    // No penalty lingers: the right password works at once on a new connection.
    QElapsedTimer timer;
    timer.start();
    const int again = NMailPop3Connect(m_dovecot.address());
    QVERIFY(again != -1);
    QCOMPARE(NMailPop3Authenticate(again, "test", "secret", apop), kCount);
    NMailPop3Close(again);
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void TestDovecot::inUse()
{
    // The fixture allows three sessions of one user from one address.
    struct Handles {
        QList<int> list;
        ~Handles()
        {
            for (int h : list)
                NMailPop3Close(h);
        }
        void append(int h) { list.append(h); }
    } handles;
    for (int i = 0; i < 3; ++i) {
        const int h = NMailPop3Connect(m_dovecot.address());
        QVERIFY(h != -1);
        handles.append(h);
        QCOMPARE(NMailPop3Authenticate(h, "busy", "busy", 0), 0);
    }
    const int fourth = NMailPop3Connect(m_dovecot.address());
    QVERIFY(fourth != -1);
    handles.append(fourth);
    QVERIFY(NMailPop3Authenticate(fourth, "busy", "busy", 0) < 0);
    const QString text = lastError();
    // dovecot closes the connection right after this -ERR: its reason must survive.
    QVERIFY2(text.contains(QStringLiteral("[IN-USE] Maximum number of connections")), qPrintable(text));
    for (int h : std::exchange(handles.list, {}))
        NMailPop3Close(h);

    // The closed sessions are gone on the server too: a new one gets in.
    bool loggedIn = false;
    for (int attempt = 0; attempt < 20 && !loggedIn; ++attempt) {
        const int h = NMailPop3Connect(m_dovecot.address());
        QVERIFY(h != -1);
        loggedIn = NMailPop3Authenticate(h, "busy", "busy", 0) == 0;
        NMailPop3Close(h);
        if (!loggedIn)
            QTest::qWait(100);
    }
    QVERIFY(loggedIn);
}

void TestDovecot::apopWithoutTimestamp()
{
    // Without APOP dovecot's greeting carries no timestamp: an APOP login must
    // fail without sending anything that holds the password.
    DovecotFixture plainOnly(DovecotFixture::Tls::Off);
    QVERIFY2(plainOnly.start({ QStringLiteral("--no-apop") }), qPrintable(plainOnly.errorString()));
    const int handle = NMailPop3Connect(plainOnly.address());
    QVERIFY2(handle != -1, qPrintable(lastError()));
    QVERIFY(NMailPop3Authenticate(handle, "test", "secret", -1) < 0);
    QVERIFY(!lastError().isEmpty());
    NMailPop3Close(handle);
    QVERIFY2(plainOnly.waitForLog("Disconnected", 0), plainOnly.log().constData());
    QVERIFY2(!plainOnly.log().contains("user=<test>"), plainOnly.log().constData());
    QVERIFY2(plainOnly.log().contains("(no auth attempts"), plainOnly.log().constData());

    // The same server takes USER/PASS.
    const int again = NMailPop3Connect(plainOnly.address());
    QVERIFY(again != -1);
    QCOMPARE(NMailPop3Authenticate(again, "test", "secret", 0), 0);
    NMailPop3Close(again);
}

void TestDovecot::everyMessageByteExact()
{
    const qsizetype mark = m_dovecot.log().size();
    QElapsedTimer timer;
    timer.start();
    const CheckResult r = runCheck(m_dovecot.address(), "test", "secret", 0);
    qInfo("%d messages, %lld bytes in %lld ms", r.count, r.bytes, timer.elapsed());
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    verifyMessages(r, m_expected);

    // One RETR per message, no DELE, and QUIT at the end.
    QVERIFY2(m_dovecot.waitForLog("Logged out top=0/0, retr=" + QByteArray::number(kCount) + "/", mark),
        m_dovecot.log().mid(mark).constData());
    QVERIFY2(m_dovecot.waitForLog(", del=0/" + QByteArray::number(kCount) + ",", mark),
        m_dovecot.log().mid(mark).constData());
    // Nothing was taken from the mailbox.
    QCOMPARE(m_dovecot.messages(kUser), m_expected);
}

QTEST_GUILESS_MAIN(TestDovecot)
#include "tst_dovecot.moc"

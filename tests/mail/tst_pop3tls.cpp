// The POP3 client over TLS: pop3s, STLS, certificate checks and the race of
// a bare host between implicit TLS and plain POP3, against the fake server.
#include "tests/mail/MailTestSupport.h"
#include "tests/mail/TestCertificates.h"
#include "tests/support/ServersInMemory.h"

#include "mail/Pop3Client.h"
#include "mail/Pop3Session.h"
#include "mail/Texts.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using fakepop3::Behaviour;
using fakepop3::FakePop3Server;
using fakepop3::Mailbox;
using fakepop3::TlsMode;
using mail::Pop3Client;
using mail::Pop3Session;

namespace {
Mailbox mailbox(int count)
{
    Mailbox box;
    box.messages = FakePop3Server::makeMessages(count, 800);
    return box;
}

// A port with nobody listening on it.
quint16 closedPort()
{
    FakePop3Server s;
    const quint16 port = s.start();
    s.stop();
    return port;
}

// The outcome of connecting a new session with these options.
mail::Status connectWith(const mail::Options& options, const QByteArray& server)
{
    Pop3Session session(options);
    return session.connect(QString::fromUtf8(server));
}

// Whether the server saw a login.
bool loggedIn(const FakePop3Server& server)
{
    for (const QByteArray& c : server.commands())
        if (c.startsWith("USER") || c.startsWith("PASS") || c.startsWith("APOP"))
            return true;
    return false;
}
} // namespace

class TestPop3Tls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void implicitTls_data();
    void implicitTls();
    void slowHandshakeLeavesTheGreetingItsTime();
    void startTlsAsksCapabilitiesAgain_data();
    void startTlsAsksCapabilitiesAgain();
    void startTlsInjectionRefused_data();
    void startTlsInjectionRefused();
    void rememberedTlsIsRequired_data();
    void rememberedTlsIsRequired();
    void clearLoginNeedsTheUsersSay();
    void startTlsRefusedIsAFailure();
    void certificateFailures_data();
    void certificateFailures();
    void systemStoreDoesNotTrustTestCa();
    void pop3sToAPlainServerFails();
    void bareHostRace_data();
    void bareHostRace();
    void bothPortsFailNamesAReason();
    void endReachesTls_data();
    void endReachesTls();

private:
    mail::Options options() const
    {
        auto o = testOptions();
        o.caCertificates = m_certs.ca;
        return o;
    }
    TestCertificates m_certs;
};

void TestPop3Tls::initTestCase() { QVERIFY2(m_certs.make(), qPrintable(m_certs.error())); }

void TestPop3Tls::implicitTls_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("pop3s://address:port") << QByteArray("pop3s://127.0.0.1:%");
    QTest::newRow("pop3s://name:port") << QByteArray("PoP3S://mail.test:%");
    QTest::newRow("host:995 (the implicit TLS port)") << QByteArray("127.0.0.1:%");
    QTest::newRow("[::1]:995") << QByteArray("[::1]:%");
}

void TestPop3Tls::implicitTls()
{
    QFETCH(QByteArray, form);
    FakePop3Server server;
    const Mailbox box = mailbox(2);
    server.setMailbox(box);
    server.setTls(TlsMode::Implicit, m_certs.good.certificate, m_certs.good.key);
    const bool v6 = form.startsWith('[');
    const quint16 port = server.start(v6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    if (!port && v6)
        QSKIP("no IPv6 loopback");
    QVERIFY(port);
    auto o = options();
    o.implicitTlsPort = port; // what 995 is in this test
    const QByteArray name = QByteArray(form).replace('%', QByteArray::number(port));
    {
        Pop3Session session(o);
        const mail::Status s = session.connect(QString::fromUtf8(name));
        QVERIFY2(s.ok(), qPrintable(s.text()));
        QVERIFY(session.encrypted());
        session.close();
    }
    Pop3Client client(o);
    const CheckRun run = runCheck(client, name);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 2);
    QVERIFY(server.waitForCommands(2 + 5, 2000));
    QCOMPARE(server.commands(1), (QList<QByteArray> { "CAPA", "USER user", "PASS pass", "STAT", "QUIT" }));
    QCOMPARE(server.sentAhead(1), (QList<QByteArray> { "QUIT" }));
}

void TestPop3Tls::slowHandshakeLeavesTheGreetingItsTime()
{
    // The handshake takes longer than a reply may, but less than connecting
    // may: the greeting is due a reply's time after the connection is up.
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    server.setTls(TlsMode::Implicit, m_certs.good.certificate, m_certs.good.key);
    auto o = options();
    Behaviour b;
    b.tlsDelayMs = int(o.replyTimeout.count()) + 300;
    QVERIFY(b.tlsDelayMs + 500 < o.connectTimeout.count());
    server.setBehaviour(b);
    const quint16 port = server.start();
    QVERIFY(port);
    Pop3Session session(o);
    const mail::Status s = session.connect(QStringLiteral("pop3s://127.0.0.1:%1").arg(port));
    QVERIFY2(s.ok(), qPrintable(s.text()));
    QVERIFY(session.encrypted());
    int count = 0;
    QVERIFY(session.logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 1);
    session.close();
}

void TestPop3Tls::startTlsAsksCapabilitiesAgain_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("pop3://address:port") << QByteArray("pop3://127.0.0.1:%");
    QTest::newRow("host:port") << QByteArray("mail.test:%");
}

void TestPop3Tls::startTlsAsksCapabilitiesAgain()
{
    QFETCH(QByteArray, form);
    FakePop3Server server;
    server.setMailbox(mailbox(2));
    server.setTls(TlsMode::StartTls, m_certs.good.certificate, m_certs.good.key);
    const quint16 port = server.start();
    QVERIFY(port);
    Pop3Session session(options());
    const QByteArray name = QByteArray(form).replace('%', QByteArray::number(port));
    const mail::Status s = session.connect(QString::fromUtf8(name));
    QVERIFY2(s.ok(), qPrintable(s.text()));
    QVERIFY(session.encrypted());
    QVERIFY(!session.capabilities().has("STLS")); // the list asked again inside TLS
    int count = 0;
    QVERIFY(session.logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 2);
    session.close();
    QVERIFY(server.waitForCommands(7, 2000));
    QCOMPARE(
        server.commands(), (QList<QByteArray> { "CAPA", "STLS", "CAPA", "USER user", "PASS pass", "STAT", "QUIT" }));
}

void TestPop3Tls::startTlsInjectionRefused_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("in the packet of the reply") << 0 << QStringLiteral("不正なデータ");
    // By then the client reads TLS records: clear text there breaks the handshake.
    QTest::newRow("in a packet of its own, after the reply was read") << 100 << QStringLiteral("暗号化通信");
}

void TestPop3Tls::startTlsInjectionRefused()
{
    QFETCH(int, delayMs);
    QFETCH(QString, text);
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    server.setTls(TlsMode::StartTls, m_certs.good.certificate, m_certs.good.key);
    Behaviour b;
    b.stlsInjection = "+OK Logged in.\r\n";
    b.stlsInjectionDelayMs = delayMs;
    server.setBehaviour(b);
    const quint16 port = server.start();
    QVERIFY(port);
    Pop3Session session(options());
    const mail::Status s = session.connect("pop3://127.0.0.1:" + QString::number(port));
    QVERIFY(!s.ok());
    QVERIFY(!session.encrypted());
    QVERIFY2(s.text().contains(text), qPrintable(s.text()));
    int count = 0;
    QVERIFY(!session.logIn("user", "pass", false, count).ok());
    QTest::qWait(delayMs + 50);
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "STLS" }));
}

void TestPop3Tls::rememberedTlsIsRequired_data()
{
    QTest::addColumn<QString>("first"); // how the earlier check spoke TLS
    QTest::addColumn<QString>("now"); // what the server offers now
    QTest::addColumn<bool>("ok");
    QTest::newRow("STLS missing after a check that had it") << "stls"
                                                            << "plain" << false;
    QTest::newRow("STLS still offered") << "stls"
                                        << "stls" << true;
    QTest::newRow("995 refused after a check that used it, 110 plain") << "995"
                                                                       << "plain" << false;
    QTest::newRow("995 refused after a check that used it, 110 offers STLS") << "995"
                                                                             << "stls" << true;
    // Slow is not refused: 995 gets the whole connect bound before 110 is tried.
    QTest::newRow("995 silent after a check that used it, 110 plain") << "995"
                                                                      << "silent plain" << false;
}

void TestPop3Tls::rememberedTlsIsRequired()
{
    QFETCH(QString, first);
    QFETCH(QString, now);
    QFETCH(bool, ok);
    auto memory = std::make_shared<ServersInMemory>();
    auto o = options();
    o.memory = memory;

    FakePop3Server before;
    before.setMailbox(mailbox(1));
    before.setTls(first == "995" ? TlsMode::Implicit : TlsMode::StartTls, m_certs.good.certificate, m_certs.good.key);
    const quint16 beforePort = before.start();
    QVERIFY(beforePort);
    FakePop3Server plain; // port 110 while port 995 answers
    plain.setMailbox(mailbox(1));
    o.implicitTlsPort = first == "995" ? beforePort : closedPort();
    o.plainPort = plain.start();
    QVERIFY(o.plainPort);
    const QString name = first == "995" ? QStringLiteral("mail.test") : "mail.test:" + QString::number(beforePort);
    {
        Pop3Session session(o);
        const mail::Status s = session.connect(name);
        QVERIFY2(s.ok(), qPrintable(s.text()));
        QVERIFY(session.encrypted());
        session.close();
    }
    QCOMPARE(memory->tls, QSet<QString> { "mail.test" });
    before.stop();

    // Now the same host answers in the clear, or on 110 only.
    FakePop3Server after;
    after.setMailbox(mailbox(1));
    if (now == "stls")
        after.setTls(TlsMode::StartTls, m_certs.good.certificate, m_certs.good.key);
    const quint16 afterPort = after.start();
    QVERIFY(afterPort);
    // A listener that never accepts: the TCP connect succeeds, the TLS hello goes unanswered.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(silent, 4) == 0
        && ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
    o.implicitTlsPort = now == "silent plain" ? ntohs(address.sin_port) : closedPort();
    QVERIFY(o.implicitTlsPort);
    o.plainPort = afterPort;
    QElapsedTimer t;
    t.start();
    const QString again = first == "995" ? QStringLiteral("mail.test") : "mail.test:" + QString::number(afterPort);
    Pop3Client client(o);
    const CheckRun run = runCheck(client, again.toUtf8());
    QCOMPARE(run.error.isEmpty(), ok);
    if (ok) {
        QCOMPARE(run.count, 1);
        return;
    }
    QVERIFY2(run.error.contains(QStringLiteral("前回まで暗号化通信")), qPrintable(run.error));
    if (now == "silent plain")
        QVERIFY2(t.elapsed() >= o.connectTimeout.count() - 100, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(run.count, -1);
    QTest::qWait(50);
    for (const QByteArray& c : after.commands())
        QVERIFY2(!c.startsWith("USER") && !c.startsWith("PASS") && !c.startsWith("APOP"), c.constData());
}

void TestPop3Tls::clearLoginNeedsTheUsersSay()
{
    // Plain POP3 with nothing remembered: the check must ask; once allowed, not again.
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    const quint16 port = server.start();
    QVERIFY(port);
    auto memory = std::make_shared<ServersInMemory>();
    auto o = options();
    o.memory = memory;
    Pop3Client client(o);
    const QString name = "mail.test:" + QString::number(port);
    {
        const auto session = client.newSession();
        QVERIFY(session->connect(name).ok());
        QVERIFY(session->clearLoginNeedsConsent());
        QVERIFY(session->allowClearLogin());
        session->close();
    }
    QCOMPARE(memory->clearLogin, QSet<QString> { "mail.test" });
    const auto session = client.newSession();
    QVERIFY(session->connect(name).ok());
    QVERIFY(!session->clearLoginNeedsConsent());
    session->close();

    // Over TLS nothing is asked.
    FakePop3Server tls;
    tls.setMailbox(mailbox(1));
    tls.setTls(TlsMode::StartTls, m_certs.good.certificate, m_certs.good.key);
    const quint16 tlsPort = tls.start();
    QVERIFY(tlsPort);
    o.memory = std::make_shared<ServersInMemory>();
    Pop3Session encrypted(o);
    QVERIFY(encrypted.connect("mail.test:" + QString::number(tlsPort)).ok());
    QVERIFY(encrypted.encrypted());
    QVERIFY(!encrypted.clearLoginNeedsConsent());
}

void TestPop3Tls::startTlsRefusedIsAFailure()
{
    // It offered STLS, then said no: a man in the middle could do that to
    // read the password, so the client does not go on in the clear.
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    server.setTls(TlsMode::StartTls, m_certs.good.certificate, m_certs.good.key);
    Behaviour b;
    b.replies["STLS"] = "-ERR not now\r\n";
    server.setBehaviour(b);
    const quint16 port = server.start();
    QVERIFY(port);
    const mail::Status s = connectWith(options(), "pop3://127.0.0.1:" + QByteArray::number(port));
    QVERIFY(!s.ok());
    QVERIFY2(s.text().contains("-ERR not now"), qPrintable(s.text()));
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "STLS" }));
}

void TestPop3Tls::certificateFailures_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("text");
    const int implicit = int(TlsMode::Implicit), stls = int(TlsMode::StartTls);
    QTest::newRow("expired, pop3s") << "expired" << implicit << QByteArray("127.0.0.1") << "有効期限";
    QTest::newRow("expired, STLS") << "expired" << stls << QByteArray("127.0.0.1") << "有効期限";
    QTest::newRow("wrong name, pop3s") << "wrongname" << implicit << QByteArray("mail.test") << "一致しません";
    QTest::newRow("wrong name, STLS") << "wrongname" << stls << QByteArray("127.0.0.1") << "一致しません";
    QTest::newRow("good cert, other name") << "good" << implicit << QByteArray("127.0.0.2") << "一致しません";
    QTest::newRow("untrusted issuer, pop3s")
        << "untrusted" << implicit << QByteArray("127.0.0.1") << "信頼されていません";
    QTest::newRow("untrusted issuer, STLS") << "untrusted" << stls << QByteArray("mail.test") << "信頼されていません";
}

void TestPop3Tls::certificateFailures()
{
    QFETCH(QString, which);
    QFETCH(int, mode);
    QFETCH(QByteArray, host);
    QFETCH(QString, text);
    const TestCertificates::Pair& pair = which == "expired" ? m_certs.expired
        : which == "wrongname"                              ? m_certs.wrongName
        : which == "untrusted"                              ? m_certs.untrusted
                                                            : m_certs.good;
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    server.setTls(TlsMode(mode), pair.certificate, pair.key);
    QHostAddress listen(QHostAddress::Any);
    const quint16 port = server.start(
        host == "127.0.0.2" ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost));
    Q_UNUSED(listen);
    QVERIFY(port);
    const QByteArray scheme = TlsMode(mode) == TlsMode::Implicit ? "pop3s://" : "pop3://";
    const mail::Status s = connectWith(options(), scheme + host + ':' + QByteArray::number(port));
    QVERIFY(!s.ok());
    QVERIFY2(s.text().contains(text), qPrintable(s.text()));
    QVERIFY2(s.text().contains(QStringLiteral("証明書")), qPrintable(s.text()));
    QTest::qWait(30);
    QVERIFY(!loggedIn(server));
}

void TestPop3Tls::systemStoreDoesNotTrustTestCa()
{
    // Without the seam only the system's store counts.
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    server.setTls(TlsMode::Implicit, m_certs.good.certificate, m_certs.good.key);
    const quint16 port = server.start();
    QVERIFY(port);
    const mail::Status s = connectWith(testOptions(), "pop3s://127.0.0.1:" + QByteArray::number(port));
    QVERIFY(!s.ok());
    QVERIFY2(s.text().contains(QStringLiteral("信頼されていません")), qPrintable(s.text()));
}

void TestPop3Tls::pop3sToAPlainServerFails()
{
    // Asked for TLS, the client never falls back to plain text.
    FakePop3Server server;
    const quint16 port = serve(server, mailbox(1));
    QVERIFY(port);
    const mail::Status s = connectWith(options(), "pop3s://127.0.0.1:" + QByteArray::number(port));
    QVERIFY(!s.ok());
    QVERIFY2(s.text().contains(QStringLiteral("暗号化通信")), qPrintable(s.text()));
    QTest::qWait(30);
    QVERIFY(!loggedIn(server)); // it saw only the TLS hello, never a login
}

void TestPop3Tls::bareHostRace_data()
{
    QTest::addColumn<QString>("tlsSide");
    QTest::addColumn<bool>("expectTls");
    QTest::addColumn<QString>("failure");
    QTest::newRow("995 answers") << "tls" << true << "";
    QTest::newRow("995 answers after a slow handshake") << "slowtls" << true << "";
    QTest::newRow("995 refused") << "refused" << false << "";
    QTest::newRow("995 silent") << "silent" << false << "";
    QTest::newRow("995 speaks plain text") << "plain" << false << "";
    QTest::newRow("995 bad certificate") << "badcert" << false << "信頼されていません";
    QTest::newRow("995 expired certificate") << "expired" << false << "有効期限";
}

void TestPop3Tls::bareHostRace()
{
    QFETCH(QString, tlsSide);
    QFETCH(bool, expectTls);
    QFETCH(QString, failure);
    FakePop3Server plain; // stands for port 110
    plain.setMailbox(mailbox(1));
    const quint16 plainPort = plain.start();
    QVERIFY(plainPort);

    FakePop3Server tls; // stands for port 995
    tls.setMailbox(mailbox(1));
    Behaviour b;
    if (tlsSide == "tls" || tlsSide == "slowtls") {
        tls.setTls(TlsMode::Implicit, m_certs.good.certificate, m_certs.good.key);
        if (tlsSide == "slowtls")
            b.tlsDelayMs = 200; // below the grace of 300 ms
    } else if (tlsSide == "badcert") {
        tls.setTls(TlsMode::Implicit, m_certs.untrusted.certificate, m_certs.untrusted.key);
    } else if (tlsSide == "expired") {
        tls.setTls(TlsMode::Implicit, m_certs.expired.certificate, m_certs.expired.key);
    } else if (tlsSide == "silent") {
        b.silentGreeting = true;
    }
    tls.setBehaviour(b);
    quint16 tlsPort = tlsSide == "refused" ? closedPort() : tls.start();
    QVERIFY(tlsPort);

    auto o = options();
    o.implicitTlsPort = tlsPort;
    o.plainPort = plainPort;
    Pop3Session session(o);
    QElapsedTimer t;
    t.start();
    const mail::Status s = session.connect("127.0.0.1");
    const qint64 ms = t.elapsed();
    if (!failure.isEmpty()) {
        QVERIFY(!s.ok());
        QVERIFY2(s.text().contains(failure), qPrintable(s.text()));
        QTest::qWait(30);
        QVERIFY(plain.commands().isEmpty()); // never a reason to try the other way
        return;
    }
    QVERIFY2(s.ok(), qPrintable(s.text()));
    QCOMPARE(session.encrypted(), expectTls);
    int count = 0;
    QVERIFY(session.logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 1);
    session.close();
    QTest::qWait(30);
    QCOMPARE(loggedIn(tls), expectTls);
    QCOMPARE(loggedIn(plain), !expectTls);
    // Never much longer than port 110 needed.
    QVERIFY2(ms < o.raceGrace.count() + 700, qPrintable(QString::number(ms)));
}

void TestPop3Tls::bothPortsFailNamesAReason()
{
    auto o = options();
    o.implicitTlsPort = closedPort();
    o.plainPort = closedPort();
    const mail::Status bothRefused = connectWith(o, "127.0.0.1");
    QVERIFY(!bothRefused.ok());
    QVERIFY2(bothRefused.text().contains(QStringLiteral("拒否")), qPrintable(bothRefused.text()));

    // 995 answers without TLS and 110 is closed: that is the more useful reason.
    FakePop3Server plainOn995;
    plainOn995.setMailbox(mailbox(1));
    o.implicitTlsPort = plainOn995.start();
    const mail::Status notTls = connectWith(o, "127.0.0.1");
    QVERIFY(!notTls.ok());
    QVERIFY2(notTls.text().contains("TLS"), qPrintable(notTls.text()));
}

void TestPop3Tls::endReachesTls_data()
{
    using Last = WorkerCheck::Last;
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("commands"); // received when the session waits
    QTest::addColumn<QList<QByteArray>>("wire"); // all the server ever gets
    const int implicit = int(TlsMode::Implicit), stls = int(TlsMode::StartTls);
    QTest::newRow("in the handshake of pop3s")
        << implicit << "slow handshake" << int(Last::Connect) << 0 << QList<QByteArray>();
    QTest::newRow("in the handshake after STLS")
        << stls << "slow handshake" << int(Last::Connect) << 2 << QList<QByteArray> { "CAPA", "STLS" };
    QTest::newRow("waiting for the login's reply over TLS") << implicit << "silent on PASS" << int(Last::LogIn) << 3
                                                            << QList<QByteArray> { "CAPA", "USER user", "PASS pass" };
    // The TLS socket belongs to the session's thread: no QUIT from another,
    // the connection is only cut.
    QTest::newRow("between connect and the login over TLS")
        << implicit << "ordinary" << int(Last::Between) << 1 << QList<QByteArray> { "CAPA" };
}

void TestPop3Tls::endReachesTls()
{
    using Last = WorkerCheck::Last;
    QFETCH(int, mode);
    QFETCH(QString, server);
    QFETCH(int, last);
    QFETCH(int, commands);
    QFETCH(QList<QByteArray>, wire);
    FakePop3Server fake;
    fake.setMailbox(mailbox(2));
    fake.setTls(TlsMode(mode), m_certs.good.certificate, m_certs.good.key);
    Behaviour b;
    if (server == "slow handshake" && TlsMode(mode) == TlsMode::Implicit)
        b.tlsDelayMs = 10000;
    if (server == "slow handshake" && TlsMode(mode) == TlsMode::StartTls)
        b.stlsInjectionDelayMs = 10000; // "+OK", then the server side of TLS 10 s later
    if (server.startsWith("silent on "))
        b.silentOn = server.mid(10).toLatin1();
    fake.setBehaviour(b);
    const quint16 port = fake.start();
    QVERIFY(port);
    // The program's bounds, far beyond what the test waits.
    mail::Options o;
    o.resolve = testOptions().resolve;
    o.caCertificates = m_certs.ca;
    Pop3Client client(o);
    const QString scheme = TlsMode(mode) == TlsMode::Implicit ? QStringLiteral("pop3s") : QStringLiteral("pop3");
    const QString name = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);

    WorkerCheck worker(client, name, Last(last));
    if (Last(last) == Last::Between)
        QVERIFY(worker.waitBetween(5000));
    else if (commands > 0)
        QVERIFY(fake.waitForCommands(commands, 5000));
    QTest::qWait(200); // inside its wait by now
    QVERIFY(!worker.waitDone(0));

    const auto before = std::chrono::steady_clock::now();
    client.end();
    const auto ended = std::chrono::steady_clock::now();
    worker.release();
    QVERIFY(worker.waitDone(3000));
    const auto endMs = std::chrono::duration_cast<std::chrono::milliseconds>(ended - before).count();
    const auto callMs = std::chrono::duration_cast<std::chrono::milliseconds>(worker.doneAt() - before).count();
    qInfo("end() took %lld ms; the waiting call returned after %lld ms", qint64(endMs), qint64(callMs));
    QVERIFY2(endMs < 300, qPrintable(QString::number(endMs)));
    QVERIFY2(callMs < 300, qPrintable(QString::number(callMs)));
    QCOMPARE(worker.result(), mail::texts::checkEnded());
    QTest::qWait(100);
    QCOMPARE(fake.commands(), wire);
}

QTEST_GUILESS_MAIN(TestPop3Tls)
#include "tst_pop3tls.moc"

// The POP3 client over TLS: pop3s, STLS, certificate checks and the race of
// a bare host between implicit TLS and plain POP3, against the fake server.
#include "tests/mail/MailTestSupport.h"
#include "tests/mail/TestCertificates.h"
#include "tests/support/ServersInMemory.h"

#include "mail/Pop3Client.h"
#include "mail/Pop3Session.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>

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

// What answers for mail.test at one check.
struct Answering {
    // stage() turns these into ports. Closed becomes the port of a server already stopped, so a
    // connect is refused at once. Silent accepts the TCP connect and then says nothing, so the
    // client has to run into its own time limit.
    enum class Tls995 { Closed, Tls, Silent };
    // The name: "mail.test", which races 995 against 110, or "mail.test:PORT" of the main server.
    bool bareHost = false;
    // The main server (port 110 for a bare host): plain, or offering STLS.
    TlsMode main = TlsMode::None;
    // What answers on 995 for a bare host: nothing, TLS, or a listener that never speaks.
    Tls995 on995 = Tls995::Closed;
};
// Sets up the server that stands for port 995 and gives its port.
using Port995 = std::function<quint16(FakePop3Server& server, const TestCertificates& certificates)>;

// QTest::addColumn() and QFETCH carry these types through QVariant, which needs each one declared
// as a metatype. The declarations have to stand at global scope, outside the unnamed namespace,
// and before the first test that uses them.
Q_DECLARE_METATYPE(Answering)
Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(TlsMode)
Q_DECLARE_METATYPE(TestCertificates::Pair)
Q_DECLARE_METATYPE(WorkerCheck::Last)
Q_DECLARE_METATYPE(Port995)

namespace {
// The count given here comes back as the result of logIn() or runCheck(), so a test that expects 1
// or 2 messages depends on its own call of this function.
Mailbox mailbox(int count)
{
    Mailbox box;
    box.messages = FakePop3Server::makeMessages(count, 800);
    return box;
}

// A port with nobody listening on it.
quint16 closedPort()
{
    // Starting a real server yields a port that was free a moment ago, and stopping it again
    // leaves nobody behind it. A connect there is refused, which is quicker and plainer than an
    // unanswered one.
    FakePop3Server s;
    const quint16 port = s.start();
    s.stop();
    return port;
}

// The outcome of connecting a new session with these options.
mail::Status connectWith(const mail::Options& options, const QByteArray& server)
{
    // The session ends with this function, so only the status is left to look at. Tests that go on
    // to log in or ask encrypted() keep a session of their own.
    Pop3Session session(options);
    return session.connect(QString::fromUtf8(server));
}

// The user's texts about a certificate refused for host, and about TLS that never began.
QString certificateRefused(const QString& host, const QString& why)
{
    // arg() binds to the literal before the plus, so the host is filled in first and the reason is
    // appended untouched. For a name mismatch the host appears twice: once here and once in the
    // text from nameMismatch().
    return QStringLiteral("サーバー「%1」の証明書を確認できないため、接続を中止しました。").arg(host) + why;
}
const QString untrustedText = QStringLiteral("証明書の発行者が信頼されていません。");
const QString expiredText = QStringLiteral("証明書の有効期限が切れているか、まだ有効になっていません。");
QString nameMismatch(const QString& host)
{
    return QStringLiteral("証明書の名前がサーバー名「%1」と一致しません。").arg(host);
}
// Kept apart from tlsNotBegun() because the text also appears alone: when both ports of a bare
// host fail, it is the line about 995, without the sentence naming the server.
const QString noTlsText = QStringLiteral("サーバーが暗号化通信(TLS)で応答しませんでした。");
QString tlsNotBegun(const QString& host)
{
    return QStringLiteral("サーバー「%1」と暗号化通信(TLS)を始められませんでした。").arg(host) + noTlsText;
}
QString portRefused(quint16 port)
{
    // The address is fixed, so this fits only checks that connect to 127.0.0.1. For a bare host
    // the port to pass is plainPort, as that is the one the client names.
    return QStringLiteral("サーバー「127.0.0.1」のポート %1 に接続できません(接続を拒否されました)。"
                          "サーバー名とポート番号を確かめてください。")
        .arg(port);
}

// A listener that never accepts: a TCP connect succeeds, a TLS hello goes unanswered.
class SilentListener {
public:
    // The zeroed address leaves the port at 0, which lets the system choose a free one, and
    // getsockname() then reads the choice back into the same structure. If a step fails, the rest
    // are skipped and port() stays 0.
    SilentListener()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_fd, 4) == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    // The object owns its descriptor. A copy would close the same number twice, the second time
    // perhaps hitting a descriptor opened since.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    quint16 port() const { return m_port; }

private:
    // Initialised before the constructor's body runs, which already needs it. No accept() is ever
    // called on it: the kernel completes the TCP connects within the backlog by itself, and that
    // is all a client gets.
    const int m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    quint16 m_port = 0;
};

// Whether the server saw a login.
bool loggedIn(const FakePop3Server& server)
{
    // USER counts already, since a client that sends it has decided to log in on this connection.
    // CAPA, STLS and QUIT do not count, so a server that was only asked for its abilities gives
    // false.
    for (const QByteArray& c : server.commands())
        if (c.startsWith("USER") || c.startsWith("PASS") || c.startsWith("APOP"))
            return true;
    return false;
}
} // namespace

// Qt Test runs each private slot as a test, with the slot of the same name plus _data supplying
// its rows. The helpers stage() and options() are therefore declared outside the slots section.
// Apart from the certificates, the tests share nothing: each one starts its own servers and takes
// fresh options.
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
    // The servers of one check.
    struct Stage {
        // These have to outlive the session or client that talks to them, so a test declares its
        // Stage first. Leaving the scope takes down the servers of that check.
        FakePop3Server main, tls;
        SilentListener silent;
    };
    // Starts what answers at one check, sets the options' ports and gives the name to check.
    QString stage(const Answering& answering, Stage& stage, mail::Options& o) const;
    // The test options plus trust in the authority that issued the test certificates. Without that
    // line even the good certificate is refused, which systemStoreDoesNotTrustTestCa() shows by
    // using testOptions() directly.
    mail::Options options() const
    {
        auto o = testOptions();
        o.caCertificates = m_certs.ca;
        return o;
    }
    // Filled once by initTestCase() and only read afterwards, also by the _data functions.
    TestCertificates m_certs;
};

// Qt Test calls this before all other slots and runs none of them if it fails. The rows of
// certificateFailures_data() copy certificate pairs out of m_certs, so they have to exist by then.
void TestPop3Tls::initTestCase() { QVERIFY2(m_certs.make(), qPrintable(m_certs.error())); }

void TestPop3Tls::implicitTls_data()
{
    // The percent sign stands for the port, which is known only once the server has started.
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("pop3s://address:port") << QByteArray("pop3s://127.0.0.1:%");
    // The mixed case checks that the scheme is recognised regardless of case, and the name goes
    // through the resolver of the test options.
    QTest::newRow("pop3s://name:port") << QByteArray("PoP3S://mail.test:%");
    // No scheme here: TLS is chosen only because the port equals implicitTlsPort, which the test
    // sets to the server's own port.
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
    // Only the bracketed form needs IPv6. If the server cannot start there the row is skipped,
    // while on IPv4 a port of 0 is a failure.
    const bool v6 = form.startsWith('[');
    const quint16 port = server.start(v6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    if (!port && v6)
        QSKIP("no IPv6 loopback");
    QVERIFY(port);
    auto o = options();
    o.implicitTlsPort = port; // what 995 is in this test
    const QByteArray name = QByteArray(form).replace('%', QByteArray::number(port));
    {
        // The first connection, made with a session directly. The block ends it before the client
        // opens the next one, so the second connection can be picked out below as number 1,
        // counting from 0.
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
    // The first connection sends CAPA and QUIT, the second the five commands listed below, so 7 in
    // all. The wait is needed because the server may record the last QUIT after the client has
    // returned.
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
    // Derived from the options so that the test follows them. With a reply timeout of 500 ms, the
    // handshake would be held for 800 ms, and the next line would then demand a connect timeout
    // above 1300 ms.
    b.tlsDelayMs = int(o.replyTimeout.count()) + 300;
    // Guards the premise: if the delay came too near the connect timeout, a failure below would
    // say nothing about the greeting.
    QVERIFY(b.tlsDelayMs + 500 < o.connectTimeout.count());
    server.setBehaviour(b);
    const quint16 port = server.start();
    QVERIFY(port);
    Pop3Session session(o);
    const mail::Status s = session.connect(QStringLiteral("pop3s://127.0.0.1:%1").arg(port));
    QVERIFY2(s.ok(), qPrintable(s.text()));
    QVERIFY(session.encrypted());
    // Logging in proves that the late connection is usable, not merely reported as up.
    int count = 0;
    QVERIFY(session.logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 1);
    session.close();
}

void TestPop3Tls::startTlsAsksCapabilitiesAgain_data()
{
    QTest::addColumn<QByteArray>("form");
    // Neither form asks for TLS, and the port is not the implicit TLS one. The client starts in
    // the clear and has to move to TLS because the server offers STLS.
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
    // CAPA appears on both sides of STLS: the first list came in the clear and could have been
    // altered on the way, so it must not be relied on once TLS is up.
    QVERIFY(server.waitForCommands(7, 2000));
    QCOMPARE(
        server.commands(), (QList<QByteArray> { "CAPA", "STLS", "CAPA", "USER user", "PASS pass", "STAT", "QUIT" }));
}

void TestPop3Tls::startTlsInjectionRefused_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("text");
    // With no delay the clear text arrives together with the reply to STLS, so the client can
    // notice the surplus before the handshake and has a text of its own for it.
    QTest::newRow("in the packet of the reply")
        << 0 << QStringLiteral("暗号化通信の開始前に不正なデータが送られてきたため、接続を中止しました。");
    // By then the client reads TLS records: clear text there breaks the handshake.
    QTest::newRow("in a packet of its own, after the reply was read") << 100 << tlsNotBegun("127.0.0.1");
}

void TestPop3Tls::startTlsInjectionRefused()
{
    QFETCH(int, delayMs);
    QFETCH(QString, text);
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    server.setTls(TlsMode::StartTls, m_certs.good.certificate, m_certs.good.key);
    // The injected line looks like a success reply. If the client kept it in its buffer, it could
    // pass inside TLS for the answer to a later command.
    server.setBehaviour({ .stlsInjection = "+OK Logged in.\r\n", .stlsInjectionDelayMs = delayMs });
    const quint16 port = server.start();
    QVERIFY(port);
    Pop3Session session(options());
    const mail::Status s = session.connect("pop3://127.0.0.1:" + QString::number(port));
    QVERIFY(!s.ok());
    QVERIFY(!session.encrypted());
    QCOMPARE(s.text(), text);
    // After the refused connect a login must fail as well, and without reaching the server: the
    // command list at the end still stops at STLS.
    int count = 0;
    QVERIFY(!session.logIn("user", "pass", false, count).ok());
    // Outlasts the injection, 150 ms in the row with a delay of 100 ms, so that a command sent
    // late would still be recorded before the list is compared.
    QTest::qWait(delayMs + 50);
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "STLS" }));
}

QString TestPop3Tls::stage(const Answering& answering, Stage& stage, mail::Options& o) const
{
    stage.main.setMailbox(mailbox(1));
    // Without this call the server stays plain and offers no STLS.
    if (answering.main != TlsMode::None)
        stage.main.setTls(answering.main, m_certs.good.certificate, m_certs.good.key);
    // Both ports in the options are set for every check, replacing those of an earlier stage. A
    // bare host finds its two servers only through them, as its name carries no port.
    o.plainPort = stage.main.start();
    stage.tls.setMailbox(mailbox(1));
    switch (answering.on995) {
    case Answering::Tls995::Closed:
        o.implicitTlsPort = closedPort();
        break;
    case Answering::Tls995::Tls:
        stage.tls.setTls(TlsMode::Implicit, m_certs.good.certificate, m_certs.good.key);
        o.implicitTlsPort = stage.tls.start();
        break;
    case Answering::Tls995::Silent:
        o.implicitTlsPort = stage.silent.port();
        break;
    }
    return answering.bareHost ? QStringLiteral("mail.test") : "mail.test:" + QString::number(o.plainPort);
}

void TestPop3Tls::rememberedTlsIsRequired_data()
{
    using Tls995 = Answering::Tls995;
    QTest::addColumn<Answering>("before"); // how the earlier check spoke TLS
    QTest::addColumn<Answering>("now");
    QTest::addColumn<bool>("ok");
    // Fields left out keep their defaults, so this is "mail.test:PORT" with STLS and nothing on
    // 995, while Answering {} is the same name on a plain server.
    const Answering offeringStls { .main = TlsMode::StartTls };
    const Answering on995 { .bareHost = true, .on995 = Tls995::Tls };
    QTest::newRow("STLS missing after a check that had it") << offeringStls << Answering {} << false;
    QTest::newRow("STLS still offered") << offeringStls << offeringStls << true;
    QTest::newRow("995 refused after a check that used it, 110 plain")
        << on995 << Answering { .bareHost = true } << false;
    // What is remembered is that the host spoke TLS, not on which port. STLS on 110 keeps that
    // promise, so this check passes where the plain one above is refused.
    QTest::newRow("995 refused after a check that used it, 110 offers STLS")
        << on995 << Answering { .bareHost = true, .main = TlsMode::StartTls } << true;
    // Slow is not refused: 995 gets the whole connect bound before 110 is tried.
    QTest::newRow("995 silent after a check that used it, 110 plain")
        << on995 << Answering { .bareHost = true, .on995 = Tls995::Silent } << false;
}

void TestPop3Tls::rememberedTlsIsRequired()
{
    QFETCH(Answering, before);
    QFETCH(Answering, now);
    QFETCH(bool, ok);
    // The options hold a shared pointer, so the session of the first check and the client of the
    // second use the same memory. That link is what the test is about.
    auto memory = std::make_shared<ServersInMemory>();
    auto o = options();
    o.memory = memory;
    {
        Stage earlier;
        const QString name = stage(before, earlier, o);
        Pop3Session session(o);
        const mail::Status s = session.connect(name);
        QVERIFY2(s.ok(), qPrintable(s.text()));
        QVERIFY(session.encrypted());
        session.close();
    }
    // The key is the host without its port. Each stage starts new servers, so the earlier check
    // may have used mail.test:40001 and the later one mail.test:40002, and the client must still
    // recognise the host.
    QCOMPARE(memory->tls, QSet<QString> { "mail.test" });

    // Now the same host answers in the clear, or on 110 only.
    Stage later;
    const QString name = stage(now, later, o);
    QElapsedTimer t;
    t.start();
    Pop3Client client(o);
    const CheckRun run = runCheck(client, name.toUtf8());
    QCOMPARE(run.error.isEmpty(), ok);
    if (ok) {
        QCOMPARE(run.count, 1);
        return;
    }
    QCOMPARE(run.error,
        QStringLiteral("サーバー「mail.test」は前回まで暗号化通信(TLS)に対応していましたが、今回は暗号化できません"
                       "でした。通信を妨害されているおそれがあるため、ログインせずに接続を中止しました。"));
    // Shows that a silent 995 was given its full time and not dropped after the short grace of the
    // race. The 100 ms are slack for timers.
    if (now.on995 == Answering::Tls995::Silent)
        QVERIFY2(t.elapsed() >= o.connectTimeout.count() - 100, qPrintable(QString::number(t.elapsed())));
    // The count of -1 means that no number of messages was obtained, unlike 0, which would be an
    // empty mailbox.
    QCOMPARE(run.count, -1);
    // Gives a login sent by mistake time to arrive. Without the pause the checks below could pass
    // simply by looking too early.
    QTest::qWait(50);
    QVERIFY(!loggedIn(later.main));
    QVERIFY(!loggedIn(later.tls));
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
        // Each check takes a new session from the same client, so consent can reach the second one
        // only through the memory, not through anything left in a session.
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
    // Starts with an empty memory. The old one already allows a clear login for mail.test, so with
    // it the lack of a question below would prove nothing about TLS.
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
    // Overrides only the reply to STLS. The server still lists it among its capabilities, so the
    // client does ask.
    server.setBehaviour({ .replies = { { "STLS", "-ERR not now\r\n" } } });
    const quint16 port = server.start();
    QVERIFY(port);
    const mail::Status s = connectWith(options(), "pop3://127.0.0.1:" + QByteArray::number(port));
    QVERIFY(!s.ok());
    // The server's own words are part of the text, so the user can see why it declined.
    QCOMPARE(
        s.text(), withServerWords(QStringLiteral("サーバーが暗号化通信(STLS)の開始を断りました。"), "-ERR not now"));
    // Nothing follows STLS: no USER in the clear, and no second CAPA.
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "STLS" }));
}

void TestPop3Tls::certificateFailures_data()
{
    QTest::addColumn<TestCertificates::Pair>("certificate");
    QTest::addColumn<TlsMode>("mode");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("why");
    const auto implicit = TlsMode::Implicit, stls = TlsMode::StartTls;
    // Most failures appear for both modes, since a certificate must be judged alike whether TLS
    // starts at once or after STLS.
    QTest::newRow("expired, pop3s") << m_certs.expired << implicit << QByteArray("127.0.0.1") << expiredText;
    QTest::newRow("expired, STLS") << m_certs.expired << stls << QByteArray("127.0.0.1") << expiredText;
    QTest::newRow("wrong name, pop3s") << m_certs.wrongName << implicit << QByteArray("mail.test")
                                       << nameMismatch("mail.test");
    QTest::newRow("wrong name, STLS") << m_certs.wrongName << stls << QByteArray("127.0.0.1")
                                      << nameMismatch("127.0.0.1");
    QTest::newRow("good cert, other name")
        << m_certs.good << implicit << QByteArray("127.0.0.2") << nameMismatch("127.0.0.2");
    QTest::newRow("untrusted issuer, pop3s")
        << m_certs.untrusted << implicit << QByteArray("127.0.0.1") << untrustedText;
    QTest::newRow("untrusted issuer, STLS") << m_certs.untrusted << stls << QByteArray("mail.test") << untrustedText;
}

void TestPop3Tls::certificateFailures()
{
    QFETCH(TestCertificates::Pair, certificate);
    QFETCH(TlsMode, mode);
    QFETCH(QByteArray, host);
    QFETCH(QString, why);
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    server.setTls(mode, certificate.certificate, certificate.key);
    const quint16 port = server.start(
        host == "127.0.0.2" ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost));
    QVERIFY(port);
    const QByteArray scheme = mode == TlsMode::Implicit ? "pop3s://" : "pop3://";
    const mail::Status s = connectWith(options(), scheme + host + ':' + QByteArray::number(port));
    QVERIFY(!s.ok());
    QCOMPARE(s.text(), certificateRefused(QString::fromLatin1(host), why));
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
    // Takes testOptions() and not options(), so the test authority is not added. The server and
    // certificate are those that pass elsewhere, which leaves the missing trust as the only
    // difference.
    const mail::Status s = connectWith(testOptions(), "pop3s://127.0.0.1:" + QByteArray::number(port));
    QVERIFY(!s.ok());
    QCOMPARE(s.text(), certificateRefused("127.0.0.1", untrustedText));
}

void TestPop3Tls::pop3sToAPlainServerFails()
{
    // Asked for TLS, the client never falls back to plain text.
    FakePop3Server server;
    const quint16 port = serve(server, mailbox(1));
    QVERIFY(port);
    const mail::Status s = connectWith(options(), "pop3s://127.0.0.1:" + QByteArray::number(port));
    QVERIFY(!s.ok());
    QCOMPARE(s.text(), tlsNotBegun("127.0.0.1"));
    QTest::qWait(30);
    QVERIFY(!loggedIn(server)); // it saw only the TLS hello, never a login
}

void TestPop3Tls::bareHostRace_data()
{
    QTest::addColumn<Port995>("tlsSide");
    QTest::addColumn<bool>("expectTls");
    QTest::addColumn<QString>("failure");
    // Makes a row's setup from a pointer to one of the certificate pairs. The inner function
    // captures by value because it runs later, in bareHostRace(), when the arguments here are
    // gone. The pair is picked from the certificates handed over then.
    const auto speakingTls = [](TestCertificates::Pair TestCertificates::*pair, int delayMs = 0) -> Port995 {
        return [pair, delayMs](FakePop3Server& server, const TestCertificates& certificates) {
            server.setTls(TlsMode::Implicit, (certificates.*pair).certificate, (certificates.*pair).key);
            server.setBehaviour({ .tlsDelayMs = delayMs });
            return server.start();
        };
    };
    QTest::newRow("995 answers") << speakingTls(&TestCertificates::good) << true << QString();
    // Below the grace of 300 ms.
    QTest::newRow("995 answers after a slow handshake")
        << speakingTls(&TestCertificates::good, 200) << true << QString();
    // Ignores the server it is given, which is never started, and returns a port that refuses. The
    // race can then settle on 110 without waiting for the grace to pass.
    QTest::newRow("995 refused") << Port995([](FakePop3Server&, const TestCertificates&) { return closedPort(); })
                                 << false << QString();
    // The TCP connect succeeds but no TLS answer comes, so only the end of the grace lets 110 win.
    QTest::newRow("995 silent") << Port995([](FakePop3Server& server, const TestCertificates&) {
        server.setBehaviour({ .silentGreeting = true });
        return server.start();
    }) << false << QString();
    QTest::newRow("995 speaks plain text")
        << Port995([](FakePop3Server& server, const TestCertificates&) { return server.start(); }) << false
        << QString();
    // A server that does speak TLS but shows a bad certificate ends the race with an error. Going
    // on to 110 would let anyone with a false certificate push the login into the clear.
    QTest::newRow("995 bad certificate") << speakingTls(&TestCertificates::untrusted) << false
                                         << certificateRefused("127.0.0.1", untrustedText);
    QTest::newRow("995 expired certificate")
        << speakingTls(&TestCertificates::expired) << false << certificateRefused("127.0.0.1", expiredText);
}

void TestPop3Tls::bareHostRace()
{
    QFETCH(Port995, tlsSide);
    QFETCH(bool, expectTls);
    QFETCH(QString, failure);
    FakePop3Server plain; // stands for port 110
    plain.setMailbox(mailbox(1));
    const quint16 plainPort = plain.start();
    QVERIFY(plainPort);

    FakePop3Server tls; // stands for port 995
    tls.setMailbox(mailbox(1));
    const quint16 tlsPort = tlsSide(tls, m_certs);
    QVERIFY(tlsPort);

    auto o = options();
    // These two settings put the test's servers in place of ports 995 and 110, as the name passed
    // to connect() has no port.
    o.implicitTlsPort = tlsPort;
    o.plainPort = plainPort;
    Pop3Session session(o);
    QElapsedTimer t;
    t.start();
    const mail::Status s = session.connect("127.0.0.1");
    // Taken before the login so that only the race is measured. The limit at the end is the grace
    // plus 700 ms, so 1000 ms for a grace of 300 ms.
    const qint64 ms = t.elapsed();
    if (!failure.isEmpty()) {
        QVERIFY(!s.ok());
        QCOMPARE(s.text(), failure);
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
    // Looks at both servers: the login must have reached the winner, and the loser must not have
    // seen it.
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
    // When both are refused, the text names only the plain port, not the implicit TLS one as well.
    QCOMPARE(bothRefused.text(), portRefused(o.plainPort));

    // 995 answers without TLS and 110 is closed: that is the more useful reason.
    FakePop3Server plainOn995;
    plainOn995.setMailbox(mailbox(1));
    o.implicitTlsPort = plainOn995.start();
    const mail::Status notTls = connectWith(o, "127.0.0.1");
    QVERIFY(!notTls.ok());
    // The reasons stand in a fixed order, 995 first and then 110, each on its own line.
    QCOMPARE(notTls.text(), noTlsText + "\n" + portRefused(o.plainPort));
}

void TestPop3Tls::endReachesTls_data()
{
    using Last = WorkerCheck::Last;
    QTest::addColumn<TlsMode>("mode");
    QTest::addColumn<Behaviour>("server");
    QTest::addColumn<Last>("last");
    QTest::addColumn<int>("commands"); // received when the session waits
    QTest::addColumn<QList<QByteArray>>("wire"); // all the server ever gets
    // No command can arrive while the handshake hangs, hence 0 and an empty list. The delay of 10
    // s is far beyond the 300 ms the end may take, so returning in time means that the wait was
    // broken off.
    QTest::newRow("in the handshake of pop3s")
        << TlsMode::Implicit << Behaviour { .tlsDelayMs = 10000 } << Last::Connect << 0 << QList<QByteArray>();
    // "+OK" to STLS, then the server side of TLS 10 s later.
    QTest::newRow("in the handshake after STLS") << TlsMode::StartTls << Behaviour { .stlsInjectionDelayMs = 10000 }
                                                 << Last::Connect << 2 << QList<QByteArray> { "CAPA", "STLS" };
    // The server takes PASS and never answers it, so the session is inside a read on an
    // established TLS connection when the end comes.
    QTest::newRow("waiting for the login's reply over TLS")
        << TlsMode::Implicit << Behaviour { .silentOn = "PASS" } << Last::LogIn << 3
        << QList<QByteArray> { "CAPA", "USER user", "PASS pass" };
    // The TLS socket belongs to the session's thread: no QUIT from another,
    // the connection is only cut.
    QTest::newRow("between connect and the login over TLS")
        << TlsMode::Implicit << Behaviour() << Last::Between << 1 << QList<QByteArray> { "CAPA" };
}

void TestPop3Tls::endReachesTls()
{
    using Last = WorkerCheck::Last;
    QFETCH(TlsMode, mode);
    QFETCH(Behaviour, server);
    QFETCH(Last, last);
    QFETCH(int, commands);
    QFETCH(QList<QByteArray>, wire);
    FakePop3Server fake;
    fake.setMailbox(mailbox(2));
    fake.setTls(mode, m_certs.good.certificate, m_certs.good.key);
    fake.setBehaviour(server);
    const quint16 port = fake.start();
    QVERIFY(port);
    // The program's bounds, far beyond what the test waits.
    mail::Options o;
    o.resolve = testOptions().resolve;
    o.caCertificates = m_certs.ca;
    Pop3Client client(o);
    const QString scheme = mode == TlsMode::Implicit ? QStringLiteral("pop3s") : QStringLiteral("pop3");
    const QString name = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);

    WorkerCheck worker(client, name, last);
    // Brings the worker to the point the row names. With 0 commands there is nothing to wait for,
    // and the pause below has to be enough to get it into the handshake.
    if (last == Last::Between)
        QVERIFY(worker.waitBetween(5000));
    else if (commands > 0)
        QVERIFY(fake.waitForCommands(commands, 5000));
    QTest::qWait(200); // inside its wait by now
    // Polls without waiting. A check that had already finished would make the times measured below
    // meaningless.
    QVERIFY(!worker.waitDone(0));

    const WorkerCheck::Ended ended = worker.endWhileWaiting(client);
    QVERIFY(ended.returned);
    QVERIFY2(ended.endMs < 300, qPrintable(QString::number(ended.endMs)));
    QVERIFY2(ended.callMs < 300, qPrintable(QString::number(ended.callMs)));
    QCOMPARE(worker.result(), QStringLiteral("プログラムの終了のため、メールのチェックを中止しました。"));
    // Lets late bytes arrive before the exact comparison, which fails on any extra command, such
    // as a QUIT sent while ending.
    QTest::qWait(100);
    QCOMPARE(fake.commands(), wire);
}

// Creates a QCoreApplication, so the test runs without a display. The moc file is included after
// it because a class with Q_OBJECT that is defined in a source file needs its generated code in
// the same unit.
QTEST_GUILESS_MAIN(TestPop3Tls)
#include "tst_pop3tls.moc"

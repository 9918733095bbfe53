// The POP3 client over plain TCP against the scriptable fake server.
#include "tests/mail/MailTestSupport.h"

#include "tests/mail/HostileServer.h"
#include "tests/support/Sanitizers.h"

#include "mail/Pop3Client.h"
#include "mail/Pop3Session.h"
#include "mail/ServerName.h"
#include "mail/ShownText.h"

#include <QProcess>
#include <QTest>
#include <QTimer>

using fakepop3::Behaviour;
using fakepop3::FakePop3Server;
using fakepop3::Mailbox;
using mail::Pop3Client;
using mail::Pop3Session;
using mail::Target;

namespace {
// The highest resident memory of this process since the last reset, in bytes.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Starts the peak over from what the process holds now; false when the kernel does not allow it.
bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

Mailbox mailbox(int count, int size = 600)
{
    Mailbox box;
    box.messages = FakePop3Server::makeMessages(count, size);
    return box;
}

} // namespace

class TestPop3Client : public QObject {
    Q_OBJECT

private slots:
    void apopDigestKnownAnswer();
    void apopTimestamp_data();
    void apopTimestamp();
    void serverNames_data();
    void serverNames();

    void fullCheckConversation_data();
    void fullCheckConversation();
    void apopLogin();
    void apopWithoutTimestampSendsNothing();
    void unsafeCredentialsNeverSent_data();
    void unsafeCredentialsNeverSent();
    void rejectedLogin_data();
    void rejectedLogin();
    void expirePolicy_data();
    void expirePolicy();
    void hostileSizes_data();
    void hostileSizes();
    void malformedReplies_data();
    void malformedReplies();
    void messageLongerOrShorterThanAnnounced();
    void refusedMessageDoesNotStopTheCheck();
    void silentServerTimesOutAndSessionStaysFailed();
    void droppedMidMessage();
    void connectFailures_data();
    void connectFailures();
    void ipv6Literal();
    void pipelinedWindowCostsFewRoundTrips();
    void largeMailboxDoesNotDeadlock();
    void noEventLoopRunsDuringCalls();
    void callsOutOfTurnFail();
    void endDropsOpenSessionsWithoutAWord();
    void standaloneServerServesMailbox();
    void slowLookupIsBounded();
    void scriptedConversationWithoutCapa();
    void endlessMessageStopsAtLimit();
    void hostileServersAreBounded_data();
    void hostileServersAreBounded();
    void firstCauseIsKept();
};

void TestPop3Client::apopDigestKnownAnswer()
{
    QCOMPARE(Pop3Session::apopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
        QByteArray("c4c9334bac560ecc979e58001b3e22fb"));
}

void TestPop3Client::apopTimestamp_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("stamp");
    QTest::newRow("rfc example") << QByteArray("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>")
                                 << QByteArray("<1896.697170952@dbc.mtview.ca.us>");
    QTest::newRow("none") << QByteArray("+OK ready") << QByteArray();
    QTest::newRow("no at") << QByteArray("+OK ready <1896.697170952>") << QByteArray();
    QTest::newRow("empty local part") << QByteArray("+OK <@host>") << QByteArray();
    QTest::newRow("empty domain") << QByteArray("+OK <a@>") << QByteArray();
    QTest::newRow("blank inside") << QByteArray("+OK <a b@host>") << QByteArray();
    QTest::newRow("not ascii") << QByteArray("+OK <\xe3\x81\x82@host>") << QByteArray();
    QTest::newRow("unclosed") << QByteArray("+OK <a@host") << QByteArray();
}

void TestPop3Client::apopTimestamp()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, stamp);
    QCOMPARE(Pop3Session::apopTimestamp(greeting), stamp);
}

void TestPop3Client::serverNames_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("mode");
    const int tls = int(Target::Mode::ImplicitTls), plain = int(Target::Mode::Plain), race = int(Target::Mode::Race);
    QTest::newRow("bare host") << QByteArray("mail.example.jp") << true << "mail.example.jp" << 0 << race;
    QTest::newRow("host:port") << QByteArray("mail.example.jp:1110") << true << "mail.example.jp" << 1110 << plain;
    QTest::newRow("host:110") << QByteArray("mail.example.jp:110") << true << "mail.example.jp" << 110 << plain;
    QTest::newRow("host:995") << QByteArray("mail.example.jp:995") << true << "mail.example.jp" << 995 << tls;
    QTest::newRow("pop3s") << QByteArray("pop3s://mail.example.jp") << true << "mail.example.jp" << 995 << tls;
    QTest::newRow("pop3s port") << QByteArray("POP3S://h:2995") << true << "h" << 2995 << tls;
    QTest::newRow("pop3") << QByteArray("pop3://h") << true << "h" << 110 << plain;
    QTest::newRow("pop3 on 995 stays pop3") << QByteArray("Pop3://h:995") << true << "h" << 995 << plain;
    QTest::newRow("v6 with port") << QByteArray("[::1]:1100") << true << "::1" << 1100 << plain;
    QTest::newRow("v6 bracketed") << QByteArray("[::1]") << true << "::1" << 0 << race;
    QTest::newRow("bare v6 is a host") << QByteArray("fe80::1:110") << true << "fe80::1:110" << 0 << race;
    QTest::newRow("pop3s v6") << QByteArray("pop3s://[::1]:2000") << true << "::1" << 2000 << tls;
    QTest::newRow("blanks are a name") << QByteArray("   ") << true << "   " << 0 << race;
    QTest::newRow("port not a number") << QByteArray("h:abc") << false << "" << 0 << 0;
    QTest::newRow("port zero") << QByteArray("h:0") << false << "" << 0 << 0;
    QTest::newRow("port too big") << QByteArray("h:65536") << false << "" << 0 << 0;
    QTest::newRow("port signed") << QByteArray("h:+110") << false << "" << 0 << 0;
    QTest::newRow("empty") << QByteArray("") << false << "" << 0 << 0;
    QTest::newRow("scheme only") << QByteArray("pop3://") << false << "" << 0 << 0;
    QTest::newRow("other scheme") << QByteArray("imap://h") << false << "" << 0 << 0;
}

void TestPop3Client::serverNames()
{
    QFETCH(QByteArray, server);
    QFETCH(bool, ok);
    Target target;
    const mail::Options options;
    const mail::Status s = mail::parseServerName(server, options, target);
    QCOMPARE(s.ok(), ok);
    if (!ok) {
        QVERIFY(!s.text().isEmpty());
        return;
    }
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, mode);
    QCOMPARE(target.host, host);
    QCOMPARE(int(target.mode), mode);
    if (target.mode != Target::Mode::Race)
        QCOMPARE(int(target.port), port);
}

void TestPop3Client::fullCheckConversation_data()
{
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("pipelining") << true;
    QTest::newRow("one command at a time") << false;
}

void TestPop3Client::fullCheckConversation()
{
    QFETCH(bool, pipelining);
    FakePop3Server server;
    const Mailbox box = mailbox(3);
    Behaviour b;
    if (!pipelining) {
        b.capaBefore = QList<QByteArray> { "USER", "UIDL" };
        b.capaAfter = QList<QByteArray> { "UIDL" };
    }
    const quint16 port = serve(server, box, b);
    QVERIFY(port);

    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 3);
    QCOMPARE(run.fetched, (QList<bool> { true, true, true }));
    QCOMPARE(run.messages, box.messages);
    QVERIFY(server.waitForCommands(9, 2000));
    // LIST once, one RETR per message, never DELE.
    QCOMPARE(server.commands(),
        (QList<QByteArray> { "CAPA", "USER user", "PASS pass", "CAPA", "LIST", "RETR 1", "RETR 2", "RETR 3", "QUIT" }));
}

void TestPop3Client::apopLogin()
{
    FakePop3Server server;
    Mailbox box = mailbox(1);
    box.password = "tanstaaf";
    Behaviour b;
    b.greeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
    const quint16 port = serve(server, box, b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port), "user", "tanstaaf", true);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 1);
    QCOMPARE(server.commands().mid(0, 2), (QList<QByteArray> { "CAPA", "APOP user c4c9334bac560ecc979e58001b3e22fb" }));
    for (const QByteArray& c : server.commands())
        QVERIFY2(!c.startsWith("PASS") && !c.startsWith("USER"), c.constData());
}

void TestPop3Client::apopWithoutTimestampSendsNothing()
{
    FakePop3Server server;
    const quint16 port = serve(server, mailbox(1));
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port), "user", "pass", true);
    QCOMPARE(run.count, -1);
    QVERIFY2(run.error.contains("APOP"), qPrintable(run.error));
    QVERIFY(server.waitForCommands(2, 2000));
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "QUIT" }));
}

void TestPop3Client::unsafeCredentialsNeverSent_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("apop");
    QTest::newRow("CRLF DELE in password") << QByteArray("user") << QByteArray("pass\r\nDELE 1") << false;
    QTest::newRow("LF in user") << QByteArray("us\ner") << QByteArray("pass") << false;
    QTest::newRow("CR in user") << QByteArray("us\rer") << QByteArray("pass") << false;
    QTest::newRow("NUL in password") << QByteArray("user") << QByteArray("pa\0ss", 5) << false;
    QTest::newRow("CRLF in APOP user") << QByteArray("user\r\nDELE 1") << QByteArray("pass") << true;
}

void TestPop3Client::unsafeCredentialsNeverSent()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, apop);
    FakePop3Server server;
    Behaviour b;
    b.greeting = "+OK ready <1.2@fake>";
    const quint16 port = serve(server, mailbox(1), b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port), user, password, apop);
    QCOMPARE(run.count, -1);
    QVERIFY2(run.error.contains(QStringLiteral("制御文字")), qPrintable(run.error));
    QVERIFY(server.waitForCommands(2, 2000));
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "QUIT" }));
}

void TestPop3Client::rejectedLogin_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("explains");
    QTest::addColumn<QString>("quotes");
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("wrong password") << QByteArray("PASS") << QByteArray("-ERR [AUTH] Authentication failed.\r\n")
                                    << QStringLiteral("ユーザーIDとパスワード")
                                    << QStringLiteral("-ERR [AUTH] Authentication failed.") << false;
    QTest::newRow("unknown user") << QByteArray("USER") << QByteArray("-ERR no such user\r\n")
                                  << QStringLiteral("ログインできませんでした") << QStringLiteral("-ERR no such user")
                                  << false;
    QTest::newRow("in use") << QByteArray("PASS") << QByteArray("-ERR [IN-USE] Mailbox locked\r\n")
                            << QStringLiteral("ほかの機器") << QStringLiteral("-ERR [IN-USE] Mailbox locked") << false;
    QTest::newRow("login delay") << QByteArray("PASS") << QByteArray("-ERR [LOGIN-DELAY] wait 15 minutes\r\n")
                                 << QStringLiteral("時間をおいて")
                                 << QStringLiteral("-ERR [LOGIN-DELAY] wait 15 minutes") << false;
    QTest::newRow("control characters removed")
        << QByteArray("PASS") << QByteArray("-ERR bad\x01\x1b[31m pass\x7f word\r\n")
        << QStringLiteral("ログインできませんでした") << QStringLiteral("-ERR bad[31m pass word") << false;
    QTest::newRow("bidi formatting and C1 controls removed")
        << QByteArray("PASS")
        << QByteArray("-ERR login \xe2\x80\xae\xe2\x81\xa6"
                      "deliaf\xe2\x81\xa9\xc2\x9b ok\r\n")
        << QStringLiteral("ログインできませんでした") << QStringLiteral("-ERR login deliaf ok") << false;
    QTest::newRow("invalid UTF-8 kept readable")
        << QByteArray("PASS") << QByteArray("-ERR \xff\xfe denied\r\n") << QStringLiteral("ログインできませんでした")
        << QStringLiteral("-ERR \ufffd\ufffd denied") << false;
    QTest::newRow("in use, then hang-up")
        << QByteArray("PASS") << QByteArray("-ERR [IN-USE] Maximum number of connections\r\n")
        << QStringLiteral("ほかの機器") << QStringLiteral("[IN-USE] Maximum") << true;
}

void TestPop3Client::rejectedLogin()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, explains);
    QFETCH(QString, quotes);
    QFETCH(bool, hangUp);
    FakePop3Server server;
    Behaviour b;
    b.replies[command] = reply;
    if (hangUp) {
        b.dropOn = command;
        b.dropAfterBytes = reply.size();
    }
    const quint16 port = serve(server, mailbox(2), b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, -1);
    QVERIFY2(run.error.contains(explains), qPrintable(run.error));
    QVERIFY2(run.error.contains(quotes), qPrintable(run.error));
    for (QChar c : run.error)
        QVERIFY(c == '\n' || c.unicode() >= 0x20);
    QCOMPARE(mail::shownText(run.error), run.error);
    QVERIFY(server.waitForCommands(3, 2000));
    for (const QByteArray& c : server.commands())
        QVERIFY2(!c.startsWith("RETR") && !c.startsWith("DELE"), c.constData());
}

void TestPop3Client::expirePolicy_data()
{
    using Caps = std::optional<QList<QByteArray>>;
    QTest::addColumn<Caps>("before");
    QTest::addColumn<Caps>("after");
    QTest::addColumn<bool>("retrieves");
    const Caps plain = QList<QByteArray> { "USER", "PIPELINING" };
    QTest::newRow("EXPIRE 0 after login") << plain << Caps(QList<QByteArray> { "PIPELINING", "EXPIRE 0" }) << false;
    QTest::newRow("EXPIRE 0 before, NEVER after")
        << Caps(QList<QByteArray> { "USER", "EXPIRE 0 USER" }) << Caps(QList<QByteArray> { "EXPIRE NEVER" }) << true;
    QTest::newRow("NEVER before, 0 after")
        << Caps(QList<QByteArray> { "USER", "EXPIRE NEVER" }) << Caps(QList<QByteArray> { "EXPIRE 0" }) << false;
    QTest::newRow("EXPIRE 0 before, no CAPA after")
        << Caps(QList<QByteArray> { "USER", "EXPIRE 0" }) << Caps() << false;
    QTest::newRow("EXPIRE 30 after login") << plain << Caps(QList<QByteArray> { "EXPIRE 30" }) << false;
    QTest::newRow("EXPIRE NEVER") << plain << Caps(QList<QByteArray> { "EXPIRE NEVER" }) << true;
    // Keywords are case-insensitive.
    QTest::newRow("expire never, lower case") << plain << Caps(QList<QByteArray> { "expire never" }) << true;
    QTest::newRow("Expire 0, mixed case") << plain << Caps(QList<QByteArray> { "Expire 0" }) << false;
    QTest::newRow("no EXPIRE") << plain << Caps(QList<QByteArray> { "UIDL" }) << true;
    QTest::newRow("no CAPA at all") << Caps() << Caps() << true;
}

void TestPop3Client::expirePolicy()
{
    using Caps = std::optional<QList<QByteArray>>;
    QFETCH(Caps, before);
    QFETCH(Caps, after);
    QFETCH(bool, retrieves);
    FakePop3Server server;
    Behaviour b;
    b.capaBefore = before;
    b.capaAfter = after;
    const quint16 port = serve(server, mailbox(2), b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, 2); // the count stands either way
    QVERIFY(server.waitForCommands(5, 2000));
    QTest::qWait(50);
    bool retrieved = false;
    for (const QByteArray& c : server.commands()) {
        retrieved = retrieved || c.startsWith("RETR") || c.startsWith("TOP");
        QVERIFY(!c.startsWith("DELE"));
    }
    QCOMPARE(retrieved, retrieves);
    QCOMPARE(run.fetched, (QList<bool> { retrieves, retrieves }));
    if (!retrieves)
        QVERIFY2(run.error.contains("EXPIRE"), qPrintable(run.error));
}

void TestPop3Client::hostileSizes_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("usable"); // the size of message 1
    QTest::newRow("huge") << QByteArray("1 999999999999999999999\r\n2 600\r\n") << false;
    QTest::newRow("above 256 MiB") << QByteArray("1 268435457\r\n2 600\r\n") << false;
    QTest::newRow("exactly 256 MiB") << QByteArray("1 268435456\r\n2 600\r\n") << true;
    QTest::newRow("negative") << QByteArray("1 -5\r\n2 600\r\n") << false;
    QTest::newRow("not a number") << QByteArray("1 12abc\r\n2 600\r\n") << false;
    QTest::newRow("missing") << QByteArray("1 \r\n2 600\r\n") << false;
}

void TestPop3Client::hostileSizes()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, usable);
    FakePop3Server server;
    const Mailbox box = mailbox(2);
    Behaviour b;
    b.replies["LIST"] = "+OK\r\n" + list + ".\r\n";
    const quint16 port = serve(server, box, b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, 2);
    // A message without a usable size is never asked for; the next one still is.
    QCOMPARE(run.fetched, (QList<bool> { usable, true }));
    if (!usable)
        QVERIFY2(run.error.contains(QStringLiteral("大きすぎる")), qPrintable(run.error));
    QCOMPARE(run.messages[0], usable ? box.messages[0] : QByteArray());
    QCOMPARE(run.messages[1], box.messages[1]);
    QVERIFY(server.waitForCommands(usable ? 8 : 7, 2000));
    QCOMPARE(server.commands().contains("RETR 1"), usable);
    QCOMPARE(server.commands().last(), QByteArray("QUIT"));
}

void TestPop3Client::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("LIST numbers out of order")
        << QByteArray("LIST") << QByteArray("+OK\r\n2 10\r\n1 10\r\n.\r\n") << QStringLiteral("形式");
    QTest::newRow("LIST number garbage") << QByteArray("LIST") << QByteArray("+OK\r\nx 10\r\n.\r\n")
                                         << QStringLiteral("形式");
    QTest::newRow("reply without status") << QByteArray("PASS") << QByteArray("OK fine\r\n") << QStringLiteral("形式");
    QTest::newRow("status glued to text") << QByteArray("PASS") << QByteArray("+OKAY\r\n") << QStringLiteral("形式");
    QTest::newRow("overlong reply line") << QByteArray("PASS") << QByteArray("+OK " + QByteArray(100000, 'a') + "\r\n")
                                         << QStringLiteral("長すぎる");
    QTest::newRow("endless LIST line") << QByteArray("LIST")
                                       << QByteArray("+OK\r\n1 " + QByteArray(200000, '1') + "\r\n.\r\n")
                                       << QStringLiteral("長すぎる");
}

void TestPop3Client::malformedReplies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    FakePop3Server server;
    Behaviour b;
    b.replies[command] = reply;
    const quint16 port = serve(server, mailbox(2), b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, -1);
    QVERIFY2(run.error.contains(text), qPrintable(run.error));
}

void TestPop3Client::messageLongerOrShorterThanAnnounced()
{
    FakePop3Server server;
    Mailbox box = mailbox(2, 1000);
    Behaviour b;
    // Message 1 announced far too small, message 2 far too big.
    b.replies["LIST"] = "+OK\r\n1 10\r\n2 5000\r\n.\r\n";
    const quint16 port = serve(server, box, b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    // Each arrives as the server sent it, whatever LIST said.
    QCOMPARE(run.messages, box.messages);
}

void TestPop3Client::refusedMessageDoesNotStopTheCheck()
{
    FakePop3Server server;
    const Mailbox box = mailbox(3);
    Behaviour b;
    b.replies["RETR 2"] = "-ERR message locked\r\n";
    const quint16 port = serve(server, box, b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, 3);
    QCOMPARE(run.fetched, (QList<bool> { true, false, true }));
    QCOMPARE(run.messages, (QList<QByteArray> { box.messages[0], QByteArray(), box.messages[2] }));
    QVERIFY2(
        run.error.contains(QStringLiteral("拒否")) && run.error.contains("-ERR message locked"), qPrintable(run.error));
    // Each message is asked for once.
    QVERIFY(server.waitForCommands(9, 2000));
    QCOMPARE(server.commands().mid(5), (QList<QByteArray> { "RETR 1", "RETR 2", "RETR 3", "QUIT" }));
}

void TestPop3Client::silentServerTimesOutAndSessionStaysFailed()
{
    FakePop3Server server;
    Behaviour b;
    b.silentOn = "RETR";
    const quint16 port = serve(server, mailbox(3), b);
    QVERIFY(port);
    const auto options = testOptions();
    Pop3Client client(options);
    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    int count = 0;
    QVERIFY(session->logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 3);
    QByteArray message = "left over";
    QElapsedTimer t;
    t.start();
    const mail::Status first = session->fetch(1, message);
    QVERIFY(!first.ok());
    QVERIFY(t.elapsed() >= options.replyTimeout.count() - 50);
    QVERIFY(t.elapsed() < options.replyTimeout.count() + 1000);
    QVERIFY2(first.text().contains(QStringLiteral("時間切れ")), qPrintable(first.text()));
    QVERIFY(message.isEmpty());
    t.restart();
    // The broken session answers at once, with the reason it broke.
    QCOMPARE(session->fetch(1, message).text(), first.text());
    QCOMPARE(session->fetch(2, message).text(), first.text());
    session->close();
    // None of them waited for the silent server again.
    QVERIFY2(t.elapsed() < options.replyTimeout.count(), qPrintable(QString::number(t.elapsed())));
    QVERIFY(message.isEmpty());
}

void TestPop3Client::droppedMidMessage()
{
    FakePop3Server server;
    const Mailbox box = mailbox(3, 5000);
    Behaviour b;
    b.dropOn = "RETR 2";
    b.dropAfterBytes = 700;
    const quint16 port = serve(server, box, b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    QElapsedTimer t;
    t.start();
    const CheckRun run = runCheck(client, loopback(port));
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(run.count, 3);
    // After the failure the session answers nothing: message 3 does not come either.
    QCOMPARE(run.fetched, (QList<bool> { true, false, false }));
    QCOMPARE(run.messages, (QList<QByteArray> { box.messages[0], QByteArray(), QByteArray() }));
    QVERIFY2(run.error.contains(QStringLiteral("切れました")), qPrintable(run.error));
}

void TestPop3Client::connectFailures_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown host") << QByteArray("nosuch.test:110") << QStringLiteral("見つかりません");
    QTest::newRow("name of blanks") << QByteArray("   ") << QStringLiteral("見つかりません");
    QTest::newRow("bad port") << QByteArray("mail.test:99999") << QStringLiteral("読み取れません");
    QTest::newRow("refused") << QByteArray("refused") << QStringLiteral("拒否");
    QTest::newRow("silent greeting") << QByteArray("silent") << QStringLiteral("時間切れ");
    QTest::newRow("ERR greeting") << QByteArray("errgreeting") << QStringLiteral("-ERR go away");
    QTest::newRow("garbage greeting") << QByteArray("garbage") << QStringLiteral("形式");
    QTest::newRow("overlong greeting") << QByteArray("longgreeting") << QStringLiteral("長すぎる");
}

void TestPop3Client::connectFailures()
{
    QFETCH(QByteArray, server);
    QFETCH(QString, text);
    FakePop3Server fake;
    Behaviour b;
    if (server == "silent")
        b.silentGreeting = true;
    if (server == "errgreeting")
        b.greeting = "-ERR go away";
    if (server == "garbage")
        b.greeting = "HELLO";
    if (server == "longgreeting")
        b.greeting = "+OK " + QByteArray(50000, 'x');
    fake.setBehaviour(b);
    const quint16 port = fake.start();
    QVERIFY(port);
    if (server == "refused") {
        fake.stop();
        server = loopback(port);
    } else if (!server.contains(':') && !server.trimmed().isEmpty()) {
        server = loopback(port);
    }
    Pop3Client client(testOptions());
    QElapsedTimer t;
    t.start();
    const mail::Status s = client.newSession()->connect(QString::fromUtf8(server));
    QVERIFY(t.elapsed() < 3000);
    QVERIFY(!s.ok());
    QVERIFY2(s.text().contains(text), qPrintable(s.text()));
}

void TestPop3Client::ipv6Literal()
{
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    const quint16 port = server.start(QHostAddress::LocalHostIPv6);
    if (!port)
        QSKIP("no IPv6 loopback");
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, "[::1]:" + QByteArray::number(port));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 1);
}

void TestPop3Client::pipelinedWindowCostsFewRoundTrips()
{
    // Every batch of commands the server reads is answered 30 ms later: a
    // client with one RETR in flight would need 200 × 30 ms.
    FakePop3Server server;
    const Mailbox box = mailbox(200, 2000);
    Behaviour b;
    b.replyDelayMs = 30;
    const quint16 port = serve(server, box, b);
    QVERIFY(port);
    auto options = testOptions();
    options.replyTimeout = std::chrono::milliseconds(3000);
    Pop3Client client(options);
    QElapsedTimer t;
    t.start();
    const CheckRun run = runCheck(client, loopback(port));
    const qint64 ms = t.elapsed();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 200);
    QVERIFY(run.messages == box.messages);
    QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
}

void TestPop3Client::largeMailboxDoesNotDeadlock()
{
    FakePop3Server server;
    const Mailbox box = mailbox(60, 300000);
    const quint16 port = serve(server, box);
    QVERIFY(port);
    auto options = testOptions();
    options.replyTimeout = std::chrono::milliseconds(5000);
    Pop3Client client(options);
    const CheckRun run = runCheck(client, loopback(port));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 60);
    QVERIFY(run.messages == box.messages);
}

void TestPop3Client::noEventLoopRunsDuringCalls()
{
    FakePop3Server server;
    Behaviour b;
    b.replyDelayMs = 20;
    const quint16 port = serve(server, mailbox(5), b);
    QVERIFY(port);
    bool fired = false;
    QTimer::singleShot(0, this, [&] { fired = true; });
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, 5);
    QVERIFY(!fired); // no timer or input is delivered inside the calls
    QTRY_VERIFY(fired);
}

void TestPop3Client::callsOutOfTurnFail()
{
    FakePop3Server server;
    const quint16 port = serve(server, mailbox(2));
    QVERIFY(port);
    Pop3Client client(testOptions());
    QByteArray message;
    int count = 0;
    {
        // Not connected: nothing reaches a server.
        const auto idle = client.newSession();
        QCOMPARE(idle->logIn("user", "pass", false, count).text(), mail::texts::notConnected());
        QCOMPARE(count, -1);
        QCOMPARE(idle->fetch(1, message).text(), mail::texts::notLoggedIn());
        idle->close();
    }
    QCOMPARE(server.connectionCount(), 0);

    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    QCOMPARE(session->fetch(1, message).text(), mail::texts::notLoggedIn());
    QVERIFY(session->logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 2);
    QCOMPARE(session->fetch(0, message).text(), mail::texts::noSuchMessage(0));
    QCOMPARE(session->fetch(3, message).text(), mail::texts::noSuchMessage(3));
    QCOMPARE(session->logIn("user", "pass", false, count).text(), mail::texts::notConnected());
    session->close();
    // Closed: log-in, fetch and a new connection fail; closing again says nothing.
    QCOMPARE(session->logIn("user", "pass", false, count).text(), mail::texts::notConnected());
    QCOMPARE(session->fetch(1, message).text(), mail::texts::notLoggedIn());
    QVERIFY(!session->connect(QString::fromLatin1(loopback(port))).ok());
    session->close();
    QVERIFY(server.waitForCommands(6, 2000));
    QTest::qWait(50);
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "USER user", "PASS pass", "CAPA", "LIST", "QUIT" }));
    QCOMPARE(server.connectionCount(), 1);
}

void TestPop3Client::endDropsOpenSessionsWithoutAWord()
{
    FakePop3Server server;
    const quint16 port = serve(server, mailbox(2));
    QVERIFY(port);
    Pop3Client client(testOptions());
    {
        const auto gone = client.newSession(); // one that ended before end()
        QVERIFY(gone->connect(QString::fromLatin1(loopback(port))).ok());
        gone->close();
    }
    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    int count = 0;
    QVERIFY(session->logIn("user", "pass", false, count).ok());
    QVERIFY(server.waitForCommands(2 + 5, 2000));

    client.end();
    QByteArray message;
    QVERIFY(!session->fetch(1, message).ok());
    session->close();
    const auto later = client.newSession();
    QVERIFY(!later->connect(QString::fromLatin1(loopback(port))).ok());
    QTest::qWait(100);
    // No RETR and no QUIT after end(), and no new connection.
    QCOMPARE(server.commands(1), (QList<QByteArray> { "CAPA", "USER user", "PASS pass", "CAPA", "LIST" }));
    QCOMPARE(server.connectionCount(), 2);
}

void TestPop3Client::standaloneServerServesMailbox()
{
    // The program the end-to-end tests and the demo start.
    const QString program = qEnvironmentVariable("PEMTAK_BINARY_DIR") + "/tests/fakepop3/fakepop3";
    QTemporaryDir dir;
    QProcess server;
    server.start(program,
        { "--messages", "4", "--size", "3000", "--user", "taro", "--password", "himitsu", "--apop", "--log",
            dir.filePath("log"), "--port-file", dir.filePath("port") });
    QVERIFY2(server.waitForStarted(5000), qPrintable(program));
    QVERIFY(server.waitForReadyRead(5000));
    const QByteArray line = server.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), line.constData());
    const quint16 port = line.mid(5).toUShort();
    QVERIFY(port);
    QFile portFile(dir.filePath("port"));
    QVERIFY(portFile.open(QIODevice::ReadOnly));
    QCOMPARE(portFile.readAll().trimmed().toUShort(), port);

    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port), "taro", "himitsu", true);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 4);
    QCOMPARE(run.messages[3], FakePop3Server::makeMessage(4, 3000));
    QTRY_VERIFY(QFile(dir.filePath("log")).size() > 0);
    QFile log(dir.filePath("log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("APOP taro "));
    server.kill();
    server.waitForFinished(5000);
}

void TestPop3Client::slowLookupIsBounded()
{
    auto options = testOptions();
    options.connectTimeout = std::chrono::milliseconds(300);
    options.resolve = [](const QByteArray&, QList<QHostAddress>& out) {
        QThread::msleep(1500); // a name server that does not answer in time
        out.append(QHostAddress(QHostAddress::LocalHost));
        return true;
    };
    Pop3Client client(options);
    QElapsedTimer t;
    t.start();
    const mail::Status s = client.newSession()->connect("slow.test:110");
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!s.ok());
    QVERIFY2(s.text().contains(QStringLiteral("時間切れ")), qPrintable(s.text()));
}

void TestPop3Client::endlessMessageStopsAtLimit()
{
    // Announced small, sent without end: the client stops at its limit.
    FakePop3Server server;
    Behaviour b;
    b.replies["RETR 1"] = "+OK\r\n" + QByteArray(300000, 'a') + "\r\n";
    const quint16 port = serve(server, mailbox(2), b);
    QVERIFY(port);
    auto options = testOptions();
    options.maxMessageSize = 100000;
    Pop3Client client(options);
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, 2);
    QCOMPARE(run.fetched, (QList<bool> { false, false }));
    QVERIFY2(run.error.contains(QStringLiteral("大きすぎる")), qPrintable(run.error));
}

void TestPop3Client::scriptedConversationWithoutCapa()
{
    // An RFC 1939 server of old: no CAPA, so nothing is pipelined; the lines
    // the client sends are checked one by one against the script.
    FakePop3Server server;
    server.setScript({
        "S: +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>",
        "C: CAPA",
        "S: -ERR unknown command",
        "C: APOP mrose c4c9334bac560ecc979e58001b3e22fb",
        "S: +OK mrose's maildrop has 1 message",
        "C: CAPA",
        "S: -ERR unknown command",
        "C: LIST",
        "S: +OK 1 messages",
        "S: 1 21",
        "S: .",
        "C: RETR 1",
        "S: +OK 21 octets",
        "S: Subject: hi",
        "S: ",
        "S: ..dot",
        "S: .",
        "C: QUIT",
        "S: +OK dewey POP3 server signing off",
        "CLOSE",
    });
    const quint16 port = server.start();
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port), "mrose", "tanstaaf", true);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 1);
    QCOMPARE(run.messages[0], QByteArray("Subject: hi\r\n\r\n.dot\r\n")); // unstuffed
    QVERIFY(server.waitForCommands(6, 2000));
    QCOMPARE(server.scriptMismatches(), QList<QByteArray>());
}

// What each hostile server does: its replies, by command.
HostileServer::Reply hostileReply(const QString& kind)
{
    using Send = HostileServer::Send;
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (kind == "trickled body")
        return [pause](const QByteArray& c, const Send& send) {
            if (c != "RETR 1")
                return;
            if (!send("+OK\r\nSubject: slow\r\n\r\n"))
                return;
            while (send("x"))
                pause(250);
        };
    if (kind == "trickled CAPA")
        return [pause](const QByteArray& c, const Send& send) {
            if (c != "CAPA")
                return;
            if (!send("+OK\r\n"))
                return;
            for (int n = 0; send("X-LINE-" + QByteArray::number(n) + "\r\n"); ++n)
                pause(250);
        };
    if (kind == "trickled reply line")
        return [pause](const QByteArray& c, const Send& send) {
            if (c.startsWith("PASS"))
                for (int n = 0; send(n == 0 ? "+OK" : "k"); ++n)
                    pause(50);
        };
    if (kind == "steady body above the minimum rate")
        return [pause](const QByteArray& c, const Send& send) {
            if (c != "RETR 1")
                return;
            if (!send("+OK\r\n"))
                return;
            const QByteArray chunk = QByteArray(2000, 'y') + "\r\n";
            while (send(chunk))
                pause(50);
        };
    if (kind == "LIST of huge lines")
        return [](const QByteArray& c, const Send& send) {
            if (c != "LIST")
                return;
            if (!send("+OK\r\n"))
                return;
            const QByteArray padding(8000, 'x');
            for (int n = 1; n <= 1000000; ++n)
                if (!send(QByteArray::number(n) + " 24 " + padding + "\r\n"))
                    return;
            send(".\r\n");
        };
    if (kind == "LIST of a million messages")
        return [](const QByteArray& c, const Send& send) {
            if (c != "LIST")
                return;
            QByteArray batch = "+OK\r\n";
            for (int n = 1; n <= 1000000; ++n) {
                batch += QByteArray::number(n) + " 24\r\n";
                if (batch.size() > 60000) {
                    if (!send(batch))
                        return;
                    batch.clear();
                }
            }
            send(batch + ".\r\n");
        };
    if (kind == "a 50 MB message")
        return [](const QByteArray& c, const Send& send) {
            if (c == "LIST") {
                send("+OK\r\n1 52428800\r\n2 24\r\n.\r\n");
            } else if (c == "RETR 1") {
                QByteArray lines;
                for (int n = 0; lines.size() < (1 << 20); ++n)
                    lines += (n % 9 == 0 ? ".." : "") + QByteArray(78, 'a' + n % 26) + "\r\n";
                if (!send("+OK\r\n"))
                    return;
                for (qint64 sent = 0; sent < (qint64(50) << 20); sent += lines.size())
                    if (!send(lines))
                        return;
                send(".\r\n");
            }
        };
    if (kind == "huge sizes, small bodies")
        return [](const QByteArray& c, const Send& send) {
            if (c != "LIST")
                return;
            QByteArray out = "+OK\r\n";
            for (int n = 1; n <= 200; ++n)
                out += QByteArray::number(n) + " 268435456\r\n";
            send(out + ".\r\n");
        };
    return {};
}

void TestPop3Client::hostileServersAreBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("messages"); // what LIST announces, -1 when login fails
    QTest::addColumn<int>("fetched"); // how many fetches succeed
    QTest::addColumn<QString>("text"); // in the first failure; empty for none
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("maxMegabytes"); // above what the process held before
    QTest::addColumn<bool>("kept"); // fetched into memory, or dropped as a check does
    // The bounds of the options below: a reply line 700 ms, a multi-line
    // reply 1 KiB in every second, the whole check 4 s.
    QTest::newRow("a byte every 250 ms in a message body")
        << "trickled body" << 2 << 0 << QStringLiteral("遅すぎる") << 1000 + 700 + 2000 << 16 << true;
    QTest::newRow("CAPA at a line every 250 ms")
        << "trickled CAPA" << -1 << 0 << QStringLiteral("遅すぎる") << 1000 + 700 + 2000 << 16 << true;
    QTest::newRow("a reply line that trickles")
        << "trickled reply line" << -1 << 0 << QStringLiteral("応答がありません") << 700 + 2000 << 16 << true;
    QTest::newRow("a body that moves just fast enough, for ever")
        << "steady body above the minimum rate" << 2 << 0 << QStringLiteral("上限の時間") << 4000 + 2000 << 16 << true;
    QTest::newRow("LIST of a million 8000-byte lines")
        << "LIST of huge lines" << -1 << 0 << QStringLiteral("大きすぎる") << 4000 << 48 << true;
    // The count is what matters here; fetching a million messages is not.
    QTest::newRow("LIST of a million messages")
        << "LIST of a million messages" << 1000000 << 3 << QString() << 8000 << 48 << true;
    QTest::newRow("200 messages announced at 256 MiB, 24 bytes each")
        << "huge sizes, small bodies" << 200 << 200 << QString() << 3000 << 16 << true;
    // Kept, a message costs at most a quarter more than its size; dropped, nothing.
    QTest::newRow("a 50 MB message, kept")
        << "a 50 MB message" << 2 << 2 << QString() << 5000 << 50 * 5 / 4 + 16 << true;
    QTest::newRow("a 50 MB message, dropped as a check does")
        << "a 50 MB message" << 2 << 2 << QString() << 5000 << 16 << false;
}

void TestPop3Client::hostileServersAreBounded()
{
    QFETCH(QString, kind);
    QFETCH(int, messages);
    QFETCH(int, fetched);
    QFETCH(QString, text);
    QFETCH(int, maxMs);
    QFETCH(int, maxMegabytes);
    QFETCH(bool, kept);

    HostileServer server(hostileReply(kind), 2);
    QVERIFY(server.port());
    auto o = testOptions();
    o.lowSpeedTime = std::chrono::milliseconds(1000);
    o.lowSpeedBytes = 1024;
    o.checkBase = std::chrono::milliseconds(3000);
    o.perMessage = std::chrono::milliseconds(10);
    o.checkCeiling = std::chrono::milliseconds(4000);
    Pop3Client client(o);

    if (!resetPeakResident())
        QSKIP("the kernel does not let the peak resident memory be reset");
    const qint64 before = peakResident();
    QElapsedTimer t;
    t.start();
    QString firstFailure;
    int count = -1;
    int succeeded = 0;
    const auto session = client.newSession();
    mail::Status s = session->connect(QString::fromLatin1(loopback(server.port())));
    if (s.ok())
        s = session->logIn("user", "pass", false, count);
    if (!s.ok())
        firstFailure = s.text();
    // The message loop as a mail check runs it, but no further than the case needs.
    const int asked = count == 1000000 ? fetched : count;
    for (int n = 1; n <= asked; ++n) {
        QByteArray message;
        qint64 size = 0;
        const mail::Status f = kept ? session->fetch(n, message) : session->retrieve(n, size);
        if (f.ok()) {
            ++succeeded;
            if (kind == "a 50 MB message" && n == 1)
                QVERIFY(kept ? message.size() > (qint64(50) << 20) - 100000 : size > (qint64(50) << 20) - 100000);
            else if (kept)
                QCOMPARE(message, HostileServer::message(n));
            else
                QCOMPARE(size, HostileServer::message(n).size());
        } else if (firstFailure.isEmpty()) {
            firstFailure = f.text();
        }
    }
    session->close();
    const qint64 ms = t.elapsed();
    const qint64 grown = peakResident() - before;
    qInfo("%lld ms, %lld KiB more at the peak", ms, grown >> 10);

    QCOMPARE(count, messages);
    QVERIFY2(succeeded == fetched, qPrintable(QStringLiteral("%1 fetched: %2").arg(succeeded).arg(firstFailure)));
    if (text.isEmpty())
        QVERIFY2(firstFailure.isEmpty(), qPrintable(firstFailure));
    else
        QVERIFY2(firstFailure.contains(text), qPrintable(firstFailure));
    QVERIFY2(ms <= maxMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    if (!underAddressSanitizer)
        QVERIFY2(grown <= qint64(maxMegabytes) << 20, qPrintable(QStringLiteral("%1 bytes more").arg(grown)));
}

void TestPop3Client::firstCauseIsKept()
{
    // Message 2 stalls: that is what every later call reports, not a
    // consequence such as "no such message" or "not logged in".
    HostileServer server(
        [](const QByteArray& c, const HostileServer::Send& send) {
            if (c != "RETR 2" || !send("+OK\r\npartial"))
                return;
            while (send({}))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        },
        3);
    QVERIFY(server.port());
    auto o = testOptions();
    o.lowSpeedTime = std::chrono::milliseconds(500);
    Pop3Client client(o);
    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(server.port()))).ok());
    int count = 0;
    QVERIFY(session->logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 3);
    QByteArray message;
    QVERIFY(session->fetch(1, message).ok());
    const mail::Status second = session->fetch(2, message);
    QVERIFY2(second.text().contains(QStringLiteral("遅すぎる")), qPrintable(second.text()));
    QCOMPARE(session->fetch(3, message).text(), second.text());
    QCOMPARE(session->fetch(4, message).text(), second.text());
    qint64 size = 0;
    QCOMPARE(session->retrieve(3, size).text(), second.text());
    int again = 0;
    QCOMPARE(session->logIn("user", "pass", false, again).text(), second.text());
    session->close();
}

QTEST_GUILESS_MAIN(TestPop3Client)
#include "tst_pop3client.moc"

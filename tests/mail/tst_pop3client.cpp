// The POP3 client over plain TCP against the scriptable fake server and raw
// hostile servers: what it says on the wire, how it counts, how its bounds
// hold, and how end() reaches a session waiting on another thread.
#include "tests/mail/MailTestSupport.h"

#include "tests/mail/HostileServer.h"
#include "tests/support/Sanitizers.h"

#include "mail/Pop3Client.h"
#include "mail/Pop3Session.h"
#include "mail/PortAttempt.h"
#include "mail/ServerName.h"
#include "mail/ShownText.h"
#include "mail/Texts.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <thread>

using fakepop3::Behaviour;
using fakepop3::FakePop3Server;
using fakepop3::Mailbox;
using mail::Pop3Client;
using mail::Pop3Session;
using mail::Target;
using std::chrono::milliseconds;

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

// The program's own bounds, with only the resolver of the tests, which knows
// no real name.
mail::Options shippedOptions()
{
    mail::Options o;
    o.resolve = testOptions().resolve;
    return o;
}

const QList<QByteArray> kNoPipelining { "USER", "UIDL", "TOP" };

} // namespace

class TestPop3Client : public QObject {
    Q_OBJECT

private slots:
    void apopDigestKnownAnswer();
    void apopTimestamp_data();
    void apopTimestamp();
    void serverNames_data();
    void serverNames();

    void countsWithStat_data();
    void countsWithStat();
    void countDoesNotWaitForQuit();
    void consumingProviderKeepsItsMail();
    void apopWithoutTimestampSendsNothing();
    void unsafeCredentialsNeverSent_data();
    void unsafeCredentialsNeverSent();
    void rejectedLogin_data();
    void rejectedLogin();
    void statReplies_data();
    void statReplies();
    void malformedReplies_data();
    void malformedReplies();
    void silentServerTimesOutAndSessionStaysFailed();
    void droppedMidReply();
    void connectFailures_data();
    void connectFailures();
    void failedConnectQueryIsNoConnection_data();
    void failedConnectQueryIsNoConnection();
    void ipv6Literal();
    void noEventLoopRunsDuringCalls();
    void callsOutOfTurnFail();
    void endFromAnotherThread_data();
    void endFromAnotherThread();
    void standaloneServerServesMailbox();
    void slowLookupIsBounded();
    void scriptedConversationWithoutCapa();
    void hostileServersAreBounded_data();
    void hostileServersAreBounded();
    void shippedBoundsAtWork();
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

void TestPop3Client::countsWithStat_data()
{
    QTest::addColumn<bool>("pipelining");
    QTest::addColumn<bool>("apop");
    QTest::addColumn<bool>("handOver");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QList<QByteArray>>("wire");
    QTest::addColumn<QList<QByteArray>>("ahead"); // sent before the reply to the command before them

    const QByteArray apop = "APOP user " + Pop3Session::apopDigest("<1.2@fake>", "pass");
    const QList<QByteArray> userPass { "CAPA", "USER user", "PASS pass", "STAT", "QUIT" };
    const QList<QByteArray> apopLogin { "CAPA", apop, "STAT", "QUIT" };
    // USER and PASS one at a time, also with PIPELINING; STAT and QUIT
    // together only with it (else QUIT goes at close()).
    const QList<QByteArray> quitWithStat { "QUIT" };
    QTest::newRow("USER/PASS, PIPELINING") << true << false << false << 3 << userPass << quitWithStat;
    QTest::newRow("USER/PASS, one command at a time")
        << false << false << false << 3 << userPass << QList<QByteArray>();
    QTest::newRow("APOP, PIPELINING") << true << true << false << 3 << apopLogin << quitWithStat;
    QTest::newRow("APOP, one command at a time") << false << true << false << 3 << apopLogin << QList<QByteArray>();
    QTest::newRow("empty mailbox") << true << false << false << 0 << userPass << quitWithStat;
    // Courier's pop3d: what was sent past the login before its reply is lost.
    QTest::newRow("hand-over after login, USER/PASS") << true << false << true << 3 << userPass << quitWithStat;
    QTest::newRow("hand-over after login, APOP") << true << true << true << 3 << apopLogin << quitWithStat;
}

void TestPop3Client::countsWithStat()
{
    QFETCH(bool, pipelining);
    QFETCH(bool, apop);
    QFETCH(bool, handOver);
    QFETCH(int, messages);
    QFETCH(QList<QByteArray>, wire);
    QFETCH(QList<QByteArray>, ahead);
    FakePop3Server server;
    Behaviour b;
    b.greeting = "+OK ready <1.2@fake>";
    if (!pipelining)
        b.capaBefore = kNoPipelining;
    b.handOverAfterLogin = handOver;
    const quint16 port = serve(server, mailbox(messages), b);
    QVERIFY(port);

    const auto options = testOptions();
    Pop3Client client(options);
    QElapsedTimer t;
    t.start();
    const CheckRun run = runCheck(client, loopback(port), "user", "pass", apop);
    // Right at once: nothing waited for a reply that a hand-over lost.
    QVERIFY2(t.elapsed() < options.replyTimeout.count(), qPrintable(QString::number(t.elapsed())));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, messages);
    QVERIFY(server.waitForCommands(wire.size(), 2000));
    QTest::qWait(30);
    QCOMPARE(server.commands(0), wire);
    QCOMPARE(server.sentAhead(0), ahead);
}

void TestPop3Client::countDoesNotWaitForQuit()
{
    // QUIT's reply never comes: the count does not wait for it, close() does,
    // within the reply bound.
    FakePop3Server server;
    Behaviour b;
    b.silentOn = "QUIT";
    const quint16 port = serve(server, mailbox(2), b);
    QVERIFY(port);
    const auto options = testOptions();
    Pop3Client client(options);
    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    QElapsedTimer t;
    t.start();
    int count = -1;
    QVERIFY(session->logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 2);
    QVERIFY2(t.elapsed() < options.replyTimeout.count() / 2, qPrintable(QString::number(t.elapsed())));
    t.restart();
    session->close();
    QVERIFY2(t.elapsed() >= options.replyTimeout.count() - 100, qPrintable(QString::number(t.elapsed())));
    QVERIFY2(t.elapsed() < options.replyTimeout.count() + 500, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(server.commands().last(), QByteArray("QUIT"));
}

void TestPop3Client::consumingProviderKeepsItsMail()
{
    // A provider that gives each message to POP once: a check that retrieved
    // would leave the next check, and the user's mail program, nothing.
    FakePop3Server server;
    Behaviour b;
    b.consumeRetrieved = true;
    const quint16 port = serve(server, mailbox(3), b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    for (int check = 0; check < 2; ++check) {
        const CheckRun run = runCheck(client, loopback(port));
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.count, 3);
    }
    // A client of this server's that retrieves does take the mail away.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(raw.waitForConnected(2000));
    raw.write("USER user\r\nPASS pass\r\nRETR 1\r\nQUIT\r\n");
    QTRY_VERIFY(server.commands().endsWith("QUIT"));
    QVERIFY(raw.waitForDisconnected(2000));
    QCOMPARE(runCheck(client, loopback(port)).count, 2);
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
    QTest::addColumn<QList<QByteArray>>("wire"); // after a refusal only QUIT

    const QList<QByteArray> quitAfterPass { "CAPA", "USER user", "PASS pass", "QUIT" };
    QTest::newRow("wrong password") << QByteArray("PASS") << QByteArray("-ERR [AUTH] Authentication failed.\r\n")
                                    << QStringLiteral("ユーザーIDとパスワード")
                                    << QStringLiteral("-ERR [AUTH] Authentication failed.") << false << quitAfterPass;
    // The password is never sent after a refused user ID.
    QTest::newRow("unknown user") << QByteArray("USER") << QByteArray("-ERR no such user\r\n")
                                  << QStringLiteral("ログインできませんでした") << QStringLiteral("-ERR no such user")
                                  << false << QList<QByteArray> { "CAPA", "USER user", "QUIT" };
    QTest::newRow("in use") << QByteArray("PASS") << QByteArray("-ERR [IN-USE] Mailbox locked\r\n")
                            << QStringLiteral("ほかの機器") << QStringLiteral("-ERR [IN-USE] Mailbox locked") << false
                            << quitAfterPass;
    QTest::newRow("login delay") << QByteArray("PASS") << QByteArray("-ERR [LOGIN-DELAY] wait 15 minutes\r\n")
                                 << QStringLiteral("時間をおいて")
                                 << QStringLiteral("-ERR [LOGIN-DELAY] wait 15 minutes") << false << quitAfterPass;
    QTest::newRow("control characters removed")
        << QByteArray("PASS") << QByteArray("-ERR bad\x01\x1b[31m pass\x7f word\r\n")
        << QStringLiteral("ログインできませんでした") << QStringLiteral("-ERR bad[31m pass word") << false
        << quitAfterPass;
    QTest::newRow("bidi formatting and C1 controls removed")
        << QByteArray("PASS")
        << QByteArray("-ERR login \xe2\x80\xae\xe2\x81\xa6"
                      "deliaf\xe2\x81\xa9\xc2\x9b ok\r\n")
        << QStringLiteral("ログインできませんでした") << QStringLiteral("-ERR login deliaf ok") << false
        << quitAfterPass;
    QTest::newRow("invalid UTF-8 kept readable")
        << QByteArray("PASS") << QByteArray("-ERR \xff\xfe denied\r\n") << QStringLiteral("ログインできませんでした")
        << QStringLiteral("-ERR \ufffd\ufffd denied") << false << quitAfterPass;
    QTest::newRow("in use, then hang-up")
        << QByteArray("PASS") << QByteArray("-ERR [IN-USE] Maximum number of connections\r\n")
        << QStringLiteral("ほかの機器") << QStringLiteral("[IN-USE] Maximum") << true
        << QList<QByteArray> { "CAPA", "USER user", "PASS pass" };
}

void TestPop3Client::rejectedLogin()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, explains);
    QFETCH(QString, quotes);
    QFETCH(bool, hangUp);
    QFETCH(QList<QByteArray>, wire);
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
    QVERIFY(server.waitForCommands(wire.size(), 2000));
    QTest::qWait(30);
    QCOMPARE(server.commands(), wire);
}

void TestPop3Client::statReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("count"); // -1: the login fails
    QTest::addColumn<QString>("text");
    QTest::newRow("count and size") << QByteArray("+OK 5 1200\r\n") << 5 << QString();
    QTest::newRow("count and size, more words") << QByteArray("+OK 7 3000 messages\r\n") << 7 << QString();
    QTest::newRow("count without size") << QByteArray("+OK 5\r\n") << 5 << QString();
    QTest::newRow("empty mailbox") << QByteArray("+OK 0 0\r\n") << 0 << QString();
    QTest::newRow("largest count") << QByteArray("+OK 2147483647 0\r\n") << 2147483647 << QString();
    QTest::newRow("count above the largest") << QByteArray("+OK 2147483648 0\r\n") << -1 << QStringLiteral("形式");
    QTest::newRow("count of twenty digits")
        << QByteArray("+OK 99999999999999999999 0\r\n") << -1 << QStringLiteral("形式");
    QTest::newRow("negative count") << QByteArray("+OK -1 0\r\n") << -1 << QStringLiteral("形式");
    QTest::newRow("no count") << QByteArray("+OK\r\n") << -1 << QStringLiteral("形式");
    QTest::newRow("words for a count") << QByteArray("+OK maildrop has 3\r\n") << -1 << QStringLiteral("形式");
    QTest::newRow("refused") << QByteArray("-ERR [SYS/TEMP] try later\r\n") << -1
                             << QStringLiteral(
                                    "サーバーが要求を拒否しました。\nサーバーの応答: -ERR [SYS/TEMP] try later");
    QTest::newRow("no status") << QByteArray("OK 5 1200\r\n") << -1 << QStringLiteral("形式");
}

void TestPop3Client::statReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, count);
    QFETCH(QString, text);
    FakePop3Server server;
    Behaviour b;
    b.replies["STAT"] = reply;
    const quint16 port = serve(server, mailbox(2), b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, count);
    if (text.isEmpty())
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    else
        QVERIFY2(run.error.contains(text), qPrintable(run.error));
}

void TestPop3Client::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("reply without status") << QByteArray("PASS") << QByteArray("OK fine\r\n") << QStringLiteral("形式");
    QTest::newRow("status glued to text") << QByteArray("PASS") << QByteArray("+OKAY\r\n") << QStringLiteral("形式");
    QTest::newRow("lower-case status") << QByteArray("USER") << QByteArray("+ok\r\n") << QStringLiteral("形式");
    QTest::newRow("overlong reply line") << QByteArray("PASS") << QByteArray("+OK " + QByteArray(100000, 'a') + "\r\n")
                                         << QStringLiteral("長すぎる");
    QTest::newRow("overlong STAT line") << QByteArray("STAT") << QByteArray("+OK 1 " + QByteArray(200000, '1') + "\r\n")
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

void TestPop3Client::silentServerTimesOutAndSessionStaysFailed()
{
    FakePop3Server server;
    Behaviour b;
    b.silentOn = "STAT";
    const quint16 port = serve(server, mailbox(3), b);
    QVERIFY(port);
    const auto options = testOptions();
    Pop3Client client(options);
    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    int count = 0;
    QElapsedTimer t;
    t.start();
    const mail::Status first = session->logIn("user", "pass", false, count);
    QVERIFY(!first.ok());
    QCOMPARE(count, -1);
    QVERIFY(t.elapsed() >= options.replyTimeout.count() - 50);
    QVERIFY(t.elapsed() < options.replyTimeout.count() + 1000);
    QVERIFY2(first.text().contains(QStringLiteral("時間切れ")), qPrintable(first.text()));
    t.restart();
    // The broken session answers at once, with the reason it broke.
    QCOMPARE(session->logIn("user", "pass", false, count).text(), first.text());
    QCOMPARE(session->connect(QString::fromLatin1(loopback(port))).text(), first.text());
    session->close();
    // None of them waited for the silent server again.
    QVERIFY2(t.elapsed() < options.replyTimeout.count() / 2, qPrintable(QString::number(t.elapsed())));
}

void TestPop3Client::droppedMidReply()
{
    FakePop3Server server;
    Behaviour b;
    b.dropOn = "STAT";
    b.dropAfterBytes = 5;
    const quint16 port = serve(server, mailbox(3), b);
    QVERIFY(port);
    Pop3Client client(testOptions());
    QElapsedTimer t;
    t.start();
    const CheckRun run = runCheck(client, loopback(port));
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(run.count, -1);
    QVERIFY2(run.error.contains(QStringLiteral("切れました")), qPrintable(run.error));
}

void TestPop3Client::connectFailures_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("never"); // a word the text must not hold
    QTest::newRow("unknown host") << QByteArray("nosuch.test:110") << QStringLiteral("見つかりません") << QString();
    QTest::newRow("name of blanks") << QByteArray("   ") << QStringLiteral("見つかりません") << QString();
    QTest::newRow("bad port") << QByteArray("mail.test:99999") << QStringLiteral("読み取れません") << QString();
    QTest::newRow("refused") << QByteArray("refused") << QStringLiteral("拒否") << QString();
    QTest::newRow("silent greeting") << QByteArray("silent") << QStringLiteral("時間切れ") << QString();
    // Turned away before any login: nothing about the ID or the password.
    QTest::newRow("ERR greeting") << QByteArray("errgreeting")
                                  << QStringLiteral("サーバーが接続を断りました。\nサーバーの応答: -ERR go away")
                                  << QStringLiteral("パスワード");
    QTest::newRow("ERR greeting with a code")
        << QByteArray("errgreetingcode")
        << QStringLiteral("サーバーが接続を断りました。\nサーバーの応答: -ERR [IN-USE] too many")
        << QStringLiteral("ユーザーID");
    QTest::newRow("garbage greeting") << QByteArray("garbage") << QStringLiteral("形式") << QString();
    QTest::newRow("overlong greeting") << QByteArray("longgreeting") << QStringLiteral("長すぎる") << QString();
}

void TestPop3Client::connectFailures()
{
    QFETCH(QByteArray, server);
    QFETCH(QString, text);
    QFETCH(QString, never);
    FakePop3Server fake;
    Behaviour b;
    if (server == "silent")
        b.silentGreeting = true;
    if (server == "errgreeting")
        b.greeting = "-ERR go away";
    if (server == "errgreetingcode")
        b.greeting = "-ERR [IN-USE] too many";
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
    if (!never.isEmpty())
        QVERIFY2(!s.text().contains(never), qPrintable(s.text()));
    QTest::qWait(20);
    QVERIFY(fake.commands().isEmpty()); // not even CAPA
}

void TestPop3Client::failedConnectQueryIsNoConnection_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("outcome");
    QTest::newRow("a connected socket") << "connected" << 0;
    QTest::newRow("a refused connect") << "refused" << int(ECONNREFUSED);
    // The query itself fails: that is no connection either.
    QTest::newRow("a pipe, which is no socket") << "pipe" << int(ENOTSOCK);
    QTest::newRow("a closed descriptor") << "closed" << int(EBADF);
}

void TestPop3Client::failedConnectQueryIsNoConnection()
{
    QFETCH(QString, what);
    QFETCH(int, outcome);
    FakePop3Server server;
    const quint16 port = server.start();
    QVERIFY(port);
    if (what == "refused")
        server.stop();
    int fd = INT_MAX; // "closed": no descriptor at all
    int ends[2] = { -1, -1 };
    if (what == "pipe") {
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        fd = ends[0];
    } else if (what != "closed") {
        // As the channel connects: without waiting, then poll says it is done.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        QVERIFY2(rc == 0 || errno == EINPROGRESS, std::strerror(errno));
        pollfd p { fd, POLLOUT, 0 };
        QCOMPARE(::poll(&p, 1, 2000), 1);
    }
    QCOMPARE(mail::PortAttempt::connectOutcome(fd), outcome);
    for (int end : ends)
        if (end >= 0)
            ::close(end);
    if (what == "connected" || what == "refused")
        ::close(fd);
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

void TestPop3Client::noEventLoopRunsDuringCalls()
{
    FakePop3Server server;
    Behaviour b;
    b.replyDelayMs = 20;
    const quint16 port = serve(server, mailbox(5), b);
    QVERIFY(port);
    // Shared with the timer, which may outlive a failed test.
    const auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(0, this, [fired] { *fired = true; });
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, 5);
    QVERIFY(!*fired); // no timer or input is delivered inside the calls
    QTRY_VERIFY(*fired);
}

void TestPop3Client::callsOutOfTurnFail()
{
    FakePop3Server server;
    const quint16 port = serve(server, mailbox(2));
    QVERIFY(port);
    Pop3Client client(testOptions());
    int count = 0;
    {
        // Not connected: nothing reaches a server.
        const auto idle = client.newSession();
        QCOMPARE(idle->logIn("user", "pass", false, count).text(), mail::texts::notConnected());
        QCOMPARE(count, -1);
        idle->close();
    }
    QCOMPARE(server.connectionCount(), 0);

    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    QVERIFY(!session->connect(QString::fromLatin1(loopback(port))).ok());
    QVERIFY(session->logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 2);
    // QUIT went with STAT: a second login would come after it.
    QCOMPARE(session->logIn("user", "pass", false, count).text(), mail::texts::notConnected());
    QCOMPARE(count, -1);
    session->close();
    // Closed: log-in and a new connection fail; closing again says nothing.
    QCOMPARE(session->logIn("user", "pass", false, count).text(), mail::texts::notConnected());
    QVERIFY(!session->connect(QString::fromLatin1(loopback(port))).ok());
    session->close();
    QVERIFY(server.waitForCommands(5, 2000));
    QTest::qWait(50);
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "USER user", "PASS pass", "STAT", "QUIT" }));
    QCOMPARE(server.connectionCount(), 1);
}

void TestPop3Client::endFromAnotherThread_data()
{
    using Last = WorkerCheck::Last;
    QTest::addColumn<QString>("server"); // how the server misbehaves
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("commands"); // received when the session waits
    QTest::addColumn<QList<QByteArray>>("wire"); // all the server ever gets

    const QList<QByteArray> login { "CAPA", "USER user", "PASS pass" };
    const QList<QByteArray> counted { "CAPA", "USER user", "PASS pass", "STAT", "QUIT" };
    QTest::newRow("looking up the name") << "slow lookup" << int(Last::Connect) << 0 << QList<QByteArray>();
    QTest::newRow("waiting for the greeting") << "silent greeting" << int(Last::Connect) << 0 << QList<QByteArray>();
    // A login in flight: nothing may follow it before its reply, QUIT neither.
    QTest::newRow("waiting for the login's reply") << "silent on PASS" << int(Last::LogIn) << 3 << login;
    QTest::newRow("waiting for STAT's reply") << "silent on STAT" << int(Last::LogIn) << 5 << counted;
    QTest::newRow("waiting for QUIT's reply") << "silent on QUIT" << int(Last::Close) << 5 << counted;
    // Nothing in flight: QUIT goes at once, from the thread that ends.
    QTest::newRow("between connect and the login")
        << "ordinary" << int(Last::Between) << 1 << QList<QByteArray> { "CAPA", "QUIT" };
    QTest::newRow("counted, before close, without PIPELINING")
        << "no pipelining" << int(Last::AfterCount) << 4 << counted;
}

void TestPop3Client::endFromAnotherThread()
{
    using Last = WorkerCheck::Last;
    QFETCH(QString, server);
    QFETCH(int, last);
    QFETCH(int, commands);
    QFETCH(QList<QByteArray>, wire);
    FakePop3Server fake;
    Behaviour b;
    if (server == "silent greeting")
        b.silentGreeting = true;
    else if (server.startsWith("silent on "))
        b.silentOn = server.mid(10).toLatin1();
    else if (server == "no pipelining")
        b.capaBefore = kNoPipelining;
    const quint16 port = serve(fake, mailbox(2), b);
    QVERIFY(port);
    // Bounds far beyond what the test waits, as the program has them.
    auto options = shippedOptions();
    if (server == "slow lookup")
        options.resolve = [](const QByteArray&, QList<QHostAddress>& out) {
            QThread::msleep(3000);
            out.append(QHostAddress(QHostAddress::LocalHost));
            return true;
        };
    Pop3Client client(options);
    const QString name = QStringLiteral("mail.test:%1").arg(port);

    WorkerCheck worker(client, name, Last(last));
    if (Last(last) == Last::Between || Last(last) == Last::AfterCount)
        QVERIFY(worker.waitBetween(3000));
    else if (commands > 0)
        QVERIFY(fake.waitForCommands(commands, 3000));
    QTest::qWait(150); // inside its wait by now
    QVERIFY(!worker.waitDone(0));

    const auto before = std::chrono::steady_clock::now();
    client.end();
    const auto ended = std::chrono::steady_clock::now();
    worker.release();
    QVERIFY(worker.waitDone(3000));
    const auto endMs = std::chrono::duration_cast<milliseconds>(ended - before).count();
    const auto callMs = std::chrono::duration_cast<milliseconds>(worker.doneAt() - before).count();
    qInfo("end() took %lld ms; the waiting call returned after %lld ms", qint64(endMs), qint64(callMs));
    QVERIFY2(endMs < 300, qPrintable(QString::number(endMs)));
    QVERIFY2(callMs < 300, qPrintable(QString::number(callMs)));
    if (Last(last) != Last::Close && Last(last) != Last::AfterCount)
        QCOMPARE(worker.result(), mail::texts::checkEnded());

    // Nothing more reaches the server, not even from a session made later.
    QTest::qWait(100);
    QCOMPARE(fake.commands(), wire);
    const int connections = fake.connectionCount();
    QCOMPARE(client.newSession()->connect(name).text(), mail::texts::checkEnded());
    QTest::qWait(50);
    QCOMPARE(fake.connectionCount(), connections);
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
    // The log is written as commands arrive.
    auto logged = [&] {
        QFile log(dir.filePath("log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    QTRY_VERIFY(logged().contains("QUIT"));
    QVERIFY(logged().contains("APOP taro "));
    QVERIFY(logged().contains("STAT"));
    server.kill();
    server.waitForFinished(5000);
}

void TestPop3Client::slowLookupIsBounded()
{
    auto options = testOptions();
    options.connectTimeout = milliseconds(300);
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

void TestPop3Client::scriptedConversationWithoutCapa()
{
    // An RFC 1939 server of old: no CAPA, so nothing is pipelined, QUIT
    // neither; the lines the client sends are checked one by one against the
    // script.
    FakePop3Server server;
    server.setScript({
        "S: +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>",
        "C: CAPA",
        "S: -ERR unknown command",
        "C: APOP mrose c4c9334bac560ecc979e58001b3e22fb",
        "S: +OK mrose's maildrop has 2 messages (320 octets)",
        "C: STAT",
        "S: +OK 2 320",
        "C: QUIT",
        "S: +OK dewey POP3 server signing off",
        "CLOSE",
    });
    const quint16 port = server.start();
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port), "mrose", "tanstaaf", true);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 2);
    QVERIFY(server.waitForCommands(4, 2000));
    QCOMPARE(server.scriptMismatches(), QList<QByteArray>());
}

namespace {
// What each hostile server does: its replies, by command ("" is the greeting).
HostileServer::Reply hostileReply(const QString& kind)
{
    using Send = HostileServer::Send;
    auto pause = [](int ms) { std::this_thread::sleep_for(milliseconds(ms)); };
    if (kind == "trickled CAPA")
        return [pause](const QByteArray& c, const Send& send) {
            if (c != "CAPA" || !send("+OK\r\n"))
                return;
            for (int n = 0; send("X-LINE-" + QByteArray::number(n) + "\r\n"); ++n)
                pause(250);
        };
    if (kind == "fast CAPA")
        return [](const QByteArray& c, const Send& send) {
            if (c != "CAPA" || !send("+OK\r\n"))
                return;
            QByteArray lines;
            for (int n = 0; lines.size() < 60000; ++n)
                lines += "X-CAPABILITY-" + QByteArray::number(n) + ' ' + QByteArray(100, 'x') + "\r\n";
            for (qint64 sent = 0; sent < (qint64(1) << 30) && send(lines); sent += lines.size()) { }
        };
    if (kind == "endless CAPA line")
        return [](const QByteArray& c, const Send& send) {
            if (c != "CAPA" || !send("+OK\r\nX-"))
                return;
            const QByteArray chunk(60000, 'x');
            for (qint64 sent = 0; sent < (qint64(1) << 30) && send(chunk); sent += chunk.size()) { }
        };
    if (kind == "trickled login reply")
        return [pause](const QByteArray& c, const Send& send) {
            if (c.startsWith("PASS"))
                for (int n = 0; send(n == 0 ? "+OK" : "k"); ++n)
                    pause(50);
        };
    if (kind == "trickled STAT reply")
        return [pause](const QByteArray& c, const Send& send) {
            if (c == "STAT")
                for (int n = 0; send(n == 0 ? "+OK 2 " : "1"); ++n)
                    pause(50);
        };
    if (kind == "every reply just inside the reply bound")
        return [pause](const QByteArray&, const Send&) { pause(550); };
    return {};
}
} // namespace

void TestPop3Client::hostileServersAreBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("shipped"); // the program's own bounds, else the short ones below
    QTest::addColumn<QString>("text"); // in the failure
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("maxMegabytes"); // above what the process held before
    // The short bounds: a reply line 1 s, a multi-line reply 1 KiB in every
    // second, the whole check 2 s.
    QTest::newRow("CAPA at a line every 250 ms")
        << "trickled CAPA" << false << QStringLiteral("遅すぎる") << 950 << 1000 + 1000 + 1500 << 16;
    // Ended by size, not time: the shipped bounds, at full speed.
    QTest::newRow("a fast CAPA of a gigabyte, far above its cap")
        << "fast CAPA" << true << QStringLiteral("大きすぎる") << 0 << 2000 << 16;
    QTest::newRow("a CAPA line without end")
        << "endless CAPA line" << true << QStringLiteral("長すぎる") << 0 << 2000 << 16;
    QTest::newRow("a login reply that trickles")
        << "trickled login reply" << false << QStringLiteral("応答がありません") << 950 << 1000 + 1500 << 16;
    QTest::newRow("a STAT reply that trickles")
        << "trickled STAT reply" << false << QStringLiteral("応答がありません") << 950 << 1000 + 1500 << 16;
    // Greeting and CAPA take 1.1 s of connect, so the login's second reply
    // comes after the whole check's 2 s; a bound that began anew at logIn
    // would let it count.
    QTest::newRow("every reply just inside the reply bound, over two calls")
        << "every reply just inside the reply bound" << false << QStringLiteral("上限の時間") << 1900 << 2000 + 1000
        << 16;
}

void TestPop3Client::hostileServersAreBounded()
{
    QFETCH(QString, kind);
    QFETCH(bool, shipped);
    QFETCH(QString, text);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(int, maxMegabytes);

    HostileServer server(hostileReply(kind), 2);
    QVERIFY(server.port());
    auto o = shipped ? shippedOptions() : testOptions();
    if (!shipped) {
        o.replyTimeout = milliseconds(1000);
        o.lowSpeedTime = milliseconds(1000);
        o.lowSpeedBytes = 1024;
        o.checkTimeout = milliseconds(2000);
    }
    Pop3Client client(o);

    if (!resetPeakResident())
        QSKIP("the kernel does not let the peak resident memory be reset");
    const qint64 before = peakResident();
    QElapsedTimer t;
    t.start();
    const CheckRun run = runCheck(client, loopback(server.port()));
    const qint64 ms = t.elapsed();
    const qint64 grown = peakResident() - before;
    qInfo("%lld ms, %lld KiB more at the peak", ms, grown >> 10);

    QCOMPARE(run.count, -1);
    QVERIFY2(run.error.contains(text), qPrintable(run.error));
    QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    if (!underAddressSanitizer)
        QVERIFY2(grown <= qint64(maxMegabytes) << 20, qPrintable(QStringLiteral("%1 bytes more").arg(grown)));
}

void TestPop3Client::shippedBoundsAtWork()
{
    // The program's own bounds, shown without waiting them out: the whole
    // check's 60 s is spent by the time inside calls, across calls, and not
    // by the pause between them.
    QCOMPARE(mail::Options().connectTimeout, milliseconds(15000));
    QCOMPARE(mail::Options().replyTimeout, milliseconds(30000));
    HostileServer server([](const QByteArray&, const HostileServer::Send&) { QThread::msleep(300); }, 2);
    QVERIFY(server.port());
    Pop3Session session(shippedOptions());
    const auto whole = std::chrono::duration_cast<mail::Clock::duration>(milliseconds(60000));
    QCOMPARE(session.checkTimeLeft(), whole);

    QElapsedTimer t;
    t.start();
    QVERIFY(session.connect(QString::fromLatin1(loopback(server.port()))).ok());
    const auto connectTook = milliseconds(t.elapsed() + 1);
    const auto afterConnect = session.checkTimeLeft();
    // Greeting and CAPA, 300 ms each.
    QVERIFY(afterConnect <= whole - milliseconds(600));
    QVERIFY(afterConnect >= whole - connectTook);

    QThread::msleep(500); // a question to the user
    t.restart();
    int count = -1;
    const mail::Status s = session.logIn("user", "pass", false, count);
    const auto logInTook = milliseconds(t.elapsed() + 1);
    QVERIFY2(s.ok(), qPrintable(s.text()));
    QCOMPARE(count, 2);
    const auto afterLogIn = session.checkTimeLeft();
    // USER, PASS and STAT, 300 ms each; the pause did not count.
    QVERIFY(afterLogIn <= afterConnect - milliseconds(900));
    QVERIFY(afterLogIn >= afterConnect - logInTook);
    session.close();
    QVERIFY(session.checkTimeLeft() < afterLogIn);
}

QTEST_GUILESS_MAIN(TestPop3Client)
#include "tst_pop3client.moc"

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

// Sets a fake server up and gives the name a check connects to.
using Reach = std::function<QByteArray(FakePop3Server&)>;
// Makes a descriptor to ask about; what it opens goes into opened, to be closed.
using MakeDescriptor = std::function<int(FakePop3Server&, QList<int>& opened)>;

// Qt Test puts a type in a data column only when the meta-type system knows it. The macro
// specialises a Qt template, so it has to stand here at global scope, before the anonymous
// namespace and before the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(Target::Mode)
Q_DECLARE_METATYPE(WorkerCheck::Last)
Q_DECLARE_METATYPE(mail::Options)
Q_DECLARE_METATYPE(mail::Options::Resolver)
Q_DECLARE_METATYPE(HostileServer::Reply)
Q_DECLARE_METATYPE(Reach)
Q_DECLARE_METATYPE(MakeDescriptor)

namespace {
// The highest resident memory of this process since the last reset, in bytes.
qint64 peakResident()
{
    // The kernel gives the peak as a line such as "VmHWM:   12345 kB". mid(6) drops the label,
    // trimming and splitting leave "12345", and times 1024 that is 12641280 bytes. A file that
    // cannot be opened, or one without the line, gives -1.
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
    // Writing 5 here sets the kernel's peak back to the present resident size. A test has to do
    // this before it reads its starting value, or an earlier test's higher peak would hide what
    // the new one uses.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Only the messages are set; the rest of the Mailbox keeps its defaults, which accept the login
// "user" with "pass" that most tests below send.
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
    // Everything but the resolver stays as a default-constructed Options has it, so the reply
    // bound is 30 s here. A test that uses these options must end for another reason than that
    // bound, or it would take as long.
    mail::Options o;
    o.resolve = testOptions().resolve;
    return o;
}

// What the fake server lists in reply to CAPA when PIPELINING is to be absent. The client then has
// to wait for STAT's reply before it sends QUIT.
const QList<QByteArray> noPipelining { "USER", "UIDL", "TOP" };
// The stamp in this greeting is also written out in countsWithStat_data(), where the expected APOP
// digest is computed from it. Change both together, or the APOP rows compare against the digest of
// another stamp.
const QByteArray apopGreeting = "+OK ready <1.2@fake>";

// The user's texts, as the user reads them.
const QString notPop3Text = QStringLiteral("サーバーの応答が POP3 の形式ではありません。");
// This is for a single line beyond its cap. A multi-line reply whose lines are each short enough
// but too many ends with another text, which hostileServersAreBounded_data() spells out.
const QString tooLongText = QStringLiteral("サーバーの応答が長すぎるため、受信を中止しました。");
// The text for a reply line that was not complete within replyTimeout, whether nothing came or
// only a part of it. Data that is too slow and a whole check that takes too long have texts of
// their own.
const QString noReplyText
    = QStringLiteral("サーバーから応答がありません(時間切れ)。しばらくしてからもう一度お試しください。");
const QString loginFailedText = QStringLiteral("ログインできませんでした。ユーザーIDとパスワードを確かめてください。");

// The name goes into the text exactly as the user typed it, port and scheme included: "h:65536" is
// shown whole, not as "h".
QString unreadableName(const QString& name)
{
    return QStringLiteral("サーバー名「%1」を読み取れません。「ホスト名」「ホスト名:ポート番号」"
                          "「pop3s://ホスト名」のいずれかで入力してください。")
        .arg(name);
}

// Takes the host alone, without the port: "nosuch.test:110" is reported as "nosuch.test". An empty
// host is allowed and leaves the quotes in the text empty.
QString notFound(const QString& host)
{
    return QStringLiteral("サーバー「%1」が見つかりません。サーバー名を確かめてください。").arg(host);
}

// Connects as the channel does, without waiting, and waits until poll says the connect is done.
int connectWithoutWaiting(quint16 port)
{
    // The socket does not block, so connect() normally returns -1 with EINPROGRESS, which counts
    // as started. Any other error skips the poll and ends in the close below.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    pollfd p { fd, POLLOUT, 0 };
    // poll() also returns 1 for a connect that was refused, so a descriptor returned from here may
    // have failed; that is what the refused row needs, with the error still waiting to be asked
    // for. The caller owns the descriptor. On -1, after an error or 2 s without an outcome,
    // nothing is left open.
    if (fd >= 0 && (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS)
        && ::poll(&p, 1, 2000) == 1)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

// The object has no fields: each test builds its own server and client, so no test depends on what
// another left behind. Qt Test calls a function once for each row of the _data function of the
// same name, and a failed check returns from that call only, which is why cleanup has to hang on
// destructors and scope guards.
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
    // The digest is the MD5 of the timestamp, angle brackets included, followed directly by the
    // password, written as lower-case hex. The same pair appears again in
    // scriptedConversationWithoutCapa(), there as it goes over the wire.
    QCOMPARE(Pop3Session::apopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
        QByteArray("c4c9334bac560ecc979e58001b3e22fb"));
}

void TestPop3Client::apopTimestamp_data()
{
    // An empty stamp means that the greeting offers no APOP. The rows after the first each break
    // one condition: the stamp must be closed, have an @ with something on both sides, and hold
    // neither blanks nor bytes outside ASCII.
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
    // A null and an empty QByteArray compare equal, so the test does not tell which of the two a
    // greeting without a stamp yields.
    QCOMPARE(Pop3Session::apopTimestamp(greeting), stamp);
}

void TestPop3Client::serverNames_data()
{
    // Rows that fail carry fillers for host, port and mode, which serverNames() does not look at
    // once the failure text has matched.
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // not looked at for a race
    QTest::addColumn<Target::Mode>("mode");
    QTest::addColumn<QString>("failure"); // empty: the name is read
    // ImplicitTls starts TLS at once and Plain starts with POP3 on the given port. Race is for a
    // name that gives neither scheme nor port, so that both default ports come into question.
    const auto tls = Target::Mode::ImplicitTls, plain = Target::Mode::Plain, race = Target::Mode::Race;
    QTest::newRow("bare host") << QByteArray("mail.example.jp") << "mail.example.jp" << 0 << race << QString();
    QTest::newRow("host:port") << QByteArray("mail.example.jp:1110") << "mail.example.jp" << 1110 << plain << QString();
    QTest::newRow("host:110") << QByteArray("mail.example.jp:110") << "mail.example.jp" << 110 << plain << QString();
    QTest::newRow("host:995") << QByteArray("mail.example.jp:995") << "mail.example.jp" << 995 << tls << QString();
    QTest::newRow("pop3s") << QByteArray("pop3s://mail.example.jp") << "mail.example.jp" << 995 << tls << QString();
    QTest::newRow("pop3s port") << QByteArray("POP3S://h:2995") << "h" << 2995 << tls << QString();
    QTest::newRow("pop3") << QByteArray("pop3://h") << "h" << 110 << plain << QString();
    QTest::newRow("pop3 on 995 stays pop3") << QByteArray("Pop3://h:995") << "h" << 995 << plain << QString();
    QTest::newRow("v6 with port") << QByteArray("[::1]:1100") << "::1" << 1100 << plain << QString();
    // The brackets are syntax and do not become part of the host: "[::1]" gives "::1". Without a
    // port after them the name is still a bare host, and so a race.
    QTest::newRow("v6 bracketed") << QByteArray("[::1]") << "::1" << 0 << race << QString();
    // More than one colon without brackets is read as an address, all of it. The ending ":110" is
    // therefore part of the host and not a port; an IPv6 address with a port needs the brackets.
    QTest::newRow("bare v6 is a host") << QByteArray("fe80::1:110") << "fe80::1:110" << 0 << race << QString();
    QTest::newRow("pop3s v6") << QByteArray("pop3s://[::1]:2000") << "::1" << 2000 << tls << QString();
    // Blanks are not trimmed away. The name is read successfully here and fails only later, at the
    // lookup, which connectFailures_data() covers with the same three blanks.
    QTest::newRow("blanks are a name") << QByteArray("   ") << "   " << 0 << race << QString();
    // A port is digits only, from 1 to 65535. The next three rows sit at the edges: 0 is one
    // below, 65536 one above, and "+110" is a sign that common number conversions would accept.
    QTest::newRow("port not a number") << QByteArray("h:abc") << "" << 0 << race << unreadableName("h:abc");
    QTest::newRow("port zero") << QByteArray("h:0") << "" << 0 << race << unreadableName("h:0");
    QTest::newRow("port too big") << QByteArray("h:65536") << "" << 0 << race << unreadableName("h:65536");
    QTest::newRow("port signed") << QByteArray("h:+110") << "" << 0 << race << unreadableName("h:+110");
    // With no host left there is nothing to look up, so an empty name and a lone scheme are
    // reported as a server not found, not as a name that cannot be read.
    QTest::newRow("empty") << QByteArray("") << "" << 0 << race << notFound("");
    QTest::newRow("scheme only") << QByteArray("pop3://") << "" << 0 << race << notFound("");
    QTest::newRow("other scheme") << QByteArray("imap://h") << "" << 0 << race << unreadableName("imap://h");
}

void TestPop3Client::serverNames()
{
    QFETCH(QByteArray, server);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(Target::Mode, mode);
    QFETCH(QString, failure);
    Target target;
    const mail::Options options;
    const mail::Status s = mail::parseServerName(server, options, target);
    // The text is compared before ok(), so that a row which fails unexpectedly prints the reason
    // and not just true against false.
    QCOMPARE(s.text(), failure);
    QCOMPARE(s.ok(), failure.isEmpty());
    if (!s.ok())
        return;
    QCOMPARE(target.host, host);
    QCOMPARE(target.mode, mode);
    // A race has no single port, so the column is a filler there and comparing it would say
    // nothing.
    if (target.mode != Target::Mode::Race)
        QCOMPARE(int(target.port), port);
}

void TestPop3Client::countsWithStat_data()
{
    // wire is the full list of commands in order, ahead the ones among them that arrived too early
    // to have waited for a reply. The two together pin down pipelining: wire alone looks the same
    // with and without it.
    QTest::addColumn<Behaviour>("server");
    QTest::addColumn<bool>("apop");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QList<QByteArray>>("wire");
    QTest::addColumn<QList<QByteArray>>("ahead"); // sent before the reply to the command before them

    // The digest has to be computed from the stamp that apopGreeting announces; the server then
    // receives the name and the digest, and no password.
    const QByteArray apop = "APOP user " + Pop3Session::apopDigest("<1.2@fake>", "pass");
    const QList<QByteArray> userPass { "CAPA", "USER user", "PASS pass", "STAT", "QUIT" };
    const QList<QByteArray> apopLogin { "CAPA", apop, "STAT", "QUIT" };
    const Behaviour pipelining { .greeting = apopGreeting };
    const Behaviour oneAtATime { .greeting = apopGreeting, .capaBefore = noPipelining };
    // Courier's pop3d: what was sent past the login before its reply is lost.
    const Behaviour handOver { .greeting = apopGreeting, .handOverAfterLogin = true };
    // USER and PASS one at a time, also with PIPELINING; STAT and QUIT
    // together only with it (else QUIT goes at close()).
    const QList<QByteArray> quitWithStat { "QUIT" };
    QTest::newRow("USER/PASS, PIPELINING") << pipelining << false << 3 << userPass << quitWithStat;
    QTest::newRow("USER/PASS, one command at a time") << oneAtATime << false << 3 << userPass << QList<QByteArray>();
    QTest::newRow("APOP, PIPELINING") << pipelining << true << 3 << apopLogin << quitWithStat;
    QTest::newRow("APOP, one command at a time") << oneAtATime << true << 3 << apopLogin << QList<QByteArray>();
    QTest::newRow("empty mailbox") << pipelining << false << 0 << userPass << quitWithStat;
    // The hand-over loses only what is sent between the login command and its reply. The client
    // sends nothing there, so these rows expect the same commands as plain pipelining; a client
    // that sent STAT along with PASS would lose it and run into the time limit.
    QTest::newRow("hand-over after login, USER/PASS") << handOver << false << 3 << userPass << quitWithStat;
    QTest::newRow("hand-over after login, APOP") << handOver << true << 3 << apopLogin << quitWithStat;
}

void TestPop3Client::countsWithStat()
{
    QFETCH(Behaviour, server);
    QFETCH(bool, apop);
    QFETCH(int, messages);
    QFETCH(QList<QByteArray>, wire);
    QFETCH(QList<QByteArray>, ahead);
    FakePop3Server fake;
    const quint16 port = serve(fake, mailbox(messages), server);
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
    // Waiting for the expected number and then 30 ms more gives a surplus command time to arrive.
    // Without the pause the exact comparison could pass before an extra command was seen.
    QVERIFY(fake.waitForCommands(wire.size(), 2000));
    QTest::qWait(30);
    QCOMPARE(fake.commands(0), wire);
    QCOMPARE(fake.sentAhead(0), ahead);
}

void TestPop3Client::countDoesNotWaitForQuit()
{
    // QUIT's reply never comes: the count does not wait for it, close() does,
    // within the reply bound.
    FakePop3Server server;
    Behaviour b;
    // The default server offers PIPELINING, so QUIT leaves together with STAT. Its missing reply
    // is then outstanding at the moment logIn() has its count.
    b.silentOn = "QUIT";
    const quint16 port = serve(server, mailbox(2), b);
    QVERIFY(port);
    const auto options = testOptions();
    Pop3Client client(options);
    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    QElapsedTimer t;
    t.start();
    // Starts at a value no mailbox can have, so the 2 below can only have been written by logIn().
    int count = -1;
    QVERIFY(session->logIn("user", "pass", false, count).ok());
    QCOMPARE(count, 2);
    QVERIFY2(t.elapsed() < options.replyTimeout.count() / 2, qPrintable(QString::number(t.elapsed())));
    // The clock starts anew because close() is the call that waits now. The lower limit, with 100
    // ms of slack, proves that it really waits for QUIT's reply; the upper one proves that it
    // gives up after a single reply bound.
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
    // The second round is the real test: had the first check retrieved anything, the server would
    // have dropped it and the count would be below 3.
    for (int check = 0; check < 2; ++check) {
        const CheckRun run = runCheck(client, loopback(port));
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.count, 3);
    }
    // A client of this server's that retrieves does take the mail away.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(raw.waitForConnected(2000));
    // Shows that the server does consume mail, without which the two equal counts above would
    // prove nothing. All four commands go in one write, as this socket does not look at the
    // replies.
    raw.write("USER user\r\nPASS pass\r\nRETR 1\r\nQUIT\r\n");
    QTRY_VERIFY(server.commands().endsWith("QUIT"));
    // The server's hang-up marks the end of the raw session, so the next check starts after it: 3
    // messages less the one retrieved leaves 2.
    QVERIFY(raw.waitForDisconnected(2000));
    QCOMPARE(runCheck(client, loopback(port)).count, 2);
}

void TestPop3Client::apopWithoutTimestampSendsNothing()
{
    FakePop3Server server;
    const quint16 port = serve(server, mailbox(1));
    QVERIFY(port);
    Pop3Client client(testOptions());
    // APOP is asked for, but the default greeting carries no stamp. The client must not fall back
    // to USER and PASS, since that would send the very password the user wanted kept off the wire.
    const CheckRun run = runCheck(client, loopback(port), "user", "pass", true);
    QCOMPARE(run.count, -1);
    QCOMPARE(run.error,
        QStringLiteral("サーバーが APOP に対応していないため、ログインしませんでした(パスワードは送っていません)。"
                       "APOP の設定を外すか、サーバーを確かめてください。"));
    QVERIFY(server.waitForCommands(2, 2000));
    // The refusal comes after a successful connect, so CAPA was already sent and QUIT still ends
    // the session in good order. No command of a login lies between them.
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "QUIT" }));
}

void TestPop3Client::unsafeCredentialsNeverSent_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("apop");
    // Sent as it is, this password would become two lines, "PASS pass" and "DELE 1", and the
    // second would be a command of its own that deletes a message. A lone CR or LF in the user ID
    // is refused in the same way.
    QTest::newRow("CRLF DELE in password") << QByteArray("user") << QByteArray("pass\r\nDELE 1") << false;
    QTest::newRow("LF in user") << QByteArray("us\ner") << QByteArray("pass") << false;
    QTest::newRow("CR in user") << QByteArray("us\rer") << QByteArray("pass") << false;
    // The length is needed: built from the literal alone the array would end at the NUL and hold
    // only "pa", a harmless password. With 5 it holds p, a, NUL, s, s.
    QTest::newRow("NUL in password") << QByteArray("user") << QByteArray("pa\0ss", 5) << false;
    QTest::newRow("CRLF in APOP user") << QByteArray("user\r\nDELE 1") << QByteArray("pass") << true;
}

void TestPop3Client::unsafeCredentialsNeverSent()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, apop);
    FakePop3Server server;
    // The greeting has a stamp so that the APOP row reaches the check of the credentials. Without
    // it the login would fail for the missing stamp, with another text.
    const quint16 port = serve(server, mailbox(1), { .greeting = apopGreeting });
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port), user, password, apop);
    QCOMPARE(run.count, -1);
    QCOMPARE(run.error,
        QStringLiteral("ユーザーIDまたはパスワードに改行などの制御文字が含まれているため、ログインしませんでした。"));
    QVERIFY(server.waitForCommands(2, 2000));
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "QUIT" }));
}

void TestPop3Client::rejectedLogin_data()
{
    // The expected error has two parts, the program's sentence and the server's own line. They are
    // separate columns because many rows share a sentence while each row has its own line from the
    // server.
    QTest::addColumn<Behaviour>("server");
    QTest::addColumn<QString>("lead"); // the program's own words
    QTest::addColumn<QString>("words"); // the server's, as shown after them
    QTest::addColumn<QList<QByteArray>>("wire"); // after a refusal only QUIT

    const auto refusing = [](const QByteArray& command, const QByteArray& reply) {
        return Behaviour { .replies = { { command, reply } } };
    };
    const QList<QByteArray> quitAfterPass { "CAPA", "USER user", "PASS pass", "QUIT" };
    const QString inUse = QStringLiteral("ほかの機器がこのメールボックスを使用中のため、ログインできませんでした。"
                                         "しばらくしてからもう一度チェックしてください。");
    // The code in brackets picks the sentence. [IN-USE] and [LOGIN-DELAY] have their own, since
    // the password is not at fault there; [AUTH], or no code at all, gives the general advice to
    // check the ID and the password.
    QTest::newRow("wrong password") << refusing("PASS", "-ERR [AUTH] Authentication failed.\r\n") << loginFailedText
                                    << QStringLiteral("-ERR [AUTH] Authentication failed.") << quitAfterPass;
    // The password is never sent after a refused user ID.
    QTest::newRow("unknown user") << refusing("USER", "-ERR no such user\r\n") << loginFailedText
                                  << QStringLiteral("-ERR no such user")
                                  << QList<QByteArray> { "CAPA", "USER user", "QUIT" };
    QTest::newRow("in use") << refusing("PASS", "-ERR [IN-USE] Mailbox locked\r\n") << inUse
                            << QStringLiteral("-ERR [IN-USE] Mailbox locked") << quitAfterPass;
    QTest::newRow("login delay") << refusing("PASS", "-ERR [LOGIN-DELAY] wait 15 minutes\r\n")
                                 << QStringLiteral("前回のログインから時間がたっていないため、サーバーがログインを断り"
                                                   "ました。しばらく時間をおいてからもう一度チェックしてください。")
                                 << QStringLiteral("-ERR [LOGIN-DELAY] wait 15 minutes") << quitAfterPass;
    // Only the control bytes go, not the sequence they introduce: the escape byte disappears and
    // the printable "[31m" after it stays. That is why the expected text looks odd but is right.
    QTest::newRow("control characters removed")
        << refusing("PASS", "-ERR bad\x01\x1b[31m pass\x7f word\r\n") << loginFailedText
        << QStringLiteral("-ERR bad[31m pass word") << quitAfterPass;
    // The literal is split before "deliaf" because a hex escape takes in every hex digit that
    // follows, and d and e are hex digits. Joined into one literal, the escape would swallow them.
    QTest::newRow("bidi formatting and C1 controls removed") << refusing("PASS",
        "-ERR login \xe2\x80\xae\xe2\x81\xa6"
        "deliaf\xe2\x81\xa9\xc2\x9b ok\r\n") << loginFailedText
                                                             << QStringLiteral("-ERR login deliaf ok") << quitAfterPass;
    // Each of the two bytes that are not UTF-8 becomes one replacement character, so the rest of
    // the line stays legible and the user can see that something was there.
    QTest::newRow("invalid UTF-8 kept readable") << refusing("PASS", "-ERR \xff\xfe denied\r\n") << loginFailedText
                                                 << QStringLiteral("-ERR \ufffd\ufffd denied") << quitAfterPass;
    const QByteArray maximum = "-ERR [IN-USE] Maximum number of connections\r\n";
    // dropAfterBytes is the full length of the reply, so the line arrives whole and the connection
    // ends right behind it. The server's reason must win over the broken connection, and the list
    // ends with PASS because there is no peer left to send QUIT to.
    QTest::newRow("in use, then hang-up")
        << Behaviour { .replies = { { "PASS", maximum } }, .dropOn = "PASS", .dropAfterBytes = int(maximum.size()) }
        << inUse << QStringLiteral("-ERR [IN-USE] Maximum number of connections")
        << QList<QByteArray> { "CAPA", "USER user", "PASS pass" };
}

void TestPop3Client::rejectedLogin()
{
    QFETCH(Behaviour, server);
    QFETCH(QString, lead);
    QFETCH(QString, words);
    QFETCH(QList<QByteArray>, wire);
    FakePop3Server fake;
    const quint16 port = serve(fake, mailbox(2), server);
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, -1);
    QCOMPARE(run.error, withServerWords(lead, words));
    // The finished message passes through shownText() unchanged, which proves that nothing it
    // would remove is left, neither in the program's sentence nor in the server's words.
    QCOMPARE(mail::shownText(run.error), run.error);
    QVERIFY(fake.waitForCommands(wire.size(), 2000));
    QTest::qWait(30);
    QCOMPARE(fake.commands(), wire);
}

void TestPop3Client::statReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("count"); // -1: the login fails
    QTest::addColumn<QString>("text"); // of the failure
    auto notPop3 = [](const char* words) { return withServerWords(notPop3Text, QString::fromLatin1(words)); };
    QTest::newRow("count and size") << QByteArray("+OK 5 1200\r\n") << 5 << QString();
    QTest::newRow("count and size, more words") << QByteArray("+OK 7 3000 messages\r\n") << 7 << QString();
    // The size is not needed for counting, so its absence is accepted, as are further words after
    // it.
    QTest::newRow("count without size") << QByteArray("+OK 5\r\n") << 5 << QString();
    QTest::newRow("empty mailbox") << QByteArray("+OK 0 0\r\n") << 0 << QString();
    // 2147483647 is the largest value an int holds and still counts. One more must fail, not wrap
    // round to a negative number, and the row with twenty digits does the same for a value beyond
    // even 64 bits.
    QTest::newRow("largest count") << QByteArray("+OK 2147483647 0\r\n") << 2147483647 << QString();
    QTest::newRow("count above the largest") << QByteArray("+OK 2147483648 0\r\n") << -1 << notPop3("+OK 2147483648 0");
    QTest::newRow("count of twenty digits")
        << QByteArray("+OK 99999999999999999999 0\r\n") << -1 << notPop3("+OK 99999999999999999999 0");
    QTest::newRow("negative count") << QByteArray("+OK -1 0\r\n") << -1 << notPop3("+OK -1 0");
    QTest::newRow("no count") << QByteArray("+OK\r\n") << -1 << notPop3("+OK");
    QTest::newRow("words for a count") << QByteArray("+OK maildrop has 3\r\n") << -1 << notPop3("+OK maildrop has 3");
    // A well-formed refusal is told apart from a reply that cannot be understood: -ERR gives the
    // sentence for a refused request, while everything malformed here gives the one for replies
    // that are not POP3.
    QTest::newRow("refused") << QByteArray("-ERR [SYS/TEMP] try later\r\n") << -1
                             << withServerWords(
                                    QStringLiteral("サーバーが要求を拒否しました。"), "-ERR [SYS/TEMP] try later");
    QTest::newRow("no status") << QByteArray("OK 5 1200\r\n") << -1 << notPop3("OK 5 1200");
}

void TestPop3Client::statReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, count);
    QFETCH(QString, text);
    FakePop3Server server;
    // The mailbox holds 2 messages while the scripted replies say 5, 7 or 0, so a matching count
    // can only come from the reply itself.
    const quint16 port = serve(server, mailbox(2), { .replies = { { "STAT", reply } } });
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, count);
    QCOMPARE(run.error, text);
}

void TestPop3Client::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("reply without status")
        << QByteArray("PASS") << QByteArray("OK fine\r\n") << withServerWords(notPop3Text, "OK fine");
    // The status has to end at a blank or at the end of the line. A check for the prefix "+OK"
    // alone would take "+OKAY" for success and go on with the login.
    QTest::newRow("status glued to text")
        << QByteArray("PASS") << QByteArray("+OKAY\r\n") << withServerWords(notPop3Text, "+OKAY");
    QTest::newRow("lower-case status") << QByteArray("USER") << QByteArray("+ok\r\n")
                                       << withServerWords(notPop3Text, "+ok");
    // An overlong line is reported without the server's words, unlike the rows above, so none of
    // its 100000 letters reach the user.
    QTest::newRow("overlong reply line") << QByteArray("PASS") << QByteArray("+OK " + QByteArray(100000, 'a') + "\r\n")
                                         << tooLongText;
    QTest::newRow("overlong STAT line") << QByteArray("STAT") << QByteArray("+OK 1 " + QByteArray(200000, '1') + "\r\n")
                                        << tooLongText;
}

void TestPop3Client::malformedReplies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    FakePop3Server server;
    const quint16 port = serve(server, mailbox(2), { .replies = { { command, reply } } });
    QVERIFY(port);
    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port));
    QCOMPARE(run.count, -1);
    QCOMPARE(run.error, text);
}

void TestPop3Client::silentServerTimesOutAndSessionStaysFailed()
{
    FakePop3Server server;
    // With STAT unanswered the login itself succeeds and the time limit strikes inside logIn(),
    // after the password was accepted.
    const quint16 port = serve(server, mailbox(3), { .silentOn = "STAT" });
    QVERIFY(port);
    const auto options = testOptions();
    Pop3Client client(options);
    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    // Starts at 0, a valid count, so that the -1 below proves logIn() writes the failure value and
    // does not leave the variable as it was.
    int count = 0;
    QElapsedTimer t;
    t.start();
    const mail::Status first = session->logIn("user", "pass", false, count);
    QVERIFY(!first.ok());
    QCOMPARE(count, -1);
    QVERIFY(t.elapsed() >= options.replyTimeout.count() - 50);
    QVERIFY(t.elapsed() < options.replyTimeout.count() + 1000);
    QCOMPARE(first.text(), noReplyText);
    // From here on the clock covers all three calls together. Each must return without another
    // wait, so the total has to stay under half of one reply bound.
    t.restart();
    // The broken session answers at once, with the reason it broke.
    QCOMPARE(session->logIn("user", "pass", false, count).text(), first.text());
    // A failed session cannot be connected again either: it repeats the first reason. A new
    // attempt takes a new session from the client.
    QCOMPARE(session->connect(QString::fromLatin1(loopback(port))).text(), first.text());
    session->close();
    // None of them waited for the silent server again.
    QVERIFY2(t.elapsed() < options.replyTimeout.count() / 2, qPrintable(QString::number(t.elapsed())));
}

void TestPop3Client::droppedMidReply()
{
    FakePop3Server server;
    // Five bytes are room for "+OK" and a one-digit count, so a client that accepted a line before
    // its line end could report a number here. The line end never comes, and the result has to be
    // a broken connection.
    const quint16 port = serve(server, mailbox(3), { .dropOn = "STAT", .dropAfterBytes = 5 });
    QVERIFY(port);
    Pop3Client client(testOptions());
    QElapsedTimer t;
    t.start();
    const CheckRun run = runCheck(client, loopback(port));
    // The hang-up has to end the wait by itself, well before any time limit would.
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(run.count, -1);
    QCOMPARE(run.error, QStringLiteral("サーバーとの接続が途中で切れました。"));
}

void TestPop3Client::connectFailures_data()
{
    QTest::addColumn<Reach>("server");
    QTest::addColumn<QString>("text"); // {port}: the port of the name
    // Yields a name without starting the server, for failures that come before any connection is
    // tried.
    const auto named = [](const QByteArray& name) -> Reach { return [name](FakePop3Server&) { return name; }; };
    const auto serving = [](const Behaviour& b) -> Reach {
        return [b](FakePop3Server& fake) {
            fake.setBehaviour(b);
            return loopback(fake.start());
        };
    };
    // Starting and stopping the server yields a port that was free a moment ago and has no
    // listener now, so the connect is refused. The port differs from run to run, hence the
    // placeholder in the expected text.
    const Reach stopped = [](FakePop3Server& fake) {
        const quint16 port = fake.start();
        fake.stop();
        return loopback(port);
    };
    QTest::newRow("unknown host") << named("nosuch.test:110") << notFound("nosuch.test");
    QTest::newRow("name of blanks") << named("   ") << notFound("   ");
    QTest::newRow("bad port") << named("mail.test:99999") << unreadableName("mail.test:99999");
    QTest::newRow("refused") << stopped
                             << QStringLiteral("サーバー「127.0.0.1」のポート {port} に接続できません(接続を拒否されま"
                                               "した)。サーバー名とポート番号を確かめてください。");
    QTest::newRow("silent greeting") << serving({ .silentGreeting = true }) << noReplyText;
    // Turned away before any login: nothing about the ID or the password.
    const QString refused = QStringLiteral("サーバーが接続を断りました。");
    QTest::newRow("ERR greeting") << serving({ .greeting = "-ERR go away" })
                                  << withServerWords(refused, "-ERR go away");
    // The same code that means a mailbox in use after PASS gets no such meaning in a greeting: no
    // login was tried yet, so the sentence stays the one for a refused connection.
    QTest::newRow("ERR greeting with a code")
        << serving({ .greeting = "-ERR [IN-USE] too many" }) << withServerWords(refused, "-ERR [IN-USE] too many");
    QTest::newRow("garbage greeting") << serving({ .greeting = "HELLO" }) << withServerWords(notPop3Text, "HELLO");
    QTest::newRow("overlong greeting") << serving({ .greeting = "+OK " + QByteArray(50000, 'x') }) << tooLongText;
}

void TestPop3Client::connectFailures()
{
    QFETCH(Reach, server);
    QFETCH(QString, text);
    FakePop3Server fake;
    const QByteArray name = server(fake);
    Pop3Client client(testOptions());
    QElapsedTimer t;
    t.start();
    const mail::Status s = client.newSession()->connect(QString::fromUtf8(name));
    QVERIFY(t.elapsed() < 3000);
    QVERIFY(!s.ok());
    QCOMPARE(s.text(), QString(text).replace("{port}", QString::fromLatin1(name.mid(name.lastIndexOf(':') + 1))));
    QTest::qWait(20);
    QVERIFY(fake.commands().isEmpty()); // not even CAPA
}

void TestPop3Client::failedConnectQueryIsNoConnection_data()
{
    QTest::addColumn<MakeDescriptor>("descriptor");
    QTest::addColumn<int>("outcome");
    // The descriptor goes into opened as well as back to the caller; opened is what the scope
    // guard closes, so a row must add everything it creates.
    QTest::newRow("a connected socket") << MakeDescriptor([](FakePop3Server& server, QList<int>& opened) {
        opened << connectWithoutWaiting(server.start());
        return opened.last();
    }) << 0;
    // The refusal is already settled when the descriptor is returned, as poll() has reported the
    // socket ready. Ready to write is thus not the same as connected, and only asking for the
    // outcome tells them apart.
    QTest::newRow("a refused connect") << MakeDescriptor([](FakePop3Server& server, QList<int>& opened) {
        const quint16 port = server.start();
        server.stop();
        opened << connectWithoutWaiting(port);
        return opened.last();
    }) << int(ECONNREFUSED);
    // The query itself fails: that is no connection either.
    QTest::newRow("a pipe, which is no socket") << MakeDescriptor([](FakePop3Server&, QList<int>& opened) {
        int ends[2] = { -1, -1 };
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        // Both ends are handed over for closing, though only the reading end is asked about.
        opened << ends[0] << ends[1];
        return ends[0];
    }) << int(ENOTSOCK);
    // INT_MAX passes the test for a descriptor of at least 0 but belongs to no open file. It is
    // not put into opened, so the guard does not try to close it.
    QTest::newRow("a closed descriptor") << MakeDescriptor([](FakePop3Server&, QList<int>&) { return INT_MAX; })
                                         << int(EBADF);
}

void TestPop3Client::failedConnectQueryIsNoConnection()
{
    QFETCH(MakeDescriptor, descriptor);
    QFETCH(int, outcome);
    FakePop3Server server;
    QList<int> opened;
    // Declared after opened, the guard runs before that list is destroyed, and it also runs when a
    // failed check returns early. Entries of -1, from a connect that could not be made, are
    // skipped.
    const auto closeOpened = qScopeGuard([&opened] {
        for (int fd : opened)
            if (fd >= 0)
                ::close(fd);
    });
    const int fd = descriptor(server, opened);
    QVERIFY2(fd >= 0, std::strerror(errno));
    // The function returns 0 for a connection and an errno value otherwise. An error of the query
    // is passed on in the same way, since a caller that looked only at an untouched result of 0
    // would take it for success.
    QCOMPARE(mail::PortAttempt::connectOutcome(fd), outcome);
}

void TestPop3Client::ipv6Literal()
{
    FakePop3Server server;
    server.setMailbox(mailbox(1));
    const quint16 port = server.start(QHostAddress::LocalHostIPv6);
    // start() gives port 0 when it could not listen. On a machine without IPv6 that is no fault of
    // the client, so the test is skipped and not failed.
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
    // The delay makes the client wait for its replies. Were an event loop running during those
    // waits, the timer below, due at once, would fire inside them.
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
    // Now the event loop does run and the timer has to fire. This shows that it was armed all
    // along, so the check before it was not passing for want of a timer.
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
        // Fails on the spot with the text for a session without a connection, and sets count to -1
        // although it came in as 0.
        QCOMPARE(idle->logIn("user", "pass", false, count).text(), mail::texts::notConnected());
        QCOMPARE(count, -1);
        idle->close();
    }
    QCOMPARE(server.connectionCount(), 0);

    const auto session = client.newSession();
    QVERIFY(session->connect(QString::fromLatin1(loopback(port))).ok());
    // A session connects once. The second call must fail without harming the connection already
    // made, which the successful login after it confirms.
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
    // One connection and one clean set of five commands: none of the calls that failed sent
    // anything, and the second close() did not repeat QUIT.
    QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "USER user", "PASS pass", "STAT", "QUIT" }));
    QCOMPARE(server.connectionCount(), 1);
}

void TestPop3Client::endFromAnotherThread_data()
{
    using Last = WorkerCheck::Last;
    QTest::addColumn<Behaviour>("server");
    QTest::addColumn<mail::Options::Resolver>("resolver"); // null: the tests' own
    // Names the call, or the gap between two calls, in which the worker is held when the check is
    // ended. commands is how many the server must have received by then.
    QTest::addColumn<Last>("last");
    QTest::addColumn<int>("commands"); // received when the session waits
    QTest::addColumn<QList<QByteArray>>("wire"); // all the server ever gets

    // A lookup cannot be interrupted, so this one sleeps on after the end. Its 3000 ms are ten
    // times the 300 ms the test allows, so a client that waited for the lookup would be caught.
    const mail::Options::Resolver slowLookup = [](const QByteArray&, QList<QHostAddress>& out) {
        QThread::msleep(3000);
        out.append(QHostAddress(QHostAddress::LocalHost));
        return true;
    };
    const QList<QByteArray> login { "CAPA", "USER user", "PASS pass" };
    const QList<QByteArray> counted { "CAPA", "USER user", "PASS pass", "STAT", "QUIT" };
    QTest::newRow("looking up the name") << Behaviour() << slowLookup << Last::Connect << 0 << QList<QByteArray>();
    QTest::newRow("waiting for the greeting") << Behaviour { .silentGreeting = true } << mail::Options::Resolver()
                                              << Last::Connect << 0 << QList<QByteArray>();
    // A login in flight: nothing may follow it before its reply, QUIT neither.
    QTest::newRow("waiting for the login's reply")
        << Behaviour { .silentOn = "PASS" } << mail::Options::Resolver() << Last::LogIn << 3 << login;
    // STAT and QUIT are sent together under PIPELINING, so five commands are in before the end and
    // the same five remain all there is.
    QTest::newRow("waiting for STAT's reply")
        << Behaviour { .silentOn = "STAT" } << mail::Options::Resolver() << Last::LogIn << 5 << counted;
    QTest::newRow("waiting for QUIT's reply")
        << Behaviour { .silentOn = "QUIT" } << mail::Options::Resolver() << Last::Close << 5 << counted;
    // Nothing in flight: QUIT goes at once, from the thread that ends.
    QTest::newRow("between connect and the login")
        << Behaviour() << mail::Options::Resolver() << Last::Between << 1 << QList<QByteArray> { "CAPA", "QUIT" };
    // Without PIPELINING, QUIT is still unsent after the count: the server has four commands at
    // that point, and ending the check adds the fifth.
    QTest::newRow("counted, before close, without PIPELINING")
        << Behaviour { .capaBefore = noPipelining } << mail::Options::Resolver() << Last::AfterCount << 4 << counted;
}

void TestPop3Client::endFromAnotherThread()
{
    using Last = WorkerCheck::Last;
    QFETCH(Behaviour, server);
    QFETCH(mail::Options::Resolver, resolver);
    QFETCH(Last, last);
    QFETCH(int, commands);
    QFETCH(QList<QByteArray>, wire);
    FakePop3Server fake;
    const quint16 port = serve(fake, mailbox(2), server);
    QVERIFY(port);
    // Bounds far beyond what the test waits, as the program has them.
    auto options = shippedOptions();
    if (resolver)
        options.resolve = resolver;
    Pop3Client client(options);
    // The host name is looked up, unlike a literal address, so the row with the slow resolver
    // really passes through it. The port still leads to this test's own server.
    const QString name = QStringLiteral("mail.test:%1").arg(port);

    WorkerCheck worker(client, name, last);
    // The two gaps are awaited on the worker, as no call is waiting on the server then. For the
    // other rows the number of received commands tells how far the session is; where that is 0,
    // only the pause below lets the worker get going.
    if (last == Last::Between || last == Last::AfterCount)
        QVERIFY(worker.waitBetween(3000));
    else if (commands > 0)
        QVERIFY(fake.waitForCommands(commands, 3000));
    QTest::qWait(150); // inside its wait by now
    // The worker must still be held here. If its call had already returned, ending it would be
    // quick for the wrong reason and the limits below would prove nothing.
    QVERIFY(!worker.waitDone(0));

    const WorkerCheck::Ended ended = worker.endWhileWaiting(client);
    QVERIFY(ended.returned);
    // Two times are limited: how long the ending thread is kept, and how long the waiting call
    // takes to come back. The shipped reply bound is 30 s, so neither can stay below 300 ms by
    // running into it.
    QVERIFY2(ended.endMs < 300, qPrintable(QString::number(ended.endMs)));
    QVERIFY2(ended.callMs < 300, qPrintable(QString::number(ended.callMs)));
    // close() says nothing; the other calls say why they stopped.
    const bool closing = last == Last::Close || last == Last::AfterCount;
    QCOMPARE(worker.result(),
        closing ? QString() : QStringLiteral("プログラムの終了のため、メールのチェックを中止しました。"));

    // Nothing more reaches the server, not even from a session made later.
    QTest::qWait(100);
    QCOMPARE(fake.commands(), wire);
    // Ending is final for the client and not just for the session that was waiting: a session made
    // afterwards is refused with the same reason and opens no connection.
    const int connections = fake.connectionCount();
    QCOMPARE(client.newSession()->connect(name).text(), mail::texts::checkEnded());
    QTest::qWait(50);
    QCOMPARE(fake.connectionCount(), connections);
}

void TestPop3Client::standaloneServerServesMailbox()
{
    // The program the end-to-end tests and the demo start.
    const QString program = qEnvironmentVariable("PEMTAK_BINARY_DIR") + "/tests/fakepop3/fakepop3";
    // Declared before the process, the directory is destroyed after it. An early return from a
    // failed check therefore ends the server first and removes its log and port file afterwards.
    QTemporaryDir dir;
    QProcess server;
    server.start(program,
        { "--messages", "4", "--size", "3000", "--user", "taro", "--password", "himitsu", "--apop", "--log",
            dir.filePath("log"), "--port-file", dir.filePath("port") });
    QVERIFY2(server.waitForStarted(5000), qPrintable(program));
    QVERIFY(server.waitForReadyRead(5000));
    // The first line of output has the form "PORT 40001"; from the sixth character on it is the
    // number. Text that is no number converts to 0, which the check below rejects.
    const QByteArray line = server.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), line.constData());
    const quint16 port = line.mid(5).toUShort();
    QVERIFY(port);
    QFile portFile(dir.filePath("port"));
    QVERIFY(portFile.open(QIODevice::ReadOnly));
    // The port is given out in two ways, on standard output and in the file, and both have to
    // agree, as a caller may use either.
    QCOMPARE(portFile.readAll().trimmed().toUShort(), port);

    Pop3Client client(testOptions());
    const CheckRun run = runCheck(client, loopback(port), "taro", "himitsu", true);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.count, 4);
    // The log is written as commands arrive.
    auto logged = [&] {
        // The log is opened anew for each look, because it grows while the server runs. A file
        // that is not there yet reads as empty, so the caller can simply try again.
        QFile log(dir.filePath("log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    // QUIT is the last command of a check. Once it is in the log the earlier ones are too, so the
    // two checks after it need no waiting.
    QTRY_VERIFY(logged().contains("QUIT"));
    QVERIFY(logged().contains("APOP taro "));
    QVERIFY(logged().contains("STAT"));
    server.kill();
    server.waitForFinished(5000);
}

void TestPop3Client::slowLookupIsBounded()
{
    auto options = testOptions();
    // The lookup counts towards the connect bound. The limit of 1000 ms checked below lies between
    // the 300 ms allowed and the 1500 ms the resolver sleeps, so it separates giving up in time
    // from waiting the lookup out.
    options.connectTimeout = milliseconds(300);
    options.resolve = [](const QByteArray&, QList<QHostAddress>& out) {
        QThread::msleep(1500); // a name server that does not answer in time
        // This line runs only after connect() has given up, possibly after the test has returned.
        // The lambda captures nothing, so it does not reach into locals that are gone.
        out.append(QHostAddress(QHostAddress::LocalHost));
        return true;
    };
    Pop3Client client(options);
    QElapsedTimer t;
    t.start();
    const mail::Status s = client.newSession()->connect("slow.test:110");
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!s.ok());
    QCOMPARE(s.text(),
        QStringLiteral("サーバー「slow.test」に接続できません(時間切れ)。ネットワークの接続を確かめてください。"));
}

void TestPop3Client::scriptedConversationWithoutCapa()
{
    // An RFC 1939 server of old: no CAPA, so nothing is pipelined, QUIT
    // neither; the lines the client sends are checked one by one against the
    // script.
    FakePop3Server server;
    // "S:" lines are sent, "C:" lines are what the client must say next, and CLOSE hangs up. The
    // -ERR to CAPA must not fail the check: it only means that nothing may be assumed about the
    // server.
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
    // The four commands are CAPA, APOP, STAT and QUIT. Only when all have arrived does an empty
    // list of mismatches say anything about the whole conversation.
    QVERIFY(server.waitForCommands(4, 2000));
    QCOMPARE(server.scriptMismatches(), QList<QByteArray>());
}

namespace {
void pause(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// The short bounds: a reply line 1 s, a multi-line reply 1 KiB in every
// second, the whole check 2 s.
mail::Options shortBounds()
{
    auto o = testOptions();
    // Three separate limits, so that each hostile row can break one while it respects the others.
    // Four replies of 550 ms each keep the 1000 ms for one reply, for example, yet at 2200 ms they
    // exceed the 2000 ms for the whole check.
    o.replyTimeout = milliseconds(1000);
    o.lowSpeedTime = milliseconds(1000);
    o.lowSpeedBytes = 1024;
    o.checkTimeout = milliseconds(2000);
    return o;
}
} // namespace

void TestPop3Client::hostileServersAreBounded_data()
{
    using Send = HostileServer::Send;
    QTest::addColumn<HostileServer::Reply>("server"); // its replies, by command ("" is the greeting)
    QTest::addColumn<mail::Options>("options");
    QTest::addColumn<QString>("text"); // of the failure
    // The lower limit shows that the client did not give up early, with 50 ms of slack under a
    // bound of 1000 ms. The upper one adds room for a busy machine. Rows that end by size have 0
    // as the lower limit.
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("maxMegabytes"); // above what the process held before

    QTest::newRow("CAPA at a line every 250 ms")
        << HostileServer::Reply([](const QByteArray& c, const Send& send) {
               // A Reply that returns without sending anything leaves the ordinary answer to the
               // server, so the greeting goes out as usual here and only CAPA is hostile.
               if (c != "CAPA" || !send("+OK\r\n"))
                   return;
               // A line such as "X-LINE-0" is 10 bytes with its line end, so four a second make
               // some 40 bytes where 1024 are asked for. Each line on its own comes quickly
               // enough, so only the minimum speed can stop this. send() turns false once the
               // client has hung up, which ends the loop.
               for (int n = 0; send("X-LINE-" + QByteArray::number(n) + "\r\n"); ++n)
                   pause(250);
           })
        << shortBounds()
        << QStringLiteral("サーバーからのデータが遅すぎるため、受信を中止しました(時間切れ)。"
                          "しばらくしてからもう一度お試しください。")
        << 950 << 1000 + 1000 + 1500 << 16;
    // Ended by size, not time: the shipped bounds, at full speed.
    QTest::newRow("a fast CAPA of a gigabyte, far above its cap")
        << HostileServer::Reply([](const QByteArray& c, const Send& send) {
               if (c != "CAPA" || !send("+OK\r\n"))
                   return;
               QByteArray lines;
               // Each line is short and well formed, so the cap on a single line does not help;
               // the reply has to be stopped by its total size. The block of about 60000 bytes is
               // built once and sent over and over.
               for (int n = 0; lines.size() < 60000; ++n)
                   lines += "X-CAPABILITY-" + QByteArray::number(n) + ' ' + QByteArray(100, 'x') + "\r\n";
               for (qint64 sent = 0; sent < (qint64(1) << 30) && send(lines); sent += lines.size()) { }
           })
        << shippedOptions() << QStringLiteral("サーバーの応答が大きすぎるため、受信を中止しました。") << 0 << 2000
        << 16;
    QTest::newRow("a CAPA line without end") << HostileServer::Reply([](const QByteArray& c, const Send& send) {
        if (c != "CAPA" || !send("+OK\r\nX-"))
            return;
        // With no line end in it the reply is one growing line. The cap has to act while the line
        // is still incomplete, since a client that first looked for its end would go on collecting
        // up to a gigabyte.
        const QByteArray chunk(60000, 'x');
        for (qint64 sent = 0; sent < (qint64(1) << 30) && send(chunk); sent += chunk.size()) { }
    }) << shippedOptions() << tooLongText << 0
                                             << 2000 << 16;
    // Something new arrives every 50 ms but the line is never finished. The bound therefore has to
    // run for the line as a whole; one that started again with each byte would not end.
    QTest::newRow("a login reply that trickles") << HostileServer::Reply([](const QByteArray& c, const Send& send) {
        if (c.startsWith("PASS"))
            for (int n = 0; send(n == 0 ? "+OK" : "k"); ++n)
                pause(50);
    }) << shortBounds() << noReplyText << 950 << 1000 + 1500
                                                 << 16;
    // What has come so far, "+OK 2 1", already looks like a valid count. It must not be used
    // without its line end, so the result is a time-out and not 2.
    QTest::newRow("a STAT reply that trickles") << HostileServer::Reply([](const QByteArray& c, const Send& send) {
        if (c == "STAT")
            for (int n = 0; send(n == 0 ? "+OK 2 " : "1"); ++n)
                pause(50);
    }) << shortBounds() << noReplyText << 950 << 1000 + 1500
                                                << 16;
    // Greeting and CAPA take 1.1 s of connect, so the login's second reply
    // comes after the whole check's 2 s; a bound that began anew at logIn
    // would let it count.
    QTest::newRow("every reply just inside the reply bound, over two calls")
        << HostileServer::Reply([](const QByteArray&, const Send&) { pause(550); }) << shortBounds()
        << QStringLiteral("メールのチェックが上限の時間を超えたため、中止しました(時間切れ)。") << 1900 << 2000 + 1000
        << 16;
}

void TestPop3Client::hostileServersAreBounded()
{
    QFETCH(HostileServer::Reply, server);
    QFETCH(mail::Options, options);
    QFETCH(QString, text);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(int, maxMegabytes);

    // The 2 is the count that the server's ordinary STAT reply gives. It must not appear as a
    // result in any row here, where each check has to fail with -1.
    HostileServer hostile(server, 2);
    QVERIFY(hostile.port());
    Pop3Client client(options);

    // Reset only after the server and the client exist, so that their setup is not counted. If the
    // kernel refuses, the growth cannot be measured and the test is skipped.
    if (!resetPeakResident())
        QSKIP("the kernel does not let the peak resident memory be reset");
    const qint64 before = peakResident();
    QElapsedTimer t;
    t.start();
    const CheckRun run = runCheck(client, loopback(hostile.port()));
    const qint64 ms = t.elapsed();
    // The peak belongs to the whole process, and the hostile replies are produced in it too. The
    // blocks they send from are therefore part of the growth that the limit has to cover.
    const qint64 grown = peakResident() - before;
    qInfo("%lld ms, %lld KiB more at the peak", ms, grown >> 10);

    QCOMPARE(run.count, -1);
    QCOMPARE(run.error, text);
    QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    // AddressSanitizer keeps freed memory back and needs memory of its own, so the growth says
    // little about the client in such a build. Otherwise the limit of 16 becomes 16777216 bytes by
    // the shift.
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
    // The handler sends nothing itself: it delays each ordinary reply by 300 ms, which gives every
    // call a known least duration.
    HostileServer server([](const QByteArray&, const HostileServer::Send&) { QThread::msleep(300); }, 2);
    QVERIFY(server.port());
    Pop3Session session(shippedOptions());
    const auto whole = std::chrono::duration_cast<mail::Clock::duration>(milliseconds(60000));
    // Nothing is used up before the first call, so a session may lie idle after it is made without
    // losing time.
    QCOMPARE(session.checkTimeLeft(), whole);

    QElapsedTimer t;
    t.start();
    QVERIFY(session.connect(QString::fromLatin1(loopback(server.port()))).ok());
    // elapsed() cuts off to whole milliseconds: a call of 612.9 ms reads as 612. The added 1 makes
    // this a true upper limit for what the call can have used.
    const auto connectTook = milliseconds(t.elapsed() + 1);
    const auto afterConnect = session.checkTimeLeft();
    // Greeting and CAPA, 300 ms each.
    QVERIFY(afterConnect <= whole - milliseconds(600));
    // The session may not charge more than the time measured around the call. Together with the
    // check before it this encloses the used time from both sides.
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
    // This is where a counted pause would show. If logIn() took 905 ms, logInTook is at least 906
    // ms, while a session that charged the pause would have used 1405 ms and fail here.
    QVERIFY(afterLogIn >= afterConnect - logInTook);
    session.close();
    // close() draws on the same budget as the other calls, so less time has to be left after it
    // than before.
    QVERIFY(session.checkTimeLeft() < afterLogIn);
}

// The guiless main sets up a QCoreApplication, so no display is needed. The moc file has to be
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPop3Client)
#include "tst_pop3client.moc"

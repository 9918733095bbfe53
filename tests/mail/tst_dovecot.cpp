// The POP3 client against a real POP3 server: a private dovecot on loopback,
// plain TCP (the instance offers no TLS), which marks what POP3 retrieves as
// read, as dovecot does by default.
#include "mail/Pop3Client.h"
#include "tests/mail/DovecotFixture.h"
#include "tests/mail/MailTestSupport.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace {
const QString mailboxUser = QStringLiteral("test");
const int messageCount = 300;

// A new session connected to server; no session, and the reason, when that failed.
struct Connected {
    std::unique_ptr<mail::MailSession> session;
    QString why;
};
Connected connectTo(mail::MailClient& client, const QByteArray& server)
{
    Connected c { client.newSession(), {} };
    if (const mail::Status s = c.session->connect(QString::fromUtf8(server)); !s.ok())
        c = { nullptr, s.text() };
    return c;
}

// The count after a log-in, -1 when it failed (its text then in *error).
int logIn(
    mail::MailSession& session, const QByteArray& user, const QByteArray& password, bool apop, QString* error = nullptr)
{
    int count = -1;
    const mail::Status s = session.logIn(QString::fromUtf8(user), QString::fromUtf8(password), apop, count);
    if (error)
        *error = s.text();
    return s.ok() ? count : -1;
}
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
    void leavesTheMailboxAsItWas_data();
    void leavesTheMailboxAsItWas();

private:
    DovecotFixture m_dovecot { DovecotFixture::Tls::Off };
    // The real POP3 client, as the program has it, against the real server.
    mail::Pop3Client m_client;
};

void TestDovecot::initTestCase()
{
    QVERIFY2(
        m_dovecot.start({ QStringLiteral("--max-userip"), QStringLiteral("3") }), qPrintable(m_dovecot.errorString()));
    // Sizes spread around 4 KB.
    QVERIFY2(m_dovecot.fill(mailboxUser, messageCount, 4000, { QStringLiteral("--vary") }),
        qPrintable(m_dovecot.errorString()));
    QVERIFY(m_dovecot.addUser(QStringLiteral("empty"), QStringLiteral("nothing")));
    QVERIFY(m_dovecot.addUser(QStringLiteral("kanji"), QStringLiteral("秘密のパスワード")));
    QVERIFY(m_dovecot.fill(QStringLiteral("kanji"), 2, 1500));
    QVERIFY(m_dovecot.addUser(QStringLiteral("busy"), QStringLiteral("busy")));
    QVERIFY(m_dovecot.addUser(QStringLiteral("flags"), QStringLiteral("flags-secret")));
}

void TestDovecot::login_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("apop");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("method");

    QTest::newRow("USER/PASS") << QByteArray("test") << QByteArray("secret") << false << messageCount
                               << QByteArray("PLAIN");
    QTest::newRow("APOP") << QByteArray("test") << QByteArray("secret") << true << messageCount << QByteArray("APOP");
    QTest::newRow("empty mailbox") << QByteArray("empty") << QByteArray("nothing") << false << 0 << QByteArray("PLAIN");
    QTest::newRow("empty mailbox, APOP") << QByteArray("empty") << QByteArray("nothing") << true << 0
                                         << QByteArray("APOP");
    QTest::newRow("UTF-8 password") << QByteArray("kanji") << QByteArray("秘密のパスワード") << false << 2
                                    << QByteArray("PLAIN");
    QTest::newRow("UTF-8 password, APOP")
        << QByteArray("kanji") << QByteArray("秘密のパスワード") << true << 2 << QByteArray("APOP");
}

void TestDovecot::login()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, apop);
    QFETCH(int, count);
    QFETCH(QByteArray, method);

    const qsizetype mark = m_dovecot.log().size();
    auto [session, why] = connectTo(m_client, m_dovecot.address());
    QVERIFY2(session, qPrintable(why));
    QString error;
    QVERIFY2(logIn(*session, user, password, apop, &error) == count, qPrintable(error));
    session->close();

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
    QTest::addColumn<bool>("apop");

    QTest::newRow("wrong password") << QByteArray("test") << QByteArray("wrong") << false;
    QTest::newRow("wrong password, APOP") << QByteArray("test") << QByteArray("wrong") << true;
    QTest::newRow("unknown user") << QByteArray("nobody-here") << QByteArray("secret") << false;
    QTest::newRow("unknown user, APOP") << QByteArray("nobody-here") << QByteArray("secret") << true;
    QTest::newRow("password of another user") << QByteArray("test") << QByteArray("nothing") << false;
}

void TestDovecot::rejectedLogin()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, apop);

    {
        auto [session, why] = connectTo(m_client, m_dovecot.address());
        QVERIFY2(session, qPrintable(why));
        QString text;
        QCOMPARE(logIn(*session, user, password, apop, &text), -1);
        // The user sees dovecot's own reason.
        QCOMPARE(text,
            withServerWords(QStringLiteral("ログインできませんでした。ユーザーIDとパスワードを確かめてください。"),
                QStringLiteral("-ERR [AUTH] Authentication failed.")));
        session->close();
    }

    // No penalty lingers: the right password works at once on a new connection.
    QElapsedTimer timer;
    timer.start();
    auto [again, againWhy] = connectTo(m_client, m_dovecot.address());
    QVERIFY2(again, qPrintable(againWhy));
    QCOMPARE(logIn(*again, "test", "secret", apop), messageCount);
    again->close();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void TestDovecot::inUse()
{
    // The fixture allows three sessions of one user from one address; three
    // other clients hold them (a check quits as soon as it has the count).
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0; i < 3; ++i) {
        auto other = std::make_unique<QTcpSocket>();
        other->connectToHost(QHostAddress::LocalHost, m_dovecot.port());
        QVERIFY(other->waitForConnected(5000));
        other->write("USER busy\r\nPASS busy\r\nSTAT\r\n");
        QByteArray said;
        while (!said.contains("+OK 0 0") && other->waitForReadyRead(5000))
            said += other->readAll();
        QVERIFY2(said.contains("+OK Logged in"), said.constData());
        others.push_back(std::move(other));
    }
    // dovecot may count a session a moment after it answered it: on a busy
    // machine a fourth can get in just before.
    QString text;
    for (int attempt = 0; attempt < 10 && text.isEmpty(); ++attempt) {
        auto [fourth, fourthWhy] = connectTo(m_client, m_dovecot.address());
        QVERIFY2(fourth, qPrintable(fourthWhy));
        if (logIn(*fourth, "busy", "busy", false, &text) == 0) {
            text.clear();
            QTest::qWait(200);
        }
        fourth->close();
    }
    // dovecot closes the connection right after this -ERR: its reason must survive.
    QCOMPARE(text,
        withServerWords(QStringLiteral("ほかの機器がこのメールボックスを使用中のため、ログインできませんでした。"
                                       "しばらくしてからもう一度チェックしてください。"),
            QStringLiteral("-ERR [IN-USE] Maximum number of connections from user+IP exceeded "
                           "(mail_max_userip_connections=3)")));
    others.clear();

    // The others are gone on the server too: a check gets in.
    bool loggedIn = false;
    for (int attempt = 0; attempt < 20 && !loggedIn; ++attempt) {
        auto [session, why] = connectTo(m_client, m_dovecot.address());
        QVERIFY2(session, qPrintable(why));
        loggedIn = logIn(*session, "busy", "busy", false) == 0;
        session->close();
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
    {
        auto [session, why] = connectTo(m_client, plainOnly.address());
        QVERIFY2(session, qPrintable(why));
        QString text;
        QCOMPARE(logIn(*session, "test", "secret", true, &text), -1);
        QVERIFY(!text.isEmpty());
        session->close();
    }
    QVERIFY2(plainOnly.waitForLog("Disconnected", 0), plainOnly.log().constData());
    QVERIFY2(!plainOnly.log().contains("user=<test>"), plainOnly.log().constData());
    QVERIFY2(plainOnly.log().contains("(no auth attempts"), plainOnly.log().constData());

    // The same server takes USER/PASS.
    auto [again, againWhy] = connectTo(m_client, plainOnly.address());
    QVERIFY2(again, qPrintable(againWhy));
    QCOMPARE(logIn(*again, "test", "secret", false), 0);
    again->close();
}

void TestDovecot::leavesTheMailboxAsItWas_data()
{
    QTest::addColumn<QString>("flags"); // of every message before the check; null: new mail
    QTest::newRow("unread mail in new/") << QString();
    QTest::newRow("mail already read") << QStringLiteral("S");
}

void TestDovecot::leavesTheMailboxAsItWas()
{
    // This dovecot marks what RETR retrieved as read, as its default does: a
    // check that retrieved would change the letters of every message.
    QFETCH(QString, flags);
    const QString user = QStringLiteral("flags");
    const int count = 20;
    QStringList options;
    if (!flags.isNull())
        options << QStringLiteral("--flags") << flags;
    QVERIFY2(m_dovecot.fill(user, count, 2000, options), qPrintable(m_dovecot.errorString()));
    const QMap<QString, QString> before = m_dovecot.flags(user);
    const QList<QByteArray> content = m_dovecot.messages(user);
    QCOMPARE(before.size(), count);
    for (const QString& letters : before)
        QCOMPARE(letters, flags.isNull() ? QString() : flags);

    const qsizetype mark = m_dovecot.log().size();
    const CheckRun r = runCheck(m_client, m_dovecot.address(), user.toUtf8(), "flags-secret");
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.count, count);

    // dovecot's own record: nothing retrieved, nothing deleted, ended with QUIT.
    QVERIFY2(m_dovecot.waitForLog("Logged out top=0/0, retr=0/0, del=0/" + QByteArray::number(count) + ",", mark),
        m_dovecot.log().mid(mark).constData());
    QCOMPARE(m_dovecot.flags(user), before);
    QCOMPARE(m_dovecot.messages(user), content);
}

QTEST_GUILESS_MAIN(TestDovecot)
#include "tst_dovecot.moc"

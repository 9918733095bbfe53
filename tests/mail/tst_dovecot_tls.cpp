// The POP3 client over TLS against a private dovecot: implicit TLS (pop3s),
// STLS on the plain port, the bare-host race on loopback ports, and a server
// whose certificate authority the client was not given.
#include "mail/Pop3Client.h"
#include "tests/mail/DovecotFixture.h"
#include "tests/mail/MailTestSupport.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {
const int messageCount = 40;

// A second name for dovecot's address, which its certificate does not name.
// The test's own resolver knows it (and address literals), so that no row
// depends on what the machine's resolver knows: a root without /etc/hosts
// has no "localhost".
const QByteArray otherName = "other-name.test";

bool resolveLoopback(const QByteArray& name, QList<QHostAddress>& out)
{
    QHostAddress literal;
    if (literal.setAddress(QString::fromLatin1(name)))
        out.append(literal);
    else if (name == otherName)
        out.append(QHostAddress(QHostAddress::LocalHost));
    return !out.isEmpty();
}

// A loopback port on which nothing listens (connections are refused).
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
} // namespace

class TestDovecotTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void counts_data();
    void counts();
    void bareHost_data();
    void bareHost();
    void untrustedServer_data();
    void untrustedServer();

private:
    static mail::Options systemTrust();
    mail::Options trusting() const;

    DovecotFixture m_dovecot { DovecotFixture::Tls::On };
};

void TestDovecotTls::initTestCase()
{
    QVERIFY2(m_dovecot.start(), qPrintable(m_dovecot.errorString()));
    QVERIFY2(m_dovecot.fill(QStringLiteral("test"), messageCount, 6000, { QStringLiteral("--vary") }),
        qPrintable(m_dovecot.errorString()));
    QVERIFY(m_dovecot.addUser(QStringLiteral("nocert"), QStringLiteral("never-sent")));
    QVERIFY(!trusting().caCertificates.isEmpty());
}

mail::Options TestDovecotTls::systemTrust()
{
    mail::Options options;
    options.resolve = resolveLoopback;
    return options;
}

mail::Options TestDovecotTls::trusting() const
{
    mail::Options options = systemTrust();
    options.caCertificates = QSslCertificate::fromPath(m_dovecot.caFile());
    return options;
}

void TestDovecotTls::counts_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<bool>("apop");
    QTest::addColumn<QByteArray>("method");

    QTest::newRow("pop3s://") << m_dovecot.tlsAddress("pop3s://") << false << QByteArray("PLAIN");
    QTest::newRow("POP3S:// in capitals") << m_dovecot.tlsAddress("POP3S://") << false << QByteArray("PLAIN");
    QTest::newRow("pop3s://, APOP") << m_dovecot.tlsAddress("pop3s://") << true << QByteArray("APOP");
    QTest::newRow("pop3:// with STLS") << m_dovecot.address("pop3://") << false << QByteArray("PLAIN");
    QTest::newRow("host:port with STLS") << m_dovecot.address() << false << QByteArray("PLAIN");
    QTest::newRow("STLS, APOP") << m_dovecot.address("pop3://") << true << QByteArray("APOP");
}

void TestDovecotTls::counts()
{
    QFETCH(QByteArray, server);
    QFETCH(bool, apop);
    QFETCH(QByteArray, method);

    mail::Pop3Client client(trusting());
    const qsizetype mark = m_dovecot.log().size();
    const CheckRun r = runCheck(client, server, "test", "secret", apop);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.count, messageCount);

    // dovecot saw a login over TLS with the mechanism asked for, and a session
    // that retrieved nothing, deleted nothing and ended with QUIT.
    QVERIFY2(m_dovecot.waitForLog("Login: user=<test>, method=" + method + ",", mark),
        m_dovecot.log().mid(mark).constData());
    const QByteArray session = m_dovecot.log().mid(mark);
    const qsizetype login = session.indexOf("Login: user=<test>");
    QVERIFY2(session.mid(login, session.indexOf('\n', login) - login).contains(", TLS, "), session.constData());
    QVERIFY2(
        m_dovecot.waitForLog("Logged out top=0/0, retr=0/0, del=0/" + QByteArray::number(messageCount) + ",", mark),
        m_dovecot.log().mid(mark).constData());
}

void TestDovecotTls::bareHost_data()
{
    QTest::addColumn<bool>("implicitTlsAnswers");

    QTest::newRow("995 answers with TLS") << true;
    QTest::newRow("995 refused, 110 offers STLS") << false;
}

void TestDovecotTls::bareHost()
{
    QFETCH(bool, implicitTlsAnswers);

    // The default ports, moved to loopback: dovecot's pop3s or plain port, and a
    // refused port for the other one, so that only the expected way can work.
    mail::Options options = trusting();
    options.implicitTlsPort = implicitTlsAnswers ? m_dovecot.tlsPort() : closedPort();
    options.plainPort = implicitTlsAnswers ? closedPort() : m_dovecot.port();
    mail::Pop3Client client(options);

    const qsizetype mark = m_dovecot.log().size();
    const auto pop3 = client.newSession();
    const mail::Status connected = pop3->connect("127.0.0.1");
    QVERIFY2(connected.ok(), qPrintable(connected.text()));
    int count = 0;
    const mail::Status loggedIn = pop3->logIn("test", "secret", false, count);
    QVERIFY2(loggedIn.ok(), qPrintable(loggedIn.text()));
    QCOMPARE(count, messageCount);
    pop3->close();
    QVERIFY2(m_dovecot.waitForLog("Login: user=<test>, method=PLAIN,", mark), m_dovecot.log().mid(mark).constData());
    const QByteArray session = m_dovecot.log().mid(mark);
    const qsizetype login = session.indexOf("Login: user=<test>");
    QVERIFY2(session.mid(login, session.indexOf('\n', login) - login).contains(", TLS, "), session.constData());
}

void TestDovecotTls::untrustedServer_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<QString>("error");

    const QString untrusted = QStringLiteral("サーバー「127.0.0.1」の証明書を確認できないため、接続を中止しました。"
                                             "証明書の発行者が信頼されていません。");
    const QString mismatch = QStringLiteral("サーバー「%1」の証明書を確認できないため、接続を中止しました。"
                                            "証明書の名前がサーバー名「%1」と一致しません。")
                                 .arg(QString::fromLatin1(otherName));
    // Only the system's trust store, which does not know the test CA.
    QTest::newRow("untrusted issuer, pop3s://") << m_dovecot.tlsAddress("pop3s://") << false << untrusted;
    QTest::newRow("untrusted issuer, STLS") << m_dovecot.address("pop3://") << false << untrusted;
    QTest::newRow("untrusted issuer, host:port with STLS") << m_dovecot.address() << false << untrusted;
    // The certificate names 127.0.0.1 only; the user wrote another name for it.
    const QByteArray other = otherName + ':';
    QTest::newRow("name mismatch, pop3s://")
        << "pop3s://" + other + QByteArray::number(m_dovecot.tlsPort()) << true << mismatch;
    QTest::newRow("name mismatch, STLS") << "pop3://" + other + QByteArray::number(m_dovecot.port()) << true
                                         << mismatch;
}

void TestDovecotTls::untrustedServer()
{
    QFETCH(QByteArray, server);
    QFETCH(bool, trustTestCa);
    QFETCH(QString, error);

    // The certificate check fails, and the password never reaches the server:
    // no fallback to plain text.
    mail::Pop3Client client(trustTestCa ? trusting() : systemTrust());
    const qsizetype mark = m_dovecot.log().size();
    const auto session = client.newSession();
    mail::Status result = session->connect(QString::fromUtf8(server));
    int count = -1;
    if (result.ok()) {
        result = session->logIn("nocert", "never-sent", false, count);
        session->close();
    }
    QVERIFY(!result.ok());
    QCOMPARE(result.text(), error);
    // Give dovecot time to log whatever it saw of this connection.
    QVERIFY(m_dovecot.waitForLog("Disconnected", mark));
    QVERIFY2(!m_dovecot.log().mid(mark).contains("user=<nocert>"), m_dovecot.log().mid(mark).constData());
}

QTEST_GUILESS_MAIN(TestDovecotTls)
#include "tst_dovecot_tls.moc"

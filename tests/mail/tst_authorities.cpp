// Which certificate authorities a TLS check trusts: the system's, plus those
// named by SSL_CERT_FILE and SSL_CERT_DIR and the user's own that the options
// hand in, each tried against the fake server with a certificate from a test CA.
#include "tests/mail/MailTestSupport.h"
#include "tests/mail/TestCertificates.h"

#include "mail/Authorities.h"
#include "mail/Pop3Session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using fakepop3::FakePop3Server;
using fakepop3::Mailbox;
using fakepop3::TlsMode;

class TestAuthorities;
// Puts the test CA (or another file) in one place; false on a failed copy.
using Placement = std::function<bool(TestAuthorities&)>;
Q_DECLARE_METATYPE(Placement)

class TestAuthorities : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void trustedThrough_data();
    void trustedThrough();
    void systemAuthoritiesStayBesideTheExtraOnes();
    void theSystemStoreNamedAddsNothing();
    void userAuthoritiesAskedAtEveryConnection();

private:
    // Each puts the test CA (or another file) in one place; false on a failed copy.
    bool placeNothing();
    bool placeInCertFile();
    bool placeKeyInCertFile();
    bool nameMissingCertFile();
    bool placeInCertDir();
    bool placeInSecondCertDir();
    bool placeInCertDirs(bool second);
    bool placeInUsersOwn();
    bool refuseUsersOwn(); // the user's file is there, but broke a rule of the settings files
    // Options whose user authorities are m_user, counted in m_asked.
    mail::Options withUserAuthorities();
    TestCertificates m_certs;
    QTemporaryDir m_files;
    mail::UserAuthorities m_user;
    int m_asked = 0;
};

void TestAuthorities::initTestCase()
{
    QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    QVERIFY(m_files.isValid());
}

mail::Options TestAuthorities::withUserAuthorities()
{
    mail::Options options = testOptions();
    options.userAuthorities = [this] {
        ++m_asked;
        return m_user;
    };
    return options;
}

void TestAuthorities::init()
{
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
    QDir(m_files.path()).removeRecursively();
    QDir().mkpath(m_files.path());
    m_user = { m_files.path() + "/authorities.pem", {}, {} };
    m_asked = 0;
}

bool TestAuthorities::placeNothing() { return true; }

bool TestAuthorities::placeInCertFile()
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_certs.caFile));
    return true;
}

bool TestAuthorities::placeKeyInCertFile()
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_certs.good.keyFile));
    return true;
}

bool TestAuthorities::nameMissingCertFile()
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_files.path() + "/none.pem"));
    return true;
}

bool TestAuthorities::placeInCertDir() { return placeInCertDirs(false); }

bool TestAuthorities::placeInSecondCertDir() { return placeInCertDirs(true); }

bool TestAuthorities::placeInCertDirs(bool second)
{
    const QString files = m_files.path();
    QDir().mkpath(files + "/empty");
    QDir().mkpath(files + "/certs");
    // Beside the authority a file that holds no certificate.
    QFile junk(files + "/certs/README");
    if (!junk.open(QIODevice::WriteOnly) || junk.write("not a certificate\n") < 0)
        return false;
    junk.close();
    const QString dirs = second ? files + "/empty:" + files + "/certs" : files + "/certs";
    qputenv("SSL_CERT_DIR", QFile::encodeName(dirs));
    return QFile::copy(m_certs.caFile, files + "/certs/test-ca.crt");
}

bool TestAuthorities::placeInUsersOwn()
{
    m_user.certificates = m_certs.ca;
    return true;
}

bool TestAuthorities::refuseUsersOwn()
{
    m_user.unusedBecause = QStringLiteral("他のユーザーのファイルです。");
    return true;
}

void TestAuthorities::trustedThrough_data()
{
    QTest::addColumn<Placement>("place");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("only the system's") << Placement(&TestAuthorities::placeNothing) << false;
    QTest::newRow("SSL_CERT_FILE") << Placement(&TestAuthorities::placeInCertFile) << true;
    QTest::newRow("SSL_CERT_FILE names a key") << Placement(&TestAuthorities::placeKeyInCertFile) << false;
    QTest::newRow("SSL_CERT_FILE names a missing file") << Placement(&TestAuthorities::nameMissingCertFile) << false;
    QTest::newRow("SSL_CERT_DIR") << Placement(&TestAuthorities::placeInCertDir) << true;
    QTest::newRow("SSL_CERT_DIR, the second of two folders")
        << Placement(&TestAuthorities::placeInSecondCertDir) << true;
    QTest::newRow("the user's own") << Placement(&TestAuthorities::placeInUsersOwn) << true;
    QTest::newRow("the user's own file, not used") << Placement(&TestAuthorities::refuseUsersOwn) << false;
}

void TestAuthorities::trustedThrough()
{
    QFETCH(Placement, place);
    QFETCH(bool, trusted);
    QVERIFY(place(*this));

    FakePop3Server server;
    const quint16 port = server.startPop3s(m_certs.good.certificate, m_certs.good.key);
    QVERIFY(port);
    // No trust store of the test's own: the system's and what the row added.
    const mail::Options options = withUserAuthorities();
    mail::Pop3Session session(options);
    const mail::Status s = session.connect(QStringLiteral("pop3s://127.0.0.1:%1").arg(port));
    QVERIFY2(s.ok() == trusted, qPrintable(s.text()));
    if (trusted) {
        QVERIFY(session.encrypted());
    } else {
        // The error names the file where the user can add the authority, without
        // becoming root (this test's folder lies outside the home folder), and
        // says why it was not used when it was not.
        QString expected
            = QStringLiteral("サーバー「127.0.0.1」の証明書を確認できないため、接続を中止しました。"
                             "証明書の発行者が信頼されていません。"
                             "自分で運用しているサーバーなら、その認証局の証明書を %1 に追加してください。")
                  .arg(m_user.file);
        if (!m_user.unusedBecause.isEmpty())
            expected += QStringLiteral("\n%1 は使いませんでした。他のユーザーのファイルです。").arg(m_user.file);
        QCOMPARE(s.text(), expected);
    }
    session.close();
}

void TestAuthorities::systemAuthoritiesStayBesideTheExtraOnes()
{
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    if (system.isEmpty())
        QSKIP("this machine has no system authorities (ca-certificates)");
    QVERIFY(placeInCertFile());
    const QList<QSslCertificate> user { m_certs.untrusted.certificate };
    const QList<QSslCertificate> trusted = mail::trustingConfiguration(user).caCertificates();
    for (const QSslCertificate& c : system)
        QVERIFY2(trusted.contains(c), qPrintable(c.subjectDisplayName()));
    QVERIFY(trusted.contains(m_certs.ca.first()));
    QVERIFY(trusted.contains(m_certs.untrusted.certificate));
    QCOMPARE(mail::extraAuthorities(user).size(), 2);
}

void TestAuthorities::theSystemStoreNamedAddsNothing()
{
    // Many systems set both variables to the system's own store, which Qt
    // trusts already: it is not read a second time at every connection.
    if (!QFileInfo::exists("/etc/ssl/certs/ca-certificates.crt"))
        QSKIP("no system store at /etc/ssl/certs");
    qputenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
    qputenv("SSL_CERT_DIR", "/etc/ssl/certs:/usr/lib/ssl/certs");
    QCOMPARE(mail::extraAuthorities().size(), 0);
    QCOMPARE(
        mail::trustingConfiguration().caCertificates(), QSslConfiguration::defaultConfiguration().caCertificates());
    // Beside it, another folder still counts.
    QVERIFY(placeInSecondCertDir());
    qputenv("SSL_CERT_DIR", qgetenv("SSL_CERT_DIR") + ":/etc/ssl/certs");
    QCOMPARE(mail::extraAuthorities(), m_certs.ca);
}

void TestAuthorities::userAuthoritiesAskedAtEveryConnection()
{
    // The settings read the user's file; the session asks for what they found at
    // every connection, so that a change counts from the next check.
    FakePop3Server server;
    const quint16 port = server.startPop3s(m_certs.good.certificate, m_certs.good.key);
    QVERIFY(port);
    const mail::Options options = withUserAuthorities();
    const QString address = QStringLiteral("pop3s://127.0.0.1:%1").arg(port);
    const QList<bool> trustedAt { false, true, false };
    for (int check = 0; check < trustedAt.size(); ++check) {
        m_user.certificates = trustedAt[check] ? m_certs.ca : QList<QSslCertificate>();
        mail::Pop3Session session(options);
        const mail::Status s = session.connect(address);
        QVERIFY2(s.ok() == trustedAt[check], qPrintable(QStringLiteral("check %1: %2").arg(check).arg(s.text())));
        session.close();
        QCOMPARE(m_asked, check + 1);
    }
}

QTEST_GUILESS_MAIN(TestAuthorities)
#include "tst_authorities.moc"

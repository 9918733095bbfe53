// The user's own file of certificate authorities: read under the rules of every
// settings file with a limit of 1 MiB, and handed to the mail session at every
// check, which says in its error why a refused file was not used.
#include "settings/UserAuthorities.h"

#include "mail/Pop3Session.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/mail/TestCertificates.h"
#include "tests/settings/TwoUsers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// A file that can't be opened reads as empty, which the check in initTestCase catches for the CA
// certificate.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode is set by chmod after the write because the umask narrows the mode of a new file, and
// truncating an existing one keeps its old mode. The comma expression closes the file first, so
// the bytes are flushed before the mode changes.
bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && (f.close(), true)
        && ::chmod(encoded(path).constData(), mode) == 0;
}

// lchown changes a link itself and not its target, so a link can belong to another user while the
// file behind it stays the caller's. Giving files away needs root.
bool chownTo(const QString& path, const TestUser& user)
{
    return ::lchown(encoded(path).constData(), user.uid, user.gid) == 0;
}

} // namespace

class TestUserAuthorities;
// Sets up the user's file, with XDG_CONFIG_HOME pointing where it should;
// false when that failed.
using Placement = std::function<bool(TestUserAuthorities&)>;
Q_DECLARE_METATYPE(Placement)

class TestUserAuthorities : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readUnderTheFileRules_data();
    void readUnderTheFileRules();
    void aCheckSaysWhyTheFileWasNotUsed();

private:
    // Where the user's file is looked for, under XDG_CONFIG_HOME.
    QString file() const;
    // The test CA's certificate as PEM, repeated and padded to exactly size bytes.
    QByteArray bundleOf(qsizetype size) const;

    TestCertificates m_certs;
    // Filled once by initTestCase; bundleOf and the placements rely on it not being empty.
    QByteArray m_caPem;
    QTemporaryDir m_root;
    // Set afresh by init before each row. A placement may point it elsewhere, and file() follows.
    QString m_config;
};

void TestUserAuthorities::initTestCase()
{
    QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    m_caPem = contentOf(m_certs.caFile);
    QVERIFY(m_caPem.startsWith("-----BEGIN CERTIFICATE-----"));
    QVERIFY(m_root.isValid());
}

void TestUserAuthorities::init()
{
    m_config = m_root.path() + "/config";
    QVERIFY(QDir(m_config).removeRecursively() || !QFileInfo::exists(m_config));
    QVERIFY(QDir().mkpath(m_config + "/pemtak"));
    qputenv("XDG_CONFIG_HOME", encoded(m_config));
}

// Empties the whole root, since placements also put files beside the config folder. That removes
// the root itself, so it is made again for the next row.
void TestUserAuthorities::cleanup()
{
    QDir(m_root.path()).removeRecursively();
    QDir().mkpath(m_root.path());
}

// Whole copies are added while at least the length of pad stays free, then '#' characters and a
// newline fill the rest. With a certificate of 1000 bytes and a size of 2500, two copies leave 500
// bytes: 499 '#' and the newline. An empty m_caPem would make the loop endless.
QByteArray TestUserAuthorities::bundleOf(qsizetype size) const
{
    // Text between certificates is allowed in PEM; it pads the bundle to the byte.
    const QByteArray pad = "# padding\n";
    QByteArray bundle;
    while (bundle.size() + m_caPem.size() + pad.size() <= size)
        bundle += m_caPem;
    bundle += QByteArray(size - bundle.size() - 1, '#') + '\n';
    return bundle;
}

QString TestUserAuthorities::file() const { return m_config + "/pemtak/authorities.pem"; }

// Runs after initTestCase but before init, so m_caPem is ready while the folders are not. The rows
// therefore hold placements as functions, which the test calls once init has made the folders.
void TestUserAuthorities::readUnderTheFileRules_data()
{
    QTest::addColumn<Placement>("place");
    QTest::addColumn<bool>("needsRoot"); // to make files of another user
    QTest::addColumn<int>("certificates");
    QTest::addColumn<QString>("because");
    using Test = TestUserAuthorities;
    const auto own
        = [](mode_t mode) { return Placement([mode](Test& t) { return writeFile(t.file(), t.m_caPem, mode); }); };
    const auto bundle = [](qsizetype size) {
        return Placement([size](Test& t) { return writeFile(t.file(), t.bundleOf(size), 0644); });
    };
    // The target lies outside the config folder, so reading has to follow the link out of it.
    const auto ownLink = [](Test& t) {
        const QString target = t.m_root.path() + "/ca.pem";
        return writeFile(target, t.m_caPem, 0644) && QFile::link(target, t.file());
    };
    // Counts the copies in the full bundle. Repeated certificates are expected one by one, not
    // merged.
    const int inMiB = int(bundleOf(settings::authoritiesSizeLimit).count("-----BEGIN CERTIFICATE-----"));
    QTest::newRow("own file, 0644") << own(0644) << false << 1 << "";
    QTest::newRow("own file, 0600") << own(0600) << false << 1 << "";
    QTest::newRow("own link to an own file") << Placement(ownLink) << false << 1 << "";
    QTest::newRow("a bundle of exactly 1 MiB") << bundle(settings::authoritiesSizeLimit) << false << inMiB << "";
    // Having no file is no refusal: no certificates, and no reason either.
    QTest::newRow("missing") << Placement([](Test&) { return true; }) << false << 0 << "";
    QTest::newRow("a file without certificates")
        << Placement([](Test& t) { return writeFile(t.file(), contentOf(t.m_certs.good.keyFile), 0644); }) << false << 0
        << "";
    // One byte too many refuses the whole file; the certificates within the limit are not used.
    QTest::newRow("a bundle one byte over 1 MiB")
        << bundle(settings::authoritiesSizeLimit + 1) << false << 0 << "1 MiB を超えています。";
    QTest::newRow("own file that others may write")
        << own(0666) << false << 0 << "他のユーザーも書き込めるファイルです。";
    QTest::newRow("a folder") << Placement([](Test& t) { return QDir().mkpath(t.file()); }) << false << 0
                              << "通常のファイルではありません。";
    QTest::newRow("another user's file") << Placement([](Test& t) {
        return writeFile(t.file(), t.m_caPem, 0644) && chownTo(t.file(), otherUser());
    }) << true << 0 << "他のユーザーのファイルです。";
    // Only the link changes owner; its target stays an own file with mode 0644, so the refusal
    // comes from the link alone.
    QTest::newRow("a link of another user")
        << Placement([ownLink](Test& t) { return ownLink(t) && chownTo(t.file(), otherUser()); }) << true << 0
        << "他のユーザーのリンクか、他のユーザーが変更できるフォルダーにあるリンクを通ります。";
    // XDG_CONFIG_HOME names a folder of another user, open to all.
    const auto theirOpenFolder = [](Test& t) {
        // Changed before file() is called, so that the file lands in the new folder. The next init
        // puts m_config and the variable back.
        t.m_config = t.m_root.path() + "/theirs";
        qputenv("XDG_CONFIG_HOME", encoded(t.m_config));
        return QDir().mkpath(t.m_config + "/pemtak") && writeFile(t.file(), t.m_caPem, 0666)
            && chownTo(t.file(), otherUser()) && chownTo(t.m_config + "/pemtak", otherUser())
            && chownTo(t.m_config, otherUser()) && ::chmod(encoded(t.m_config).constData(), 0777) == 0
            && ::chmod(encoded(t.m_config + "/pemtak").constData(), 0777) == 0;
    };
    // The file's owner and mode would each be refused too; the expected text shows that the
    // folder's reason comes first.
    QTest::newRow("another user's file, writable by all, in their open folder")
        << Placement(theirOpenFolder) << true << 0 << "途中のフォルダーを他のユーザーが変更できます。";
}

void TestUserAuthorities::readUnderTheFileRules()
{
    QFETCH(Placement, place);
    QFETCH(bool, needsRoot);
    QFETCH(int, certificates);
    QFETCH(QString, because);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("needs root, to make files of another user");
    QVERIFY2(place(*this), "could not set up the file");
    // Compared after the placement has run, because that may have moved XDG_CONFIG_HOME.
    QCOMPARE(settings::userAuthoritiesPath(), m_config + "/pemtak/authorities.pem");
    const mail::UserAuthorities found = settings::readUserAuthorities();
    // The path is filled in even when the file is missing or refused.
    QCOMPARE(found.file, settings::userAuthoritiesPath());
    QCOMPARE(found.certificates.size(), certificates);
    if (certificates > 0)
        QCOMPARE(found.certificates.first(), m_certs.ca.first());
    QCOMPARE(found.unusedBecause, because);
}

void TestUserAuthorities::aCheckSaysWhyTheFileWasNotUsed()
{
    // The session as the program sets it up: the system's authorities, and the
    // user's file read by the settings at every check.
    fakepop3::FakePop3Server server;
    const quint16 port = server.startPop3s(m_certs.good.certificate, m_certs.good.key);
    QVERIFY(port);
    mail::Options options = testOptions();
    // A function, not a list read once, so a change to the file counts without new options.
    options.userAuthorities = [] { return settings::readUserAuthorities(); };
    const QString path = file();
    QVERIFY(writeFile(path, m_caPem, 0644));

    // Each mode counts from the next check on.
    const struct {
        // The last entry repeats the first to show that a refusal does not stick once the mode is
        // right again.
        mode_t mode;
        bool trusted;
    } checks[] = { { 0644, true }, { 0666, false }, { 0644, true } };
    // Only the mode changes between rounds, never the content, so a different outcome can come
    // only from the file rules.
    for (const auto& check : checks) {
        QCOMPARE(::chmod(encoded(path).constData(), check.mode), 0);
        mail::Pop3Session session(options);
        const mail::Status s = session.connect(QStringLiteral("pop3s://127.0.0.1:%1").arg(port));
        // Closed before the checks, because a failing one returns from the test at once.
        session.close();
        QVERIFY2(s.ok() == check.trusted, qPrintable(s.text()));
        // The message ends with the reason the settings gave for the refusal. One arg call fills
        // in the path at both places marked %1.
        if (!check.trusted)
            QCOMPARE(s.text(),
                QStringLiteral("サーバー「127.0.0.1」の証明書を確認できないため、接続を中止しました。"
                               "証明書の発行者が信頼されていません。"
                               "自分で運用しているサーバーなら、その認証局の証明書を %1 に追加してください。\n"
                               "%1 は使いませんでした。他のユーザーも書き込めるファイルです。")
                    .arg(path));
    }
}

QTEST_GUILESS_MAIN(TestUserAuthorities)
#include "tst_userauthorities.moc"

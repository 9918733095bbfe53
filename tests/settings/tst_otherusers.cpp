// The settings files on ground that another user can reach: shared working
// folders, planted files and links, a loose umask, hostile sizes. Each case
// is set up by root and checked in a child running as the program's user.
#include "settings/DataProtection.h"
#include "settings/FileAccess.h"
#include "settings/Profile.h"
#include "settings/ProfileFile.h"
#include "settings/ServerSettings.h"

#include "tests/settings/TwoUsers.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

struct stat statOf(const QString& path)
{
    struct stat st { };
    ::lstat(encoded(path).constData(), &st);
    return st;
}

mode_t modeOf(const QString& path) { return statOf(path).st_mode & 07777; }

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed expectation in the child says what it was.
bool expect(bool condition, const char* what)
{
    if (!condition)
        qWarning("not so: %s", what);
    return condition;
}

TestUser userNamed(const QString& who)
{
    if (who == "me")
        return programUser();
    if (who == "root")
        return { 0, 0 };
    return otherUser();
}

gid_t groupNamed(const QString& group, const TestUser& owner)
{
    if (group == "mine")
        return programUser().gid;
    if (group == "other")
        return otherUser().gid + 1;
    return owner.gid;
}

// Writes a file as root and gives it to owner with mode.
bool plant(const QString& path, const QByteArray& bytes, const TestUser& owner, gid_t gid, mode_t mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return ::chown(encoded(path).constData(), owner.uid, gid) == 0 && ::chmod(encoded(path).constData(), mode) == 0;
}

// A folder that the other user can write too: sticky like /tmp, or open without the sticky bit.
bool makeFolder(const QString& path, const QString& kind)
{
    if (!QDir().mkpath(path))
        return false;
    if (kind == "own")
        return giveTo(path, programUser()) && ::chmod(encoded(path).constData(), 0755) == 0;
    return giveTo(path, { 0, 0 }) && ::chmod(encoded(path).constData(), kind == "sticky" ? 01777 : 0777) == 0;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The raw key file format: the 32 key bytes.
QByteArray someKey() { return QByteArray(32, '\x5a'); }

} // namespace

class TestOtherUsers : public QObject {
    Q_OBJECT
private slots:
    void init() { resetProcessState(); }

    void linksUnderStickyRule_data();
    void linksUnderStickyRule();
    void readsOnlyTrustedFiles_data();
    void readsOnlyTrustedFiles();
    void savesOnlyIntoTrustedFiles_data();
    void savesOnlyIntoTrustedFiles();
    void modesWhateverTheUmask_data();
    void modesWhateverTheUmask();
    void keyOnlyWhenPrivate_data();
    void keyOnlyWhenPrivate();
    void sizeLimit_data();
    void sizeLimit();
};

void TestOtherUsers::linksUnderStickyRule_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("linkOwner");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("followed");
    QTest::newRow("own folder, own link") << "own"
                                          << "me" << true << true;
    QTest::newRow("sticky shared folder, own link") << "sticky"
                                                    << "me" << true << true;
    QTest::newRow("sticky shared folder, link of another user") << "sticky"
                                                                << "other" << true << false;
    QTest::newRow("shared folder without sticky bit, link of another user") << "open"
                                                                            << "other" << true << true;
    QTest::newRow("own folder, own dangling link") << "own"
                                                   << "me" << false << false;
    QTest::newRow("sticky shared folder, dangling link of another user") << "sticky"
                                                                         << "other" << false << false;
}

void TestOtherUsers::linksUnderStickyRule()
{
    QFETCH(QString, folder);
    QFETCH(QString, linkOwner);
    QFETCH(bool, targetExists);
    QFETCH(bool, followed);
    TestFolders folders;
    const TestUser me = programUser();
    giveTreeTo(folders.root(), me);
    // The link leads to a file of the program's user that must not be overwritten.
    const QString home = folders.root() + "/home";
    const QString target = home + "/.bashrc";
    const QByteArray original = "POP3=original\r\n";
    QVERIFY(makeFolder(home, "own"));
    if (targetExists)
        QVERIFY(plant(target, original, me, me.gid, 0644));
    const QString shared = folders.root() + "/shared";
    QVERIFY(makeFolder(shared, folder));
    const QString link = shared + "/zemlot.ini";
    QVERIFY(QFile::link(target, link));
    QVERIFY(giveTo(link, userNamed(linkOwner)));

    VERIFY_AS(me, shared, [&] {
        LoadServerSettings();
        const bool read = expect(serverSettings().pop3Server == (followed ? "original" : ""), "read as expected");
        serverSettings().pop3Server = QStringLiteral("saved");
        SaveServerSettings();
        const bool profileWritten = settings::ProfileFile(link).setValue("EXEINI", "NAME", "x");
        return read && expect(profileWritten == followed, "profile write as expected");
    });
    QVERIFY(QFileInfo(link).isSymLink());
    if (!targetExists) {
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(entriesOf(home), QStringList {});
    } else if (followed) {
        QCOMPARE(contentOf(target), QByteArray("SMTP=\r\nPOP3=saved\r\nMAIL=\r\nAPOP=0\r\n[EXEINI]\r\nNAME=x\r\n"));
    } else {
        QCOMPARE(contentOf(target), original);
    }
    QCOMPARE(entriesOf(shared), QStringList { QStringLiteral("zemlot.ini") });
}

void TestOtherUsers::readsOnlyTrustedFiles_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("own, 0644") << "me"
                               << "mine" << 0644 << true;
    QTest::newRow("own, 0600") << "me"
                               << "mine" << 0600 << true;
    QTest::newRow("own, group-writable by the own private group") << "me"
                                                                  << "mine" << 0664 << true;
    QTest::newRow("own, group-writable by another group") << "me"
                                                          << "other" << 0664 << false;
    QTest::newRow("own, writable by all") << "me"
                                          << "mine" << 0666 << false;
    QTest::newRow("own, writable by others only") << "me"
                                                  << "mine" << 0602 << false;
    QTest::newRow("root's, 0644") << "root"
                                  << "owner" << 0644 << true;
    QTest::newRow("root's, group-writable") << "root"
                                            << "owner" << 0664 << false;
    QTest::newRow("another user's, 0644") << "other"
                                          << "owner" << 0644 << false;
    QTest::newRow("another user's, in the own private group, 0644") << "other"
                                                                    << "mine" << 0644 << false;
}

void TestOtherUsers::readsOnlyTrustedFiles()
{
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(bool, trusted);
    if (group == "mine" && (mode & S_IWGRP) && !userWithPrivateGroup())
        QSKIP("no user with a private group on this machine");
    TestFolders folders;
    const TestUser me = programUser();
    giveTreeTo(folders.root(), me);
    const TestUser user = userNamed(owner);
    const gid_t gid = groupNamed(group, user);
    QVERIFY(plant(folders.workDir() + "/zemlot.ini", "POP3=planted\r\nAPOP=1\r\n", user, gid, mode_t(mode)));
    QVERIFY(plant(folders.dataDir() + "/ini.ini", "[EXEINI]\r\nNUMBER=1\r\n", user, gid, mode_t(mode)));
    QVERIFY(plant(
        folders.dataDir() + "/iniIdPass.ini", "[EXEINI]\r\nNAME=planted\r\nNAME2=clear\r\n", user, gid, mode_t(mode)));

    VERIFY_AS(me, folders.workDir(), [&] {
        LoadServerSettings();
        return expect(serverSettings().pop3Server == (trusted ? "planted" : ""), "zemlot.ini")
            && expect(serverSettings().useApop == (trusted ? 1 : 0), "APOP")
            && expect(ReadProfileNumber(profile::optionFile, profile::disconnectKey) == (trusted ? 1 : 0), "ini.ini")
            && expect(ReadProfileText(profile::idFile, profile::userIdKey) == (trusted ? "planted" : ""), "NAME")
            && expect(ReadStoredPassword() == (trusted ? "clear" : ""), "NAME2");
    });
}

void TestOtherUsers::savesOnlyIntoTrustedFiles_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("modeAfter");
    QTest::newRow("own 0644 file keeps its mode") << "own"
                                                  << "me"
                                                  << "mine" << 0644 << true << 0644;
    QTest::newRow("own file writable by all loses write for others") << "own"
                                                                     << "me"
                                                                     << "other" << 0666 << true << 0644;
    QTest::newRow("own file of the own private group stays group-writable") << "own"
                                                                            << "me"
                                                                            << "mine" << 0664 << true << 0664;
    QTest::newRow("own file of another group loses group write") << "own"
                                                                 << "me"
                                                                 << "other" << 0664 << true << 0644;
    QTest::newRow("own file writable by all in a sticky shared folder") << "sticky"
                                                                        << "me"
                                                                        << "other" << 0666 << true << 0644;
    QTest::newRow("another user's file writable by all, sticky shared folder") << "sticky"
                                                                               << "other"
                                                                               << "owner" << 0666 << false << 0666;
    QTest::newRow("another user's file writable by all, own folder") << "own"
                                                                     << "other"
                                                                     << "owner" << 0666 << false << 0666;
}

void TestOtherUsers::savesOnlyIntoTrustedFiles()
{
    QFETCH(QString, folder);
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(bool, saved);
    QFETCH(int, modeAfter);
    if (group == "mine" && (mode & S_IWGRP) && !userWithPrivateGroup())
        QSKIP("no user with a private group on this machine");
    TestFolders folders;
    const TestUser me = programUser();
    giveTreeTo(folders.root(), me);
    const QString shared = folders.root() + "/shared";
    QVERIFY(makeFolder(shared, folder));
    const QString file = shared + "/zemlot.ini";
    const QByteArray old = "POP3=old\r\n";
    const TestUser user = userNamed(owner);
    QVERIFY(plant(file, old, user, groupNamed(group, user), mode_t(mode)));

    VERIFY_AS(me, shared, [] {
        serverSettings().pop3Server = QStringLiteral("saved");
        SaveServerSettings();
        return true;
    });
    QCOMPARE(contentOf(file), saved ? QByteArray("SMTP=\r\nPOP3=saved\r\nMAIL=\r\nAPOP=0\r\n") : old);
    QCOMPARE(modeOf(file), mode_t(modeAfter));
    QCOMPARE(statOf(file).st_uid, saved ? me.uid : user.uid);
    QCOMPARE(entriesOf(shared), QStringList { QStringLiteral("zemlot.ini") });
}

void TestOtherUsers::modesWhateverTheUmask_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("sharedFile");
    QTest::addColumn<int>("privateFile");
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("privateFolder");
    QTest::newRow("umask 000") << 0 << 0644 << 0600 << 0755 << 0700;
    QTest::newRow("umask 002") << 02 << 0644 << 0600 << 0755 << 0700;
    QTest::newRow("umask 022") << 022 << 0644 << 0600 << 0755 << 0700;
    QTest::newRow("umask 027") << 027 << 0640 << 0600 << 0750 << 0700;
    QTest::newRow("umask 077") << 077 << 0600 << 0600 << 0700 << 0700;
}

void TestOtherUsers::modesWhateverTheUmask()
{
    QFETCH(int, umask);
    QFETCH(int, sharedFile);
    QFETCH(int, privateFile);
    QFETCH(int, folder);
    QFETCH(int, privateFolder);
    TestFolders folders;
    giveTreeTo(folders.root(), programUser());
    // The data home does not exist yet: the key's folder and those above it are made.
    const QString dataHome = folders.root() + "/home/.local/share";
    VERIFY_AS(programUser(), folders.workDir(), [&] {
        ::umask(mode_t(umask));
        settings::setProtectionKeyFolderForTesting(dataHome + "/pemtak");
        SaveServerSettings();
        WriteProfileText(profile::optionFile, profile::disconnectKey, "1");
        WriteStoredPassword(QStringLiteral("secret"));
        return true;
    });
    QCOMPARE(modeOf(folders.workDir() + "/zemlot.ini"), mode_t(sharedFile));
    QCOMPARE(modeOf(folders.dataDir() + "/ini.ini"), mode_t(privateFile));
    QCOMPARE(modeOf(folders.dataDir() + "/iniIdPass.ini"), mode_t(privateFile));
    QCOMPARE(modeOf(folders.root() + "/home"), mode_t(folder));
    QCOMPARE(modeOf(folders.root() + "/home/.local"), mode_t(folder));
    QCOMPARE(modeOf(dataHome), mode_t(folder));
    QCOMPARE(modeOf(dataHome + "/pemtak"), mode_t(privateFolder));
    QCOMPARE(modeOf(dataHome + "/pemtak/protection.key"), mode_t(0600));
}

void TestOtherUsers::keyOnlyWhenPrivate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("usable");
    QTest::newRow("own, 0600") << "file"
                               << "me" << 0600 << true;
    QTest::newRow("own, 0400") << "file"
                               << "me" << 0400 << true;
    QTest::newRow("own, 0640") << "file"
                               << "me" << 0640 << false;
    QTest::newRow("own, 0644") << "file"
                               << "me" << 0644 << false;
    QTest::newRow("own, 0604") << "file"
                               << "me" << 0604 << false;
    QTest::newRow("another user's, 0644") << "file"
                                          << "other" << 0644 << false;
    QTest::newRow("root's, 0644") << "file"
                                  << "root" << 0644 << false;
    QTest::newRow("own FIFO") << "fifo"
                              << "me" << 0600 << false;
    QTest::newRow("FIFO of another user") << "fifo"
                                          << "other" << 0666 << false;
}

void TestOtherUsers::keyOnlyWhenPrivate()
{
    QFETCH(QString, kind);
    QFETCH(QString, owner);
    QFETCH(int, mode);
    QFETCH(bool, usable);
    TestFolders folders;
    const TestUser me = programUser();
    // A value protected under the very key that is then planted.
    const QString rootKeys = folders.root() + "/root-keys";
    QVERIFY(QDir().mkpath(rootKeys));
    QVERIFY(plant(rootKeys + "/protection.key", someKey(), { 0, 0 }, 0, 0600));
    settings::setProtectionKeyFolderForTesting(rootKeys);
    const QByteArray sealed = settings::protectSecret("secret");
    QVERIFY(sealed.startsWith("{pemtak1}"));
    QVERIFY(QDir().mkpath(folders.keyDir()));
    const QString key = folders.keyDir() + "/protection.key";
    const TestUser user = userNamed(owner);
    QVERIFY(folders.write("program/★MailData/iniIdPass.ini", "[EXEINI]\r\nNAME2=" + sealed + "\r\n"));
    giveTreeTo(folders.root(), me);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(encoded(key).constData(), mode_t(mode)), 0);
        QCOMPARE(::chown(encoded(key).constData(), user.uid, user.gid), 0);
    } else {
        QVERIFY(plant(key, someKey(), user, user.gid, mode_t(mode)));
    }
    const struct stat before = statOf(key);

    QElapsedTimer timer;
    timer.start();
    VERIFY_AS(me, folders.workDir(), [&] {
        settings::setProtectionKeyFolderForTesting(folders.keyDir());
        if (!expect(ReadStoredPassword() == (usable ? "secret" : ""), "the stored password"))
            return false;
        WriteStoredPassword(QStringLiteral("typed"));
        const QByteArray stored = contentOf(folders.dataDir() + "/iniIdPass.ini");
        if (!usable)
            return expect(stored == "[EXEINI]\r\nNAME2=" + sealed + "\r\n", "NAME2 kept as it was");
        return expect(stored.startsWith("[EXEINI]\r\nNAME2={pemtak1}"), "NAME2 protected")
            && expect(ReadStoredPassword() == "typed", "the new password");
    });
    QVERIFY(timer.elapsed() < 5000); // a FIFO must not block
    // A refused key stays where it is, as it is, and is copied nowhere.
    const struct stat after = statOf(key);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    if (kind == "file")
        QCOMPARE(contentOf(key), someKey());
    QCOMPARE(entriesOf(folders.keyDir()), QStringList { QStringLiteral("protection.key") });
}

void TestOtherUsers::sizeLimit_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    const qint64 limit = settings::fileSizeLimit;
    QTest::newRow("a real file") << "entries" << qint64(60) << true;
    QTest::newRow("entries up to the limit") << "entries" << limit << true;
    QTest::newRow("one byte over the limit") << "entries" << limit + 1 << false;
    QTest::newRow("line feeds up to the limit") << "line feeds" << limit << true;
    QTest::newRow("2 MiB of line feeds") << "line feeds" << (qint64(2) << 20) << false;
    QTest::newRow("1 GiB sparse file") << "sparse" << (qint64(1) << 30) << false;
}

void TestOtherUsers::sizeLimit()
{
    QFETCH(QString, content);
    QFETCH(qint64, size);
    QFETCH(bool, read);
    TestFolders folders;
    const QString file = folders.dataDir() + "/iniIdPass.ini";
    if (content == "sparse") {
        QVERIFY(folders.write("program/★MailData/iniIdPass.ini", "[EXEINI]\r\nNAME=big\r\n"));
        QCOMPARE(::truncate(encoded(file).constData(), off_t(size)), 0);
    } else if (content == "line feeds") {
        QByteArray bytes = "[EXEINI]\r\nNAME=big\r\n";
        bytes += QByteArray(size - bytes.size(), '\n');
        QVERIFY(folders.write("program/★MailData/iniIdPass.ini", bytes));
    } else {
        QByteArray bytes = "[EXEINI]\r\nNAME=big\r\n";
        while (bytes.size() < size)
            bytes += "K=" + QByteArray(qMin<qint64>(60, size - bytes.size()), 'v') + "\r\n";
        bytes.truncate(size);
        QVERIFY(folders.write("program/★MailData/iniIdPass.ini", bytes));
    }
    QCOMPARE(QFileInfo(file).size(), size);
    const QByteArray before = content == "sparse" ? QByteArray() : contentOf(file);
    giveTreeTo(folders.root(), programUser());

    VERIFY_AS(programUser(), folders.workDir(), [&] {
        rusage start {};
        ::getrusage(RUSAGE_SELF, &start);
        QElapsedTimer timer;
        timer.start();
        const QString name = ReadProfileText(profile::idFile, profile::userIdKey);
        const qint64 elapsed = timer.elapsed();
        rusage end {};
        ::getrusage(RUSAGE_SELF, &end);
        const long grownKiB = end.ru_maxrss - start.ru_maxrss;
        qInfo("read in %lld ms, resident size grown by %ld KiB", elapsed, grownKiB);
        // A file too large to read is kept as it is, not replaced by one of a single key.
        WriteProfileText(profile::idFile, QStringLiteral("NAME3"), "1");
        return expect(name == (read ? "big" : ""), "the value read") && expect(elapsed <= 100, "fast")
            && expect(grownKiB <= 8 * 1024, "small");
    });
    // A change is made only when the file is read and stays within the limit.
    const bool changed = read && size + qint64(qstrlen("NAME3=1\r\n")) <= settings::fileSizeLimit;
    QCOMPARE(QFileInfo(file).size() > size, changed);
    if (!changed && content != "sparse")
        QCOMPARE(contentOf(file), before);
}

QTEST_GUILESS_MAIN(TestOtherUsers)

#include "tst_otherusers.moc"

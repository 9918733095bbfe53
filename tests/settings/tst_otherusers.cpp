// The settings files on ground that another user can reach: shared working
// folders, planted files and links, a loose umask, hostile sizes. Each case
// is set up by root and checked in a child running as the program's user.
#include "settings/DataProtection.h"
#include "settings/FileAccess.h"
#include "settings/Profile.h"
#include "settings/ProfileFile.h"
#include "settings/ServerMemoryFile.h"
#include "settings/ServerSettings.h"

#include "tests/settings/MadeAccounts.h"
#include "tests/settings/TwoUsers.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

struct stat statOf(const QString& path)
{
    // lstat describes a link itself and not its target, which the checks on link owners need. The
    // struct starts zeroed, so a path that does not exist gives mode 0 and uid 0 instead of random
    // values.
    struct stat st { };
    ::lstat(encoded(path).constData(), &st);
    return st;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// sticky folder shows as 01777.
mode_t modeOf(const QString& path) { return statOf(path).st_mode & 07777; }

QByteArray contentOf(const QString& path)
{
    // A file that cannot be opened reads as empty, so comparing with empty bytes does not tell a
    // missing file from an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed expectation in the child says what it was.
bool expect(bool condition, const char* what)
{
    if (!condition)
        qWarning("not so: %s", what);
    // The condition is handed back so that a child can combine its checks. Joined directly with
    // &&, the first failure stops the rest; kept in variables first, each check runs and reports
    // for itself.
    return condition;
}

// Whose a file, a folder or a link is: the program's user, root or another user.
enum class Who { Me, Root, Other };
// The group a file or a folder is given: its owner's, the program user's own or another.
enum class GroupOf { Owner, Mine, Other };

TestUser userOf(Who who, const TestUser& me)
{
    switch (who) {
    case Who::Me:
        return me;
    case Who::Root:
        // Root is uid 0 with gid 0, so GroupOf::Owner on one of root's files means group 0.
        return { 0, 0 };
    case Who::Other:
        break;
    }
    return otherUser();
}

gid_t groupOf(GroupOf group, const TestUser& owner, const TestUser& me)
{
    switch (group) {
    case GroupOf::Owner:
        return owner.gid;
    case GroupOf::Mine:
        return me.gid;
    case GroupOf::Other:
        break;
    }
    // One above the other user's gid, so the file's group is not that user's own. chown takes the
    // bare number, and no group entry has to exist for it.
    return otherUser().gid + 1;
}

// Writes a file as root and gives it to owner with mode.
bool plant(const QString& path, const QByteArray& bytes, const TestUser& owner, gid_t gid, mode_t mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    // Closing flushes QFile's buffer, so the bytes are in the file before it changes hands. The
    // mode is set last, by chmod, because the umask does not apply to chmod and because a chown
    // may clear special mode bits.
    f.close();
    return ::chown(encoded(path).constData(), owner.uid, gid) == 0 && ::chmod(encoded(path).constData(), mode) == 0;
}

// A folder of owner with mode: gives it to the user and group and sets the mode.
bool makeFolder(const QString& path, const TestUser& owner, gid_t gid, mode_t mode)
{
    // mkpath also makes missing parents and accepts a folder that is already there, but only the
    // last folder gets the owner, group and mode. Parents whose owner matters need a call of their
    // own, before this one.
    return QDir().mkpath(path) && ::chown(encoded(path).constData(), owner.uid, gid) == 0
        && ::chmod(encoded(path).constData(), mode) == 0;
}

// A folder as a case makes it: whose, of which group, with which mode.
struct Folder {
    Who owner;
    GroupOf group;
    mode_t mode;

    // Its group may write it, and it is the program user's own: trusted only
    // where that group is private.
    bool needsPrivateGroup() const { return group == GroupOf::Mine && (mode & S_IWGRP); }
};

// Folders of the program's user, and those that another user can write too.
const Folder own { Who::Me, GroupOf::Mine, 0755 };
const Folder ownOfPrivateGroup { Who::Me, GroupOf::Mine, 0775 }; // as umask 002 makes it
// No entry can be added or renamed in a 0555 folder, so a save there cannot put a new file in
// place of the old one.
const Folder ownReadOnly { Who::Me, GroupOf::Mine, 0555 };
// Differs from ownOfPrivateGroup only in the group: the same 0775 lets members of a foreign group
// swap any entry.
const Folder ownOfAnotherGroup { Who::Me, GroupOf::Other, 0775 };
// Anyone may add entries here, but the sticky bit lets only an entry's owner, the folder's owner
// or root rename or delete it. An own entry therefore stays what it was.
const Folder sticky { Who::Root, GroupOf::Owner, 01777 }; // like /tmp
// Without the sticky bit any user can rename or delete any entry, so even an own file or link may
// be swapped between two looks at it.
const Folder openToAll { Who::Root, GroupOf::Owner, 0777 };
const Folder roots { Who::Root, GroupOf::Owner, 0755 };
const Folder others { Who::Other, GroupOf::Owner, 0755 };
const Folder othersOpen { Who::Other, GroupOf::Owner, 0777 };

bool makeFolder(const QString& path, const Folder& folder, const TestUser& me)
{
    // The owner is resolved first because the group may depend on it. For sticky, Who::Root gives
    // uid 0 and gid 0, GroupOf::Owner then picks gid 0, and the folder is made with 01777.
    const TestUser owner = userOf(folder.owner, me);
    return makeFolder(path, owner, groupOf(folder.group, owner, me), folder.mode);
}

// The folder that holds the settings in a case: a folder of its own, or a
// link of someone to an own folder.
struct Inner {
    // Describes the real folder even when linkOf is set; linkOf only says who owns the link that
    // leads to it. With linkOf empty there is no link.
    Folder folder;
    std::optional<Who> linkOf {};
};

QStringList entriesOf(const QString& folder)
{
    // Hidden and system entries are listed too, so a forgotten temporary file, a FIFO or a
    // dangling link shows up in the comparisons. QDir sorts by name, so expected lists have to be
    // in that order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The raw key file format: the 32 key bytes.
QByteArray someKey() { return QByteArray(32, '\x5a'); }

// Writes file, of the given size, below the test's root; false when that failed.
using Fill = std::function<bool(const TestFolders& folders, const QString& file, qint64 size)>;

} // namespace

// QTest keeps the columns of a row as meta types, so the types used with addColumn and QFETCH are
// declared here. The macro has to stand at global scope, outside the unnamed namespace, and ahead
// of its first use.
Q_DECLARE_METATYPE(Who)
Q_DECLARE_METATYPE(GroupOf)
Q_DECLARE_METATYPE(Folder)
Q_DECLARE_METATYPE(Inner)
Q_DECLARE_METATYPE(Fill)

class TestOtherUsers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // QTest calls init before each data row, not just once per test function, so no row starts
    // with the process state of the one before.
    void init() { resetProcessState(); }

    void linksFollowed_data();
    void linksFollowed();
    void foldersOnTheWay_data();
    void foldersOnTheWay();
    void plantedStateHome();
    void groupWritableOnlyForThePrivateGroup_data();
    void groupWritableOnlyForThePrivateGroup();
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
    void sizeLimitOfAFileThatSaysItIsEmpty_data();
    void sizeLimitOfAFileThatSaysItIsEmpty();

private:
    // The program's user for the checks that need a private group: an account made
    // for this test, or the machine's own user with one.
    TestUser me() const { return m_accounts.value("me", programUser()); }
    // Matches me(): either the made account is there, or me() falls back to programUser() and the
    // machine's own user has to have a private group. Rows that depend on such a group are skipped
    // when this is false.
    bool havePrivateGroup() const { return m_accounts.contains("me") || userWithPrivateGroup(); }

    MadeAccounts m_made;
    // Accounts by the key that initTestCase gives them. A key is missing when its account could
    // not be made, so look it up with contains or with a fallback value.
    QMap<QString, TestUser> m_accounts;
};

void TestOtherUsers::initTestCase()
{
    // A user with a private group, and three users whose primary group only looks private:
    const auto add = [this](const QString& key, std::optional<TestUser> user) {
        // makeUser gives no value when it made no account. The key is then left out, and the tests
        // that need it skip instead of failing.
        if (user)
            m_accounts.insert(key, *user);
    };
    add("me", m_made.makeUser("me"));
    // - one more member is listed in it;
    add("listed", m_made.makeUser("listed"));
    // The account "listed" has to be made first, since this one joins its group by name. No test
    // runs as this member; its mere presence makes the group of "listed" a shared one.
    add("listed's member", m_made.makeUser("member", {}, { m_made.nameOf("listed") }));
    // - it is the primary group that users share;
    add("users", m_made.makeUser("user", QStringLiteral("users")));
    // - another user has it as primary group, and is not listed in it.
    add("host", m_made.makeUser("host"));
    // The tie shows only in the lodger's own account entry. A check that looks at the group's
    // member list alone would take the group of "host" for a private one.
    add("host's lodger", m_made.makeUser("lodger", m_made.nameOf("host")));
}

void TestOtherUsers::linksFollowed_data()
{
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<Who>("linkOwner");
    QTest::addColumn<bool>("targetExists");
    // A link counts only if its owner is the program's user or root and nobody else can swap it in
    // its folder. Both conditions are needed: another user's link fails even in an own folder, and
    // an own link fails in an open one.
    QTest::addColumn<bool>("followed");
    QTest::newRow("own folder, own link") << own << Who::Me << true << true;
    QTest::newRow("own folder, root's link") << own << Who::Root << true << true;
    QTest::newRow("own folder, link of another user") << own << Who::Other << true << false;
    QTest::newRow("own folder of the private group, own link") << ownOfPrivateGroup << Who::Me << true << true;
    QTest::newRow("own folder that another group may write, own link") << ownOfAnotherGroup << Who::Me << true << false;
    QTest::newRow("sticky shared folder, own link") << sticky << Who::Me << true << true;
    QTest::newRow("sticky shared folder, root's link") << sticky << Who::Root << true << true;
    QTest::newRow("sticky shared folder, link of another user") << sticky << Who::Other << true << false;
    QTest::newRow("shared folder without sticky bit, link of another user") << openToAll << Who::Other << true << false;
    // The link is the user's own, but in this folder another user could put a different one in its
    // place at any moment, so its owner proves nothing.
    QTest::newRow("shared folder without sticky bit, own link") << openToAll << Who::Me << true << false;
    // Even an own link is not followed when its target is missing: a save through it would create
    // a file somewhere else.
    QTest::newRow("own folder, own dangling link") << own << Who::Me << false << false;
    QTest::newRow("sticky shared folder, dangling link of another user") << sticky << Who::Other << false << false;
}

void TestOtherUsers::linksFollowed()
{
    QFETCH(Folder, folder);
    QFETCH(Who, linkOwner);
    QFETCH(bool, targetExists);
    QFETCH(bool, followed);
    // For example, own has mode 0755 without group write and runs on any machine, while
    // ownOfPrivateGroup has 0775 and needs a user whose group is private.
    if (folder.needsPrivateGroup() && !havePrivateGroup())
        QSKIP("no user with a private group");
    TestFolders folders;
    const TestUser me = this->me();
    // The tree is handed over before the folders and links of the case are made, so that those
    // keep the owners the row asks for.
    giveTreeTo(folders.root(), me);
    // The link leads to a file of the program's user that must not be overwritten.
    const QString home = folders.root() + "/home";
    const QString target = home + "/.bashrc";
    // The text is a valid settings line, so following the link shows as POP3 = original and not
    // just as a missing error.
    const QByteArray original = "POP3=original\r\n";
    QVERIFY(makeFolder(home, own, me));
    if (targetExists)
        QVERIFY(plant(target, original, me, me.gid, 0644));
    const QString shared = folders.root() + "/shared";
    QVERIFY(makeFolder(shared, folder, me));
    const QString link = shared + "/zemlot.ini";
    QVERIFY(QFile::link(target, link));
    // Root has just made the link, so it belongs to root until this call; the row's owner has to
    // be set on the link itself.
    QVERIFY(giveTo(link, userOf(linkOwner, me)));

    // The child works in the shared folder and finds zemlot.ini there by way of the link. What it
    // changes in memory stays in the child, so the test sees only the lambda's result and the
    // files left behind.
    VERIFY_AS(me, shared, [&] {
        loadServerSettings();
        // The result is kept and not returned at once, so both writes are tried even after a wrong
        // read and the file checks below mean something.
        const bool read = expect(serverSettings().pop3Server == (followed ? "original" : ""), "read as expected");
        serverSettings().pop3Server = QStringLiteral("saved");
        saveServerSettings();
        const bool profileWritten = settings::ProfileFile(link).setValue("EXEINI", "NAME", "x");
        return read && expect(profileWritten == followed, "profile write as expected");
    });
    // A save must write to the target and leave the link in place; putting a new file over the
    // link's name would turn it into a plain file.
    QVERIFY(QFileInfo(link).isSymLink());
    if (!targetExists) {
        QVERIFY(!QFileInfo::exists(target));
        // Home stays empty: neither .bashrc nor a temporary file for it was made beside the
        // missing target.
        QCOMPARE(entriesOf(home), QStringList {});
    } else if (followed) {
        // Two writes add up here. saveServerSettings replaces POP3=original with its four lines,
        // and setValue then reads that file and appends the section with NAME=x.
        QCOMPARE(contentOf(target), QByteArray("SMTP=\r\nPOP3=saved\r\nMAIL=\r\nAPOP=0\r\n[EXEINI]\r\nNAME=x\r\n"));
    } else {
        QCOMPARE(contentOf(target), original);
    }
    QCOMPARE(entriesOf(shared), QStringList { QStringLiteral("zemlot.ini") });
}

void TestOtherUsers::foldersOnTheWay_data()
{
    // The settings lie in a folder "inner" of the program's user, inside a folder
    // "way"; either may instead be something that another user controls.
    QTest::addColumn<Folder>("way");
    QTest::addColumn<Inner>("inner");
    // used stands for what is reached by its full path: profile, made folders, server memory and
    // key. workingFolderUsed stands for zemlot.ini, which is found through the current folder.
    // They differ when only the link on the path is untrusted, because the process already stands
    // in the real folder behind it.
    QTest::addColumn<bool>("used");
    QTest::addColumn<bool>("workingFolderUsed");
    QTest::newRow("own folders") << own << Inner { own } << true << true;
    QTest::newRow("root's folder") << roots << Inner { own } << true << true;
    QTest::newRow("own folder of the private group (umask 002)") << ownOfPrivateGroup << Inner { own } << true << true;
    QTest::newRow("folder of another user") << others << Inner { own } << false << false;
    QTest::newRow("shared folder without sticky bit") << openToAll << Inner { own } << false << false;
    QTest::newRow("folder that another group may write") << ownOfAnotherGroup << Inner { own } << false << false;
    QTest::newRow("sticky shared folder, own folder in it") << sticky << Inner { own } << true << true;
    QTest::newRow("sticky shared folder, open folder of another user in it")
        << sticky << Inner { othersOpen } << false << false;
    // A working folder is where the process is, whatever link led there.
    QTest::newRow("own link to an own folder") << own << Inner { own, Who::Me } << true << true;
    QTest::newRow("root's link to an own folder") << own << Inner { own, Who::Root } << true << true;
    QTest::newRow("link of another user to an own folder") << own << Inner { own, Who::Other } << false << true;
    // The open folder holds only the link. The real folder lies beside it under the test's root,
    // so the working folder is fine while the path through the link is not.
    QTest::newRow("own link to an own folder, in a shared folder without sticky bit")
        << openToAll << Inner { own, Who::Me } << false << true;
}

void TestOtherUsers::foldersOnTheWay()
{
    QFETCH(Folder, way);
    QFETCH(Inner, inner);
    QFETCH(bool, used);
    QFETCH(bool, workingFolderUsed);
    if (way.needsPrivateGroup() && !havePrivateGroup())
        QSKIP("no user with a private group");
    TestFolders folders;
    const TestUser me = this->me();
    giveTreeTo(folders.root(), me);
    const QString wayFolder = folders.root() + "/way";
    QVERIFY(makeFolder(wayFolder, way, me));
    const QString innerPath = wayFolder + "/inner";
    // Where the files really are: inner itself, or the folder its link leads to.
    QString real = innerPath;
    // With a link the real folder is made outside "way", so "way" guards only the link and not the
    // files themselves.
    if (inner.linkOf) {
        real = folders.root() + "/real";
        QVERIFY(makeFolder(real, inner.folder, me));
        QVERIFY(QFile::link(real, innerPath));
        QVERIFY(giveTo(innerPath, userOf(*inner.linkOf, me)));
    } else {
        QVERIFY(makeFolder(innerPath, inner.folder, me));
    }
    const QByteArray settingsBefore = "POP3=original\r\n";
    const QByteArray profileBefore = "[EXEINI]\r\nNAME=original\r\n";
    // Both files belong to the program's user and have harmless modes, so whether they are used
    // depends on the folders and links alone.
    QVERIFY(plant(real + "/zemlot.ini", settingsBefore, me, me.gid, 0644));
    QVERIFY(plant(real + "/iniIdPass.ini", profileBefore, me, me.gid, 0600));

    VERIFY_AS(me, innerPath, [&] {
        loadServerSettings();
        const bool loaded
            = expect(serverSettings().pop3Server == (workingFolderUsed ? "original" : ""), "zemlot.ini read");
        serverSettings().pop3Server = QStringLiteral("saved");
        saveServerSettings();
        settings::ProfileFile profile(innerPath + "/iniIdPass.ini");
        // A refused file gives no value at all, which differs from a key that is there but empty;
        // the check below relies on that.
        const std::optional<QString> name = profile.value("EXEINI", "NAME");
        const bool read = expect(used ? name == QStringLiteral("original") : !name, "profile read");
        const bool written = expect(profile.setValue("EXEINI", "NAME3", "1") == used, "profile written");
        const bool made
            = expect(settings::makeFolders(innerPath + "/made/pemtak", settings::NewFileAccess::OwnerOnly) == used,
                "folders made");
        settings::ServerMemoryFile memory(innerPath + "/state/pemtak");
        // rememberTls has to make the state folders and its file first, and spokeTls then asks for
        // the same server, so one refused way has to fail both.
        const bool remembered = expect(memory.rememberTls("mail.example.jp") == used, "server remembered");
        const bool known = expect(memory.spokeTls("mail.example.jp") == used, "server known");
        // The protection key is made, read and used only where the settings may be: on
        // a way that no other user can change, the key cannot be taken or swapped.
        // The key made on the way that passes: the real folder, when the way to it differs.
        settings::setProtectionKeyFolderForTesting(real + "/keys");
        const QByteArray sealed = settings::protectSecret("secret");
        // protectSecret returns empty bytes when it has no usable key. For another user's link,
        // used is false but real differs from innerPath, so sealing through the real folder works
        // and leaves a key that the next check must refuse through the link.
        const bool sealedThere = expect(sealed.isEmpty() != (used || real != innerPath), "the key made");
        settings::setProtectionKeyFolderForTesting(innerPath + "/keys");
        const bool opened
            = expect(settings::recoverSecret(sealed) == (used ? std::optional<QByteArray>("secret") : std::nullopt),
                "the key read");
        // Passing the earlier sealed value asks for a replacement of it. Nothing may come back
        // unless the key can be reached through innerPath.
        const bool keyMade = expect(settings::protectSecret("secret", sealed).isEmpty() != used, "the key used");
        settings::setProtectionKeyFolderForTesting({});
        // The results are joined only here, so one wrong step does not hide the others and each
        // failed one has printed its message.
        return loaded && read && written && made && remembered && known && sealedThere && opened && keyMade;
    });
    // Back in the parent, root reads the files at their real place. A refused working folder has
    // to leave the old bytes untouched, not merely fail to load them.
    QCOMPARE(contentOf(real + "/zemlot.ini"),
        workingFolderUsed ? QByteArray("SMTP=\r\nPOP3=saved\r\nMAIL=\r\nAPOP=0\r\n") : settingsBefore);
    QCOMPARE(contentOf(real + "/iniIdPass.ini"), used ? profileBefore + "NAME3=1\r\n" : profileBefore);
    QStringList expected { QStringLiteral("iniIdPass.ini"), QStringLiteral("zemlot.ini") };
    // "made" and "state" come from calls that went through innerPath. "keys" also appears when
    // just the real folder passed, because the first sealing step wrote there directly.
    if (used)
        expected << QStringLiteral("made") << QStringLiteral("state");
    if (used || real != innerPath)
        expected << QStringLiteral("keys");
    expected.sort();
    QCOMPARE(entriesOf(real), expected);
}

void TestOtherUsers::plantedStateHome()
{
    // Another user plants the state home as a link to an open folder of theirs, where
    // "servers" leads to a file of the program's user.
    TestFolders folders;
    const TestUser me = programUser();
    giveTreeTo(folders.root(), me);
    const QString home = folders.root() + "/home";
    const QString victim = home + "/.bashrc";
    const QByteArray original = "alias ls='ls --color'\n";
    QVERIFY(makeFolder(home, own, me));
    QVERIFY(plant(victim, original, me, me.gid, 0644));
    const QString theirs = folders.root() + "/theirs";
    QVERIFY(makeFolder(theirs, othersOpen, me));
    QVERIFY(makeFolder(theirs + "/pemtak", othersOpen, me));
    // The whole chain is shared/state to theirs, then pemtak/servers to home/.bashrc. It ends at a
    // file that the program's user may write, so ordinary permissions would not stop a write; only
    // the check of the way does.
    QVERIFY(QFile::link(victim, theirs + "/pemtak/servers"));
    QVERIFY(giveTo(theirs + "/pemtak/servers", otherUser()));
    const QString shared = folders.root() + "/shared";
    QVERIFY(makeFolder(shared, sticky, me));
    const QString stateHome = shared + "/state";
    QVERIFY(QFile::link(theirs, stateHome));
    QVERIFY(giveTo(stateHome, otherUser()));

    VERIFY_AS(me, home, [&] {
        // The path names the planted link as the state home, and the server memory, the profile
        // write and the new folder all have to pass through it.
        settings::ServerMemoryFile memory(stateHome + "/pemtak");
        return expect(!memory.rememberTls("mail.example.jp"), "nothing remembered")
            && expect(!memory.spokeTls("mail.example.jp"), "nothing known")
            && expect(!settings::ProfileFile(stateHome + "/pemtak/servers").setValue("EXEINI", "NAME", "x"),
                "no profile written")
            && expect(!settings::makeFolders(stateHome + "/pemtak/more", settings::NewFileAccess::OwnerOnly),
                "no folder made");
    });
    QCOMPARE(contentOf(victim), original);
    QCOMPARE(entriesOf(home), QStringList { QStringLiteral(".bashrc") });
    // Just the planted link is left, so neither the folder "more" nor a temporary file was made on
    // the other user's ground.
    QCOMPARE(entriesOf(theirs + "/pemtak"), QStringList { QStringLiteral("servers") });
}

void TestOtherUsers::groupWritableOnlyForThePrivateGroup_data()
{
    QTest::addColumn<QString>("account");
    // The four accounts get files with the same modes and differ only in who else belongs to their
    // primary group, so the group lookup alone decides the result.
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the user's own group, no other member") << "me" << true;
    QTest::newRow("the user's own group, another member listed") << "listed" << false;
    QTest::newRow("a primary group that users share") << "users" << false;
    QTest::newRow("the user's own group, the primary group of another user") << "host" << false;
}

void TestOtherUsers::groupWritableOnlyForThePrivateGroup()
{
    QFETCH(QString, account);
    QFETCH(bool, trusted);
    if (!m_accounts.contains(account))
        QSKIP("needs root, to make accounts");
    const TestUser user = m_accounts.value(account);
    TestFolders folders;
    // Both folders and files go to the account under test and not to programUser(), since the
    // group that is judged is the one of the user running the child.
    giveTreeTo(folders.root(), user);
    // Files as Debian's umask 002 makes them: writable by the owner's primary group.
    QVERIFY(plant(folders.workDir() + "/zemlot.ini", "POP3=planted\r\n", user, user.gid, 0664));
    QVERIFY(plant(folders.dataDir() + "/iniIdPass.ini", "[EXEINI]\r\nNAME=planted\r\n", user, user.gid, 0664));

    VERIFY_AS(user, folders.workDir(), [&] {
        loadServerSettings();
        const bool read = expect(serverSettings().pop3Server == (trusted ? "planted" : ""), "zemlot.ini")
            && expect(readProfileText(profile::idFile, profile::userIdKey) == (trusted ? "planted" : ""), "NAME");
        // The save runs whether or not the file was trusted on reading. zemlot.ini is written
        // whole from memory and needs nothing from the old file, whereas a profile write has to
        // keep the other entries and so depends on a file it may read.
        serverSettings().pop3Server = QStringLiteral("saved");
        saveServerSettings();
        writeProfileText(profile::idFile, profile::userIdKey, "saved");
        return read;
    });
    // The save keeps the group's write access only for the private group; a profile
    // file that others may write is not changed.
    QCOMPARE(contentOf(folders.workDir() + "/zemlot.ini"), QByteArray("SMTP=\r\nPOP3=saved\r\nMAIL=\r\nAPOP=0\r\n"));
    // When the group is not private, the group write bit goes: 0664 without 0020 is 0644.
    QCOMPARE(modeOf(folders.workDir() + "/zemlot.ini"), mode_t(trusted ? 0664 : 0644));
    QCOMPARE(contentOf(folders.dataDir() + "/iniIdPass.ini"),
        QByteArray(trusted ? "[EXEINI]\r\nNAME=saved\r\n" : "[EXEINI]\r\nNAME=planted\r\n"));
}

void TestOtherUsers::readsOnlyTrustedFiles_data()
{
    QTest::addColumn<Who>("owner");
    QTest::addColumn<GroupOf>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("own, 0644") << Who::Me << GroupOf::Mine << 0644 << true;
    QTest::newRow("own, 0600") << Who::Me << GroupOf::Mine << 0600 << true;
    QTest::newRow("own, group-writable by the own private group") << Who::Me << GroupOf::Mine << 0664 << true;
    QTest::newRow("own, group-writable by another group") << Who::Me << GroupOf::Other << 0664 << false;
    QTest::newRow("own, writable by all") << Who::Me << GroupOf::Mine << 0666 << false;
    // Mode 0602 has no group write, so this row tests the write bit for others on its own.
    QTest::newRow("own, writable by others only") << Who::Me << GroupOf::Mine << 0602 << false;
    // Root can change any file anyway, so a file of root's that nobody else may write is as good
    // as an own one.
    QTest::newRow("root's, 0644") << Who::Root << GroupOf::Owner << 0644 << true;
    QTest::newRow("root's, group-writable") << Who::Root << GroupOf::Owner << 0664 << false;
    QTest::newRow("another user's, 0644") << Who::Other << GroupOf::Owner << 0644 << false;
    // The group does not help here: a file's owner can change its content and mode at any time,
    // whatever group it carries.
    QTest::newRow("another user's, in the own private group, 0644") << Who::Other << GroupOf::Mine << 0644 << false;
}

void TestOtherUsers::readsOnlyTrustedFiles()
{
    QFETCH(Who, owner);
    QFETCH(GroupOf, group);
    QFETCH(int, mode);
    QFETCH(bool, trusted);
    // Only rows with group write depend on the private group: 0664 has the bit 0020 and may be
    // skipped, 0602 lacks it and runs everywhere.
    if (group == GroupOf::Mine && (mode & S_IWGRP) && !userWithPrivateGroup())
        QSKIP("no user with a private group on this machine");
    TestFolders folders;
    const TestUser me = programUser();
    giveTreeTo(folders.root(), me);
    const TestUser user = userOf(owner, me);
    const gid_t gid = groupOf(group, user, me);
    // The planted values differ from what an unread file gives, an empty text or 0, so a refused
    // file can be told from one that was read.
    QVERIFY(plant(folders.workDir() + "/zemlot.ini", "POP3=planted\r\nAPOP=1\r\n", user, gid, mode_t(mode)));
    QVERIFY(plant(folders.dataDir() + "/ini.ini", "[EXEINI]\r\nNUMBER=1\r\n", user, gid, mode_t(mode)));
    QVERIFY(plant(
        folders.dataDir() + "/iniIdPass.ini", "[EXEINI]\r\nNAME=planted\r\nNAME2=clear\r\n", user, gid, mode_t(mode)));

    VERIFY_AS(me, folders.workDir(), [&] {
        loadServerSettings();
        return expect(serverSettings().pop3Server == (trusted ? "planted" : ""), "zemlot.ini")
            && expect(serverSettings().useApop == (trusted ? 1 : 0), "APOP")
            && expect(readProfileNumber(profile::optionFile, profile::disconnectKey) == (trusted ? 1 : 0), "ini.ini")
            && expect(readProfileText(profile::idFile, profile::userIdKey) == (trusted ? "planted" : ""), "NAME")
            && expect(readStoredPassword() == (trusted ? "clear" : ""), "NAME2");
    });
}

void TestOtherUsers::savesOnlyIntoTrustedFiles_data()
{
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<Who>("owner");
    QTest::addColumn<GroupOf>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("saved");
    // modeAfter is the full mode expected after the save. The write bit for others goes, the one
    // for the group stays only with the private group, and a refused file keeps the mode it had.
    QTest::addColumn<int>("modeAfter");
    QTest::newRow("own 0644 file keeps its mode") << own << Who::Me << GroupOf::Mine << 0644 << true << 0644;
    QTest::newRow("own file writable by all loses write for others")
        << own << Who::Me << GroupOf::Other << 0666 << true << 0644;
    QTest::newRow("own file of the own private group stays group-writable")
        << own << Who::Me << GroupOf::Mine << 0664 << true << 0664;
    QTest::newRow("own file of another group loses group write")
        << own << Who::Me << GroupOf::Other << 0664 << true << 0644;
    // The folder allows no new file, so the old one has to be rewritten in place. Its loose mode
    // must be tightened there too, from 0666 to 0644.
    QTest::newRow("own file writable by all in an own read-only folder, rewritten in place")
        << ownReadOnly << Who::Me << GroupOf::Other << 0666 << true << 0644;
    QTest::newRow("own file writable by all in a sticky shared folder")
        << sticky << Who::Me << GroupOf::Other << 0666 << true << 0644;
    QTest::newRow("another user's file writable by all, sticky shared folder")
        << sticky << Who::Other << GroupOf::Owner << 0666 << false << 0666;
    // The mode 0666 would let the program's user write this file, and the own folder would even
    // allow replacing it. The save is still refused because another user owns it.
    QTest::newRow("another user's file writable by all, own folder")
        << own << Who::Other << GroupOf::Owner << 0666 << false << 0666;
}

void TestOtherUsers::savesOnlyIntoTrustedFiles()
{
    QFETCH(Folder, folder);
    QFETCH(Who, owner);
    QFETCH(GroupOf, group);
    QFETCH(int, mode);
    QFETCH(bool, saved);
    QFETCH(int, modeAfter);
    if (group == GroupOf::Mine && (mode & S_IWGRP) && !userWithPrivateGroup())
        QSKIP("no user with a private group on this machine");
    TestFolders folders;
    const TestUser me = programUser();
    giveTreeTo(folders.root(), me);
    const QString shared = folders.root() + "/shared";
    QVERIFY(makeFolder(shared, folder, me));
    const QString file = shared + "/zemlot.ini";
    const QByteArray old = "POP3=old\r\n";
    const TestUser user = userOf(owner, me);
    QVERIFY(plant(file, old, user, groupOf(group, user, me), mode_t(mode)));

    // The child only saves and reports success by itself; content, mode, owner and leftovers are
    // judged by the parent from the file system.
    VERIFY_AS(me, shared, [] {
        serverSettings().pop3Server = QStringLiteral("saved");
        saveServerSettings();
        return true;
    });
    QCOMPARE(contentOf(file), saved ? QByteArray("SMTP=\r\nPOP3=saved\r\nMAIL=\r\nAPOP=0\r\n") : old);
    QCOMPARE(modeOf(file), mode_t(modeAfter));
    // In the refused rows the file must still belong to the other user, which shows that it was
    // not quietly replaced by an own one.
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
    // The umask only takes bits away from fixed starting modes: 0644 becomes 0640 and 0755 becomes
    // 0750 under 027, while 0600 and 0700 have nothing left for it to remove. Under umask 000 the
    // starting modes themselves show.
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
        // The key folder has to be set before writeStoredPassword, which makes the key on its
        // first use. The umask was changed in the child only, so the parent and later rows keep
        // theirs.
        settings::setProtectionKeyFolderForTesting(dataHome + "/pemtak");
        saveServerSettings();
        writeProfileText(profile::optionFile, profile::disconnectKey, "1");
        writeStoredPassword(QStringLiteral("secret"));
        return true;
    });
    QCOMPARE(modeOf(folders.workDir() + "/zemlot.ini"), mode_t(sharedFile));
    QCOMPARE(modeOf(folders.dataDir() + "/ini.ini"), mode_t(privateFile));
    QCOMPARE(modeOf(folders.dataDir() + "/iniIdPass.ini"), mode_t(privateFile));
    // The folders above the key's own are ordinary ones that other programs share, so they follow
    // the umask; only the last one is closed to everybody else.
    QCOMPARE(modeOf(folders.root() + "/home"), mode_t(folder));
    QCOMPARE(modeOf(folders.root() + "/home/.local"), mode_t(folder));
    QCOMPARE(modeOf(dataHome), mode_t(folder));
    QCOMPARE(modeOf(dataHome + "/pemtak"), mode_t(privateFolder));
    QCOMPARE(modeOf(dataHome + "/pemtak/protection.key"), mode_t(0600));
}

void TestOtherUsers::keyOnlyWhenPrivate_data()
{
    QTest::addColumn<bool>("fifo"); // a FIFO in place of the key file
    QTest::addColumn<Who>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("usable");
    QTest::newRow("own, 0600") << false << Who::Me << 0600 << true;
    // The key is only read here, so the owner needs no write access to it. Any bit for group or
    // others, even read alone, makes the key unusable.
    QTest::newRow("own, 0400") << false << Who::Me << 0400 << true;
    QTest::newRow("own, 0640") << false << Who::Me << 0640 << false;
    QTest::newRow("own, 0644") << false << Who::Me << 0644 << false;
    QTest::newRow("own, 0604") << false << Who::Me << 0604 << false;
    QTest::newRow("another user's, 0644") << false << Who::Other << 0644 << false;
    QTest::newRow("root's, 0644") << false << Who::Root << 0644 << false;
    QTest::newRow("own FIFO") << true << Who::Me << 0600 << false;
    QTest::newRow("FIFO of another user") << true << Who::Other << 0666 << false;
}

void TestOtherUsers::keyOnlyWhenPrivate()
{
    QFETCH(bool, fifo);
    QFETCH(Who, owner);
    QFETCH(int, mode);
    QFETCH(bool, usable);
    TestFolders folders;
    const TestUser me = programUser();
    // A value protected under the very key that is then planted.
    const QString rootKeys = folders.root() + "/root-keys";
    QVERIFY(QDir().mkpath(rootKeys));
    // The parent runs as root, so it can use a key file that root owns with 0600. The same key
    // bytes are planted again below, so a refusal there is due to the file's owner, mode or type
    // and not to a wrong key.
    QVERIFY(plant(rootKeys + "/protection.key", someKey(), { 0, 0 }, 0, 0600));
    settings::setProtectionKeyFolderForTesting(rootKeys);
    const QByteArray sealed = settings::protectSecret("secret");
    // Makes sure that sealing worked. With an empty value the refused rows would find no password
    // for the wrong reason and still pass.
    QVERIFY(sealed.startsWith("{pemtak1}"));
    QVERIFY(QDir().mkpath(folders.keyDir()));
    const QString key = folders.keyDir() + "/protection.key";
    const TestUser user = userOf(owner, me);
    QVERIFY(folders.write("program/★MailData/iniIdPass.ini", "[EXEINI]\r\nNAME2=" + sealed + "\r\n"));
    // Comes before the key is planted, which would otherwise lose the owner that the row gives it.
    giveTreeTo(folders.root(), me);
    if (fifo) {
        // mkfifo is subject to the umask, so a FIFO asked for with 0666 may end up as 0644. The
        // later checks compare with the state recorded in before, not with the row's mode.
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
        if (!expect(readStoredPassword() == (usable ? "secret" : ""), "the stored password"))
            return false;
        writeStoredPassword(QStringLiteral("typed"));
        const QByteArray stored = contentOf(folders.dataDir() + "/iniIdPass.ini");
        // Without a usable key the new password must not be stored at all: neither in clear text
        // nor in place of the sealed value that the right key could still open.
        if (!usable)
            return expect(stored == "[EXEINI]\r\nNAME2=" + sealed + "\r\n", "NAME2 kept as it was");
        return expect(stored.startsWith("[EXEINI]\r\nNAME2={pemtak1}"), "NAME2 protected")
            && expect(readStoredPassword() == "typed", "the new password");
    });
    QVERIFY(timer.elapsed() < 5000); // a FIFO must not block
    // A refused key stays where it is, as it is, and is copied nowhere.
    const struct stat after = statOf(key);
    // A key file that was deleted and made anew would have another inode, even with the same
    // bytes, mode and owner.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    // A FIFO is left out because opening it for reading would wait for a writer.
    if (!fifo)
        QCOMPARE(contentOf(key), someKey());
    QCOMPARE(entriesOf(folders.keyDir()), QStringList { QStringLiteral("protection.key") });
}

void TestOtherUsers::sizeLimit_data()
{
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    const qint64 limit = settings::fileSizeLimit;
    // A key and then further entries, cut at size.
    const Fill entries = [](const TestFolders& folders, const QString& file, qint64 size) {
        // The head is 20 bytes long. For size 60 the loop adds K= with 40 letters and a line end,
        // 44 bytes, which makes 64, and truncate cuts that to 60. The file may therefore end in
        // the middle of its last entry.
        QByteArray bytes = "[EXEINI]\r\nNAME=big\r\n";
        while (bytes.size() < size)
            bytes += "K=" + QByteArray(qMin<qint64>(60, size - bytes.size()), 'v') + "\r\n";
        bytes.truncate(size);
        return folders.write(QDir(folders.root()).relativeFilePath(file), bytes);
    };
    // A key and then line feeds up to size.
    const Fill lineFeeds = [](const TestFolders& folders, const QString& file, qint64 size) {
        // The count has to stay positive, so size must be larger than the 20 bytes of the head.
        QByteArray bytes = "[EXEINI]\r\nNAME=big\r\n";
        bytes += QByteArray(size - bytes.size(), '\n');
        return folders.write(QDir(folders.root()).relativeFilePath(file), bytes);
    };
    // A key and then a hole up to size, which takes no room on the disk.
    const Fill sparse = [](const TestFolders& folders, const QString& file, qint64 size) {
        return folders.write(QDir(folders.root()).relativeFilePath(file), "[EXEINI]\r\nNAME=big\r\n")
            && ::truncate(encoded(file).constData(), off_t(size)) == 0;
    };
    QTest::newRow("a real file") << entries << qint64(60) << true;
    QTest::newRow("entries up to the limit") << entries << limit << true;
    QTest::newRow("one byte over the limit") << entries << limit + 1 << false;
    QTest::newRow("line feeds up to the limit") << lineFeeds << limit << true;
    QTest::newRow("2 MiB of line feeds") << lineFeeds << (qint64(2) << 20) << false;
    // The file claims 1 GiB but occupies hardly any disk space. Reading it whole before checking
    // the limit would break the bounds on time and memory in the test.
    QTest::newRow("1 GiB sparse file") << sparse << (qint64(1) << 30) << false;
}

void TestOtherUsers::sizeLimit()
{
    QFETCH(Fill, fill);
    QFETCH(qint64, size);
    QFETCH(bool, read);
    TestFolders folders;
    const QString file = folders.dataDir() + "/iniIdPass.ini";
    QVERIFY(fill(folders, file, size));
    // Small enough to compare whole afterwards (the sparse file is not).
    const bool comparable = size <= (qint64(4) << 20);
    QCOMPARE(QFileInfo(file).size(), size);
    const QByteArray before = comparable ? contentOf(file) : QByteArray();
    giveTreeTo(folders.root(), programUser());

    VERIFY_AS(programUser(), folders.workDir(), [&] {
        rusage start {};
        ::getrusage(RUSAGE_SELF, &start);
        QElapsedTimer timer;
        timer.start();
        const QString name = readProfileText(profile::idFile, profile::userIdKey);
        const qint64 elapsed = timer.elapsed();
        rusage end {};
        ::getrusage(RUSAGE_SELF, &end);
        // On Linux ru_maxrss is the highest resident size so far, in KiB. The difference is how
        // far this read raised that peak, even if the memory has been freed again since.
        const long grownKiB = end.ru_maxrss - start.ru_maxrss;
        qInfo("read in %lld ms, resident size grown by %ld KiB", elapsed, grownKiB);
        // A file too large to read is kept as it is, not replaced by one of a single key.
        writeProfileText(profile::idFile, QStringLiteral("NAME3"), "1");
        return expect(name == (read ? "big" : ""), "the value read") && expect(elapsed <= 100, "fast")
            && expect(grownKiB <= 8 * 1024, "small");
    });
    // A change is made only when the file is read and stays within the limit.
    const bool changed = read && size + qint64(qstrlen("NAME3=1\r\n")) <= settings::fileSizeLimit;
    // NAME3=1 with its line end takes 9 bytes. The 60-byte file may grow to hold it, while the
    // file that exactly fills the limit is read but not changed, since the result would be 9 bytes
    // too long.
    QCOMPARE(QFileInfo(file).size() > size, changed);
    if (!changed && comparable)
        QCOMPARE(contentOf(file), before);
}

void TestOtherUsers::sizeLimitOfAFileThatSaysItIsEmpty_data()
{
    // /proc/self/maps says it is empty and holds a line per mapping of the process:
    // read whole, it grows as it is read. The limits are the program's own.
    QTest::addColumn<int>("mappings");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("read");
    const qint64 settingsLimit = settings::fileSizeLimit;
    const qint64 authoritiesLimit = qint64(1) << 20;
    // No extra pages are mapped here, so the file holds just the mappings that the process has
    // anyway.
    QTest::newRow("settings file, under the limit") << 0 << settingsLimit << true;
    QTest::newRow("settings file, past the limit") << 2000 << settingsLimit << false;
    QTest::newRow("authorities, past the settings limit") << 2000 << authoritiesLimit << true;
    // With 12-digit addresses a line for an unnamed mapping takes 49 bytes, so 2000 of them make
    // about 98 000 bytes, below 1 MiB, and 30000 make about 1 470 000, above it.
    QTest::newRow("authorities, past their limit") << 30000 << authoritiesLimit << false;
}

void TestOtherUsers::sizeLimitOfAFileThatSaysItIsEmpty()
{
    QFETCH(int, mappings);
    QFETCH(qint64, limit);
    QFETCH(bool, read);
    const QString file = QStringLiteral("/proc/self/maps");
    // The stated size is 0, so a limit checked against the size alone would let this file pass;
    // the bytes have to be counted while reading.
    QCOMPARE(QFileInfo(file).size(), 0);
    // Pages of alternating access, which the kernel cannot merge into one mapping.
    const long page = ::sysconf(_SC_PAGESIZE);
    void* area = nullptr;
    if (mappings > 0) {
        area = ::mmap(nullptr, size_t(page) * size_t(mappings), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(area != MAP_FAILED);
        // Each second page loses its read access, so neighbours differ and each page becomes a
        // mapping of its own: 2000 pages take 1000 calls and add about 2000 lines.
        for (int i = 0; i < mappings; i += 2)
            QCOMPARE(::mprotect(static_cast<char*>(area) + i * page, size_t(page), PROT_NONE), 0);
    }
    const settings::FileContent content = settings::readSettingsFile(file, limit);
    // The area has to stay mapped until both reads are done, otherwise this second one would
    // measure a shorter file than the first one saw.
    const qint64 real = contentOf(file).size();
    if (area != nullptr)
        ::munmap(area, size_t(page) * size_t(mappings));
    // Confirms that the mappings really put the file on the side of the limit that the row claims;
    // if not, the message gives the size found.
    QVERIFY2((real > limit) == !read, qPrintable(QStringLiteral("%1 bytes").arg(real)));
    QCOMPARE(content.bytes.has_value(), read);
    // The reason is checked too, so a file refused for its owner or mode would not pass as one
    // that is too large.
    QCOMPARE(content.refusal, read ? settings::Refusal::None : settings::Refusal::TooLarge);
    // The stack's line stands near the end of the list, so finding it shows that the content was
    // not cut short.
    if (read)
        QVERIFY(content.bytes->contains("[stack]"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOtherUsers)

#include "tst_otherusers.moc"

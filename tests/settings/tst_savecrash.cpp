// A save that dies half-way must leave the old file or the new one, never a
// broken one. The test runs itself as a child that saves in a loop and kills
// it with SIGKILL at random moments.
#include "settings/FileAccess.h"
#include "settings/Profile.h"
#include "settings/ServerMemoryFile.h"
#include "settings/ServerSettings.h"

#include "platform/ProgramFolder.h"
#include "system/ProcessHardening.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <QDirIterator>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets the time a file was last changed to seconds ago.
bool age(const QString& path, int seconds)
{
    const timespec now { ::time(nullptr) - seconds, 0 };
    const timespec times[2] = { now, now };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Large enough that a save takes a while, within the size limit of a settings file.
ServerSettings settingsA() { return { QString(40000, QLatin1Char('a')), "pop.a", "a@example.jp", 0 }; }
ServerSettings settingsB() { return { "smtp.b", QString(60000, QLatin1Char('b')), "b@example.jp", 1 }; }

QByteArray bytesOf(const ServerSettings& s)
{
    return "SMTP=" + s.smtpServer.toUtf8() + "\r\nPOP3=" + s.pop3Server.toUtf8() + "\r\nMAIL=" + s.mailAddress.toUtf8()
        + "\r\nAPOP=" + QByteArray::number(s.useApop) + "\r\n";
}

QString profileValue(char c) { return QString(c == 'a' ? 40000 : 60000, QLatin1Char(c)); }

QByteArray profileBytesOf(char c) { return "[EXEINI]\r\nNAME=" + profileValue(c).toUtf8() + "\r\nNAME3=1\r\n"; }

// A settings file that a save can cut short, in a folder that is both the
// working folder and the program's folder; kind names it to a child.
struct SavedFile {
    const char* kind;
    QString path; // below that folder
    QByteArray a;
    QByteArray b;
    void (*save)(bool a); // writes A or B
    void (*saveAnother)(); // writes neither A nor B
    void (*saveOverKiB)(); // writes a content over 1 KiB
};

const SavedFile serverFile {
    .kind = "server",
    .path = QStringLiteral("zemlot.ini"),
    .a = bytesOf(settingsA()),
    .b = bytesOf(settingsB()),
    .save =
        [](bool a) {
            serverSettings() = a ? settingsA() : settingsB();
            saveServerSettings();
        },
    .saveAnother =
        [] {
            serverSettings() = {};
            saveServerSettings();
        },
    .saveOverKiB =
        [] {
            serverSettings() = settingsB();
            saveServerSettings();
        },
};

const SavedFile profileFile {
    .kind = "profile",
    .path = QStringLiteral("★MailData/iniIdPass.ini"),
    .a = profileBytesOf('a'),
    .b = profileBytesOf('b'),
    .save =
        [](bool a) {
            writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), profileValue(a ? 'a' : 'b'));
        },
    .saveAnother
    = [] { writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), QStringLiteral("after")); },
    .saveOverKiB =
        [] {
            writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), QString(3000, QLatin1Char('n')));
        },
};

// The file of the kind a test handed its child.
const SavedFile& savedFile(const char* kind)
{
    return std::strcmp(kind, serverFile.kind) == 0 ? serverFile : profileFile;
}

// The child: saves A and B in turn until it is killed.
[[noreturn]] void saveForever(const SavedFile& file, const char* folder)
{
    QDir::setCurrent(QString::fromLocal8Bit(folder));
    platform::setProgramFolderForTesting(QString::fromLocal8Bit(folder));
    for (bool a = false;; a = !a)
        file.save(a);
}

// The child: saves B once with files limited to a few kilobytes, as on a full disk.
int saveOnFullDisk(const char* folder)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit { 4096, 4096 };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    QDir::setCurrent(QString::fromLocal8Bit(folder));
    serverSettings() = settingsB();
    saveServerSettings();
    return 0;
}

constexpr uid_t nobody = 65534;

// The child: set up as the program sets itself up, then saves once under a file-size
// limit of 1 KiB. Under root it first becomes an ordinary user, so that a read-only
// folder binds it.
int saveUnderSizeLimit(const SavedFile& file, const char* folder)
{
    platform::hardenProcess();
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        return 77;
    rlimit limit { 1024, 1024 };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    QDir::setCurrent(QString::fromLocal8Bit(folder));
    platform::setProgramFolderForTesting(QString::fromLocal8Bit(folder));
    file.saveOverKiB();
    return 0;
}

void giveTreeToNobody(const QString& folder)
{
    ::lchown(QFile::encodeName(folder).constData(), nobody, nobody);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody);
}

// The folder of a file, among a test's folders.
using FolderOf = std::function<QString(const TestFolders&)>;
// Writes a file in folder, as the program does; false when it did not.
using Write = std::function<bool(const QString& folder)>;

} // namespace

Q_DECLARE_METATYPE(const SavedFile*)
Q_DECLARE_METATYPE(FolderOf)
Q_DECLARE_METATYPE(Write)

class TestSaveCrash : public QObject {
    Q_OBJECT
private slots:
    void init() { resetProcessState(); }
    void killedSaveLeavesOldOrNew_data();
    void killedSaveLeavesOldOrNew();
    void staleTemporariesGoAtTheNextWrite_data();
    void staleTemporariesGoAtTheNextWrite();
    void fullDiskKeepsOldFile();
    void sizeLimitKeepsOldFile_data();
    void sizeLimitKeepsOldFile();
};

void TestSaveCrash::killedSaveLeavesOldOrNew_data()
{
    QTest::addColumn<const SavedFile*>("saved");
    QTest::newRow("server settings file") << &serverFile;
    QTest::newRow("profile file") << &profileFile;
}

void TestSaveCrash::killedSaveLeavesOldOrNew()
{
    QFETCH(const SavedFile*, saved);
    TestFolders folders;
    const QString file = QStringLiteral("work/") + saved->path;
    const QByteArray& a = saved->a;
    const QByteArray& b = saved->b;
    const QString folder = folders.workDir();
    QVERIFY(QDir(folder).mkdir(QStringLiteral("★MailData")));

    int sawA = 0, sawB = 0;
    const int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        QVERIFY(folders.write(file, a));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--save-forever"), QString::fromLatin1(saved->kind), folder });
        QVERIFY(child.waitForStarted(5000));
        QThread::msleep(20 + QRandomGenerator::global()->bounded(40));
        child.kill();
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QByteArray now = folders.read(file);
        QVERIFY2(now == a || now == b, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
        ++(now == a ? sawA : sawB);
    }
    // The kills leave temporary files; a minute on, the next save takes them away.
    const QString where = QFileInfo(folders.root() + '/' + file).path();
    const QString name = QFileInfo(file).fileName();
    const QStringList left = entriesOf(where).filter(QRegularExpression(QStringLiteral("^\\..*\\.tmp$")));
    qInfo("old file %d times, new file %d times, %lld temporary files left", sawA, sawB, left.size());
    for (const QString& entry : left)
        QVERIFY(age(where + '/' + entry, 2 * 60));
    platform::setProgramFolderForTesting(folder);
    saved->saveAnother();
    platform::setProgramFolderForTesting(folders.programDir());
    QCOMPARE(entriesOf(where).filter(QRegularExpression(QStringLiteral("^\\."))), QStringList {});
    QVERIFY(entriesOf(where).contains(name));
}

void TestSaveCrash::staleTemporariesGoAtTheNextWrite_data()
{
    QTest::addColumn<FolderOf>("folderOf");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Write>("write");
    QTest::addColumn<QStringList>("alsoMade"); // beside the file
    QTest::newRow("server settings file")
        << FolderOf(&TestFolders::workDir) << "zemlot.ini" << Write([](const QString&) {
               saveServerSettings();
               return true;
           })
        << QStringList();
    QTest::newRow("profile file") << FolderOf(&TestFolders::dataDir) << "iniIdPass.ini" << Write([](const QString&) {
        writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), QStringLiteral("x"));
        return true;
    }) << QStringList();
    QTest::newRow("server memory") << FolderOf([](const TestFolders& folders) {
        return folders.root() + "/state";
    }) << "servers" << Write([](const QString& folder) {
        return settings::ServerMemoryFile(folder).rememberTls(QStringLiteral("mail.example.jp"));
    }) << QStringList { "servers.lock" };
}

void TestSaveCrash::staleTemporariesGoAtTheNextWrite()
{
    QFETCH(FolderOf, folderOf);
    QFETCH(QString, name);
    QFETCH(Write, write);
    QFETCH(QStringList, alsoMade);
    TestFolders folders;
    const QString folder = folderOf(folders);
    QVERIFY(QDir().mkpath(folder));
    // Left by writes cut short, of this file and of others; the ages are seconds.
    const QList<QPair<QString, int>> planted {
        { '.' + name + ".0ld.tmp", 65 },
        { '.' + name + ".y0ung.tmp", 55 },
        { '.' + name + ".0ld.bak", 3600 },
        { ".ini.ini.0ld.tmp", 3600 },
        { '.' + name + ".x.0ld.tmp", 3600 },
    };
    for (const auto& [entry, seconds] : planted) {
        QVERIFY(folders.write(QDir(folders.root()).relativeFilePath(folder + '/' + entry), "partial"));
        QVERIFY(age(folder + '/' + entry, seconds));
    }
    QVERIFY(write(folder));
    QStringList expected { name, '.' + name + ".y0ung.tmp", '.' + name + ".0ld.bak", ".ini.ini.0ld.tmp",
        '.' + name + ".x.0ld.tmp" };
    expected << alsoMade;
    expected.sort();
    QCOMPARE(entriesOf(folder), expected);
    QCOMPARE(settings::staleTemporaryAge, std::chrono::seconds(60));
}

void TestSaveCrash::fullDiskKeepsOldFile()
{
    TestFolders folders;
    const QByteArray a("SMTP=old\r\nPOP3=old\r\nMAIL=old\r\nAPOP=1\r\n");
    QVERIFY(folders.write(QStringLiteral("work/zemlot.ini"), a));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--save-on-full-disk"), folders.workDir() });
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(folders.read(QStringLiteral("work/zemlot.ini")), a);
    QCOMPARE(QDir(folders.workDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("zemlot.ini") });
}

void TestSaveCrash::sizeLimitKeepsOldFile_data()
{
    QTest::addColumn<const SavedFile*>("saved");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<bool>("inPlace");
    // Old content below the limit; the new one above it. What follows the changed
    // key must survive too.
    const QByteArray oldServer = "SMTP=" + QByteArray(600, 'o') + "\r\nPOP3=old\r\nMAIL=old\r\nAPOP=1\r\n";
    const QByteArray oldProfile = "[EXEINI]\r\nNAME=" + QByteArray(600, 'o') + "\r\nNAME2={pemtak1}kept\r\nNAME3=1\r\n";
    QTest::newRow("server settings file") << &serverFile << oldServer << false;
    QTest::newRow("server settings file in a read-only folder") << &serverFile << oldServer << true;
    QTest::newRow("profile file") << &profileFile << oldProfile << false;
    QTest::newRow("profile file in a read-only folder") << &profileFile << oldProfile << true;
}

void TestSaveCrash::sizeLimitKeepsOldFile()
{
    QFETCH(const SavedFile*, saved);
    QFETCH(QByteArray, old);
    QFETCH(bool, inPlace);
    TestFolders folders;
    const QFileInfo place(folders.workDir() + '/' + saved->path);
    const QString folder = place.path();
    const QString name = place.fileName();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(folders.write(QDir(folders.root()).relativeFilePath(folder + '/' + name), old));
    if (::geteuid() == 0)
        giveTreeToNobody(folders.root());
    if (inPlace)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--save-under-size-limit"), QString::fromLatin1(saved->kind), folders.workDir() });
    QVERIFY(child.waitForFinished(10000));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    if (child.exitCode() == 77)
        QSKIP("cannot run as an ordinary user");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(folders.read(QDir(folders.root()).relativeFilePath(folder + '/' + name)), old);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { name });
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--save-under-size-limit") == 0)
        return saveUnderSizeLimit(savedFile(argv[2]), argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--save-forever") == 0)
        saveForever(savedFile(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--save-on-full-disk") == 0)
        return saveOnFullDisk(argv[2]);
    QCoreApplication app(argc, argv);
    TestSaveCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savecrash.moc"

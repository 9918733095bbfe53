/*
 * Checks how the server settings are read from and written to zemlot.ini in the current working
 * directory. The load and save functions take no path, so a test first builds a TestFolders tree,
 * whose work folder serves as that directory, then calls them and looks at the object behind
 * serverSettings() or at the bytes on disk. That object is shared by the whole process, so init
 * resets it before each test function and row. The file tests cover the text format, and the
 * others cover links, modes, special files and folders that can't be written.
 */
#include "settings/ServerSettings.h"

#include "tests/settings/OrdinaryUser.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString fileName = QStringLiteral("zemlot.ini");

// Field values before a load, so that a test sees which fields a file leaves alone.
const ServerSettings before { QStringLiteral("old-smtp"), QStringLiteral("old-pop3"), QStringLiteral("old-mail"), 3 };

// Marks a literal as raw Shift-JIS bytes; nothing is converted. The length is taken up to the
// first zero byte, so the text must not contain one.
QByteArray shiftJis(const char* bytes) { return QByteArray(bytes); }

// Follows links, so for a linked settings file it tells the mode of the target. A failed stat
// gives 0, which none of the tests expects.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Puts something at path, the place of the file, in the test's folders; false when that failed.
using Plant = std::function<bool(const TestFolders& folders, const QString& path)>;

} // namespace

// Needed so that whole settings and planting functions can be stored in table columns and fetched
// again by the tests.
Q_DECLARE_METATYPE(ServerSettings)
Q_DECLARE_METATYPE(Plant)

class TestServerSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each row, so values loaded by one row can't
    // make the next one pass.
    void init() { serverSettings() = before; }

    void loads_data();
    void loads();
    void apopValue_data();
    void apopValue();
    void ignoresWhatIsNotARegularFile_data();
    void ignoresWhatIsNotARegularFile();
    void readsThroughLinkToFile();
    void ignoresUnreadableFile();
    void followsWorkingDirectory();

    void savesExactBytes_data();
    void savesExactBytes();
    void roundTrips_data();
    void roundTrips();
    void saveKeepsModeAndLink();
    void saveRefusesDanglingLink();
    void newFileFollowsUmask();
    void saveInReadOnlyFolder();
    void saveRefusesFolderOfThatName();
};

// Each row gives the bytes of a file and the three texts expected after loading it. Where a row
// expects a value of "before", the file must have left that field untouched.
void TestServerSettings::loads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("smtp");
    QTest::addColumn<QString>("pop3");
    QTest::addColumn<QString>("mail");

    const QString a100(100, QLatin1Char('a'));
    // This character takes three bytes in UTF-8, which tells a limit in characters from a limit in
    // bytes.
    const QString kana100(100, QChar(0x30E1));
    // Lies beyond the basic plane, so a QString holds it as two units while it has to count as one
    // character.
    const QString smile = QStringLiteral("\U0001F600");

    QTest::newRow("all three texts") << QByteArray(
        "SMTP=smtp.example.jp\r\nPOP3=pop.example.jp\r\nMAIL=me@example.jp\r\nAPOP=1\r\n")
                                     << "smtp.example.jp"
                                     << "pop.example.jp"
                                     << "me@example.jp";
    QTest::newRow("empty file") << QByteArray() << before.smtpServer << before.pop3Server << before.mailAddress;
    QTest::newRow("last line without line end")
        << QByteArray("POP3=pop") << before.smtpServer << "pop" << before.mailAddress;
    QTest::newRow("lower-case key ignored")
        << QByteArray("pop3=pop\r\nSmtp=s\r\n") << before.smtpServer << before.pop3Server << before.mailAddress;
    QTest::newRow("blank before key ignored")
        << QByteArray(" POP3=pop\r\n") << before.smtpServer << before.pop3Server << before.mailAddress;
    QTest::newRow("key without equals ignored")
        << QByteArray("POP3 pop\r\nPOP3\r\n") << before.smtpServer << before.pop3Server << before.mailAddress;
    // A key with nothing after the equals sign is a real value: it empties the field, unlike a
    // line without the sign, which leaves the field alone.
    QTest::newRow("key alone gives empty text")
        << QByteArray("SMTP=\r\n") << "" << before.pop3Server << before.mailAddress;
    QTest::newRow("blanks of the value kept")
        << QByteArray("POP3= pop \r\n") << before.smtpServer << " pop " << before.mailAddress;
    QTest::newRow("quotes and equals are plain")
        << QByteArray("MAIL=\"a=b\";c\r\n") << before.smtpServer << before.pop3Server << "\"a=b\";c";
    QTest::newRow("later line wins") << QByteArray("POP3=first\r\nPOP3=second\r\n") << before.smtpServer << "second"
                                     << before.mailAddress;
    QTest::newRow("120 characters cut to 100")
        << ("MAIL=" + QByteArray(120, 'a') + "\r\n") << before.smtpServer << before.pop3Server << a100;
    // The value is 360 bytes long. A limit of 100 bytes would keep only 33 whole characters, but
    // 100 are expected.
    QTest::newRow("100 characters, not bytes")
        << ("MAIL=" + QString(120, QChar(0x30E1)).toUtf8()) << before.smtpServer << before.pop3Server << kana100;
    // 101 characters are 202 QString units, and 100 characters or 200 units must remain. Counting
    // units would stop after 50.
    QTest::newRow("character beyond the basic plane counts once")
        << ("SMTP=" + smile.repeated(101).toUtf8()) << smile.repeated(100) << before.pop3Server << before.mailAddress;
    // Line feeds without a carriage return become part of the value, so the first key swallows the
    // other two lines and their fields stay as they were.
    QTest::newRow("LF alone does not end a line") << QByteArray("SMTP=a\nPOP3=b\nMAIL=c\n") << "a\nPOP3=b\nMAIL=c\n"
                                                  << before.pop3Server << before.mailAddress;
    // The value runs on through the line feed: 60 letters, the line feed, the 5 characters of
    // "MAIL=" and 34 more letters make exactly 100.
    QTest::newRow("LF-only lines run to 100 characters")
        << ("POP3=" + QByteArray(60, 'p') + "\nMAIL=" + QByteArray(60, 'm') + "\n") << before.smtpServer
        << QString(QString(60, QLatin1Char('p')) + "\nMAIL=" + QString(34, QLatin1Char('m'))) << before.mailAddress;
    QTest::newRow("CR alone ends a line") << QByteArray("SMTP=a\rPOP3=b") << "a"
                                          << "b" << before.mailAddress;
    // CR and LF end the first line together. The extra LF then stands in front of POP3, so that
    // line no longer starts with a key and is ignored.
    QTest::newRow("second LF begins the next line")
        << QByteArray("SMTP=a\r\n\nPOP3=b\r\n") << "a" << before.pop3Server << before.mailAddress;
    QTest::newRow("UTF-8 value") << QByteArray("POP3=\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB\r\n") << before.smtpServer
                                 << QStringLiteral("メール") << before.mailAddress;
    // The encoding is settled for each value and not for the file as a whole. The last bytes also
    // fix two mappings: 81 60 gives the full-width tilde, and 5c stays a backslash.
    QTest::newRow("Shift-JIS value beside UTF-8 value")
        << QByteArray("SMTP=\xE3\x83\xA1\r\nMAIL=" + shiftJis("\x93\xfa\x96\x7b\x8c\xea\x81\x60\x5c") + "\r\n")
        << QStringLiteral("メ") << before.pop3Server << QStringLiteral("日本語～\\");
    QTest::newRow("byte-order mark skipped")
        << QByteArray("\xEF\xBB\xBFSMTP=s\r\n") << "s" << before.pop3Server << before.mailAddress;
    // Only a mark at the very start of the file is dropped. In the first value it stays as a
    // character, and before POP3 it keeps the key from being recognised.
    QTest::newRow("U+FEFF later is a character")
        << QByteArray("SMTP=\xEF\xBB\xBFs\r\n\xEF\xBB\xBFPOP3=p\r\n") << QStringLiteral("\uFEFFs") << before.pop3Server
        << before.mailAddress;
}

void TestServerSettings::loads()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, smtp);
    QFETCH(QString, pop3);
    QFETCH(QString, mail);
    TestFolders folders;
    // Written before the load because the function looks for the file in the work folder by itself
    // and gets no name from the test.
    QVERIFY(folders.write(QStringLiteral("work/zemlot.ini"), file));

    loadServerSettings();

    QCOMPARE(serverSettings().smtpServer, smtp);
    QCOMPARE(serverSettings().pop3Server, pop3);
    QCOMPARE(serverSettings().mailAddress, mail);
}

// The value is read as a number, rounded to a whole one and held within 16 bits, from -32768 to
// 32767. Text that is not a number gives 0, but a file without the line keeps the old value.
void TestServerSettings::apopValue_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("expected");

    QTest::newRow("no APOP line keeps the value") << QByteArray("POP3=p\r\n") << int(before.useApop);
    QTest::newRow("one") << QByteArray("APOP=1") << 1;
    QTest::newRow("zero") << QByteArray("APOP=0") << 0;
    QTest::newRow("empty") << QByteArray("APOP=") << 0;
    QTest::newRow("letters") << QByteArray("APOP=yes") << 0;
    QTest::newRow("blank before digit") << QByteArray("APOP= 1") << 1;
    // An exact half goes to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2.
    // Ordinary rounding away from zero would give 1, 2 and 3.
    QTest::newRow("half to even, down") << QByteArray("APOP=0.5") << 0;
    QTest::newRow("half to even, up") << QByteArray("APOP=1.5") << 2;
    QTest::newRow("two and a half") << QByteArray("APOP=2.5") << 2;
    QTest::newRow("minus a half") << QByteArray("APOP=-0.5") << 0;
    QTest::newRow("above a half") << QByteArray("APOP=0.51") << 1;
    QTest::newRow("negative") << QByteArray("APOP=-1") << -1;
    QTest::newRow("hexadecimal") << QByteArray("APOP=&H10") << 16;
    QTest::newRow("largest") << QByteArray("APOP=32767") << 32767;
    QTest::newRow("smallest") << QByteArray("APOP=-32768") << -32768;
    QTest::newRow("above 16 bits saturates") << QByteArray("APOP=40000") << 32767;
    QTest::newRow("below 16 bits saturates") << QByteArray("APOP=-40000") << -32768;
    // Rounding gives 32768, one above the top, so the range has to be checked on the rounded value
    // too.
    QTest::newRow("rounding up past the top saturates") << QByteArray("APOP=32767.5") << 32767;
    // Taken as 65535 and cut to 32767. Reading the same digits as a signed 16-bit number would
    // give -1.
    QTest::newRow("hexadecimal above 16 bits") << QByteArray("APOP=&HFFFF") << 32767;
    // Too large for the integer types, and C++ leaves converting such a floating-point value
    // undefined. The range has to be settled before the conversion.
    QTest::newRow("far beyond") << QByteArray("APOP=1E300") << 32767;
    QTest::newRow("later line wins") << QByteArray("APOP=1\r\nAPOP=0\r\n") << 0;
}

void TestServerSettings::apopValue()
{
    QFETCH(QByteArray, file);
    QFETCH(int, expected);
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/zemlot.ini"), file));
    loadServerSettings();
    // Both sides are cast to int because QCOMPARE wants matching types and the table column holds
    // an int.
    QCOMPARE(int(serverSettings().useApop), expected);
}

void TestServerSettings::ignoresWhatIsNotARegularFile_data()
{
    QTest::addColumn<Plant>("plant");
    QTest::newRow("folder") << Plant(
        [](const TestFolders& folders, const QString&) { return QDir(folders.workDir()).mkdir(fileName); });
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    QTest::newRow("FIFO") << Plant([](const TestFolders&, const QString& path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    });
    QTest::newRow("dangling link") << Plant([](const TestFolders& folders, const QString& path) {
        return QFile::link(folders.root() + "/nowhere.ini", path);
    });
    QTest::newRow("link to a folder") << Plant(
        [](const TestFolders& folders, const QString& path) { return QFile::link(folders.root(), path); });
    // The link itself looks harmless, but its target delivers zero bytes without end. The kind of
    // file has to be judged after following the link.
    QTest::newRow("link to a device") << Plant(
        [](const TestFolders&, const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); });
}

void TestServerSettings::ignoresWhatIsNotARegularFile()
{
    QFETCH(Plant, plant);
    TestFolders folders;
    // The planting function returns false when it could not set the scene, so a test that had
    // nothing to ignore can't pass unnoticed.
    QVERIFY(plant(folders, folders.workDir() + "/zemlot.ini"));

    loadServerSettings(); // a FIFO must not block, /dev/zero must not be read forever

    QCOMPARE(serverSettings().pop3Server, before.pop3Server);
    QCOMPARE(int(serverSettings().useApop), int(before.useApop));
}

void TestServerSettings::readsThroughLinkToFile()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("elsewhere/real.ini"), "POP3=linked\r\n"));
    // The target is relative to the folder that holds the link, so from work it leads to the
    // neighbouring folder elsewhere.
    QVERIFY(QFile::link(QStringLiteral("../elsewhere/real.ini"), folders.workDir() + "/zemlot.ini"));
    loadServerSettings();
    QCOMPARE(serverSettings().pop3Server, QStringLiteral("linked"));
}

void TestServerSettings::ignoresUnreadableFile()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/zemlot.ini"), "POP3=secret\r\n"));
    // Leaves only the owner's write bit, so the file exists and is a regular file but can't be
    // read by an ordinary user.
    QCOMPARE(::chmod("zemlot.ini", 0200), 0);
    // Root may read a file whatever its mode, so the check has to run as an ordinary user to mean
    // anything.
    VERIFY_AS_ORDINARY_USER(folders.root(), [] {
        loadServerSettings();
        // The access test proves that the file really was unreadable for this user; without it, an
        // unchanged field would not show why the load did nothing.
        return ::access("zemlot.ini", R_OK) != 0 && serverSettings().pop3Server == before.pop3Server;
    });
}

void TestServerSettings::followsWorkingDirectory()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/zemlot.ini"), "POP3=in-work\r\n"));
    // A decoy with another value: reading from the program folder in place of the working
    // directory would show up at once.
    QVERIFY(folders.write(QStringLiteral("program/zemlot.ini"), "POP3=in-program\r\n"));
    QVERIFY(QDir(folders.root()).mkdir(QStringLiteral("other")));

    loadServerSettings();
    QCOMPARE(serverSettings().pop3Server, QStringLiteral("in-work"));

    // The directory changes between load and save. The save must go by the current one and must
    // not remember where the values came from.
    QVERIFY(QDir::setCurrent(folders.root() + "/other"));
    serverSettings().pop3Server = QStringLiteral("saved-in-other");
    saveServerSettings();
    // The file that was loaded has to keep its old bytes, while the new folder gets a file of its
    // own.
    QCOMPARE(folders.read(QStringLiteral("work/zemlot.ini")), QByteArray("POP3=in-work\r\n"));
    QVERIFY(folders.read(QStringLiteral("other/zemlot.ini")).contains("POP3=saved-in-other\r\n"));
}

void TestServerSettings::savesExactBytes_data()
{
    QTest::addColumn<ServerSettings>("settings");
    QTest::addColumn<QByteArray>("expected");

    // Three lines of 7 bytes and one of 8 make the 29 in the row's name, counting two bytes for
    // each line end.
    QTest::newRow("all empty: 29 bytes") << ServerSettings {} << QByteArray("SMTP=\r\nPOP3=\r\nMAIL=\r\nAPOP=0\r\n");
    QTest::newRow("values") << ServerSettings { "smtp.example.jp", "pop.example.jp", "me@example.jp",
        1 } << QByteArray("SMTP=smtp.example.jp\r\nPOP3=pop.example.jp\r\nMAIL=me@example.jp\r\nAPOP=1\r\n");
    QTest::newRow("negative APOP") << ServerSettings { "", "", "", -32768 }
                                   << QByteArray("SMTP=\r\nPOP3=\r\nMAIL=\r\nAPOP=-32768\r\n");
    QTest::newRow("UTF-8 without byte-order mark") << ServerSettings { QStringLiteral("日本"), "", "",
        0 } << QByteArray("SMTP=\xE6\x97\xA5\xE6\x9C\xAC\r\nPOP3=\r\nMAIL=\r\nAPOP=0\r\n");
    // Saving does not shorten a value, though loading keeps only 100 characters. Such a value
    // therefore doesn't survive a save and a load unchanged.
    QTest::newRow("long value written whole") << ServerSettings { "", "", QString(150, QLatin1Char('m')),
        0 } << QByteArray("SMTP=\r\nPOP3=\r\nMAIL=" + QByteArray(150, 'm') + "\r\nAPOP=0\r\n");
}

void TestServerSettings::savesExactBytes()
{
    QFETCH(ServerSettings, settings);
    QFETCH(QByteArray, expected);
    TestFolders folders;
    // If the save wrote over the start without shortening the file, some of these 500 letters
    // would remain after the new text.
    QVERIFY(folders.write(QStringLiteral("work/zemlot.ini"), QByteArray(500, 'x'))); // longer than the new file
    serverSettings() = settings;
    saveServerSettings();
    QCOMPARE(folders.read(QStringLiteral("work/zemlot.ini")), expected);
    // Hidden entries are listed too, so a temporary file left behind by the save would be noticed.
    QCOMPARE(QDir(folders.workDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { fileName });
}

// The texts stay within the 100 characters that loading keeps; the third row sits exactly on that
// limit. The last row shows that a number other than 0 and 1 is not reduced to a yes or no.
void TestServerSettings::roundTrips_data()
{
    QTest::addColumn<ServerSettings>("settings");
    QTest::newRow("plain") << ServerSettings { "smtp.example.jp", "pop.example.jp", "me@example.jp", 1 };
    QTest::newRow("blanks, quotes, equals") << ServerSettings { " s ", "\"p\"", "a=b=c", 0 };
    QTest::newRow("100 characters each") << ServerSettings { QString(100, QChar(0x65E5)),
        QString(100, QLatin1Char('p')), QString(100, QLatin1Char('@')), 1 };
    QTest::newRow("empty texts") << ServerSettings { "", "", "", 0 };
    QTest::newRow("other APOP value") << ServerSettings { "", "p", "", -7 };
}

void TestServerSettings::roundTrips()
{
    QFETCH(ServerSettings, settings);
    TestFolders folders;
    serverSettings() = settings;
    saveServerSettings();
    // Overwrites the values between save and load. Without this step the comparisons would pass
    // even if loading did nothing.
    serverSettings() = before;
    loadServerSettings();
    QCOMPARE(serverSettings().smtpServer, settings.smtpServer);
    QCOMPARE(serverSettings().pop3Server, settings.pop3Server);
    QCOMPARE(serverSettings().mailAddress, settings.mailAddress);
    QCOMPARE(serverSettings().useApop, settings.useApop);
}

void TestServerSettings::saveKeepsModeAndLink()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("elsewhere/real.ini"), "POP3=old\r\n"));
    const QString real = folders.root() + "/elsewhere/real.ini";
    // A mode that differs from the usual default of a new file, so a save that created a fresh
    // file without copying the mode would be caught.
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    QVERIFY(QFile::link(QStringLiteral("../elsewhere/real.ini"), folders.workDir() + "/zemlot.ini"));

    serverSettings() = { "", "new", "", 0 };
    saveServerSettings();

    // Replacing the file by its name in the work folder would turn the link into a regular file.
    // The save has to reach the target and leave the link standing.
    QVERIFY(QFileInfo(folders.workDir() + "/zemlot.ini").isSymLink());
    QCOMPARE(
        folders.read(QStringLiteral("elsewhere/real.ini")), QByteArray("SMTP=\r\nPOP3=new\r\nMAIL=\r\nAPOP=0\r\n"));
    QCOMPARE(modeOf(real), mode_t(0640));
}

void TestServerSettings::saveRefusesDanglingLink()
{
    TestFolders folders;
    // The target's folder exists and only the file is missing, so creating it through the link
    // would be possible. Its absence afterwards is thus a refusal and not a failed path.
    QVERIFY(QDir(folders.root()).mkdir(QStringLiteral("elsewhere")));
    QVERIFY(QFile::link(QStringLiteral("../elsewhere/real.ini"), folders.workDir() + "/zemlot.ini"));
    resetProcessState();
    saveServerSettings();
    // A file is never made where a link points: someone else may have chosen the place.
    QVERIFY(!QFileInfo::exists(folders.root() + "/elsewhere/real.ini"));
    QVERIFY(QFileInfo(folders.workDir() + "/zemlot.ini").isSymLink());
    QCOMPARE(QDir(folders.root() + "/elsewhere").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {});
}

void TestServerSettings::newFileFollowsUmask()
{
    TestFolders folders;
    // New files start from 0666, and a mask of 027 takes away the group's write bit and all bits
    // of others, leaving 0640. The mask belongs to the process, so it is put back before the
    // check, which may return early.
    const mode_t saved = ::umask(027);
    saveServerSettings();
    ::umask(saved);
    QCOMPARE(modeOf(folders.workDir() + "/zemlot.ini"), mode_t(0640));
}

void TestServerSettings::saveInReadOnlyFolder()
{
    TestFolders folders;
    // Longer than the 30 bytes saved below, so rewriting the file in place must also cut off the
    // rest.
    QVERIFY(folders.write(QStringLiteral("work/zemlot.ini"), QByteArray(300, 'x')));
    QVERIFY(folders.write(QStringLiteral("locked/.keep"), ""));
    // Without write permission on the folder no file can be created, renamed or removed in it,
    // though an existing file may still be opened for writing.
    QCOMPARE(::chmod(".", 0555), 0);
    QCOMPARE(::chmod("../locked", 0555), 0);
    // Root is not held back by folder modes, so the steps run as an ordinary user. Results are
    // gathered in flags and returned as one value.
    VERIFY_AS_ORDINARY_USER(folders.root(), [] {
        serverSettings() = { "", "p", "", 0 };
        saveServerSettings(); // the folder is locked, the file itself is still writable
        QFile saved(QStringLiteral("zemlot.ini"));
        const bool rewritten = saved.open(QIODevice::ReadOnly)
            && saved.readAll() == QByteArray("SMTP=\r\nPOP3=p\r\nMAIL=\r\nAPOP=0\r\n");
        // No file and no way to make one: nothing happens.
        const bool moved = QDir::setCurrent(QStringLiteral("../locked"));
        // The current folder is now the locked one, which has no settings file. The save can't
        // create one and has to return quietly.
        saveServerSettings();
        // The access test confirms that the folder really refused writing, so the missing file is
        // not a matter of chance.
        return rewritten && moved && ::access(".", W_OK) != 0 && !QFileInfo::exists(QStringLiteral("zemlot.ini"));
    });
    // Write permission on both folders is needed again so that their contents can be removed when
    // the tree is cleaned up.
    QCOMPARE(::chmod(".", 0755), 0);
    QCOMPARE(::chmod("../locked", 0755), 0);
}

void TestServerSettings::saveRefusesFolderOfThatName()
{
    TestFolders folders;
    // Writing to this path makes zemlot.ini a folder with a file in it, so the save finds its name
    // taken by something it can't write as a file.
    QVERIFY(folders.write(QStringLiteral("work/zemlot.ini/inside"), "kept"));
    saveServerSettings();
    QCOMPARE(folders.read(QStringLiteral("work/zemlot.ini/inside")), QByteArray("kept"));
    // The folder must be the only entry left: no temporary file beside it and no settings file
    // under another name.
    QCOMPARE(QDir(folders.workDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { fileName });
}

// The settings need no display, so a main with a core application is enough. The .moc include
// belongs after the class, which is defined in this source file.
QTEST_GUILESS_MAIN(TestServerSettings)
#include "tst_serversettings.moc"

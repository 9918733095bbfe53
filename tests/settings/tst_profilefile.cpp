#include "settings/ProfileFile.h"

#include "tests/settings/OrdinaryUser.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QString profilePath(const TestFolders& folders) { return folders.workDir() + QStringLiteral("/test.ini"); }

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestProfileFile : public QObject {
    Q_OBJECT
private slots:
    void readsText_data();
    void readsText();
    void readsNumber_data();
    void readsNumber();
    void missingFileGivesDefaults();
    void readsTheFileAsItIsNow();

    void writes_data();
    void writes();
    void refusesLineBreakingWrites_data();
    void refusesLineBreakingWrites();
    void createsNothingWithoutFolder();
    void newFileIsOwnerOnly();
    void existingFileKeepsMode();
    void keepsUnreadableFile();
    void keepsWhatIsNotAFile();
};

void TestProfileFile::readsText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<quint32>("size");
    QTest::addColumn<QByteArray>("expected");

    const quint32 big = 256;
    QTest::newRow("plain") << QByteArray("[EXEINI]\r\nNAME=user\r\n") << QByteArray("NAME") << big
                           << QByteArray("user");
    QTest::newRow("names in other case") << QByteArray("[exeIni]\r\nnAmE=user\r\n") << QByteArray("NAME") << big
                                         << QByteArray("user");
    QTest::newRow("blanks and tabs trimmed") << QByteArray("  [ EXEINI ]  \r\n \t NAME \t= \t user x \t\r\n")
                                             << QByteArray("NAME") << big << QByteArray("user x");
    QTest::newRow("double quotes removed") << QByteArray("[EXEINI]\r\nNAME=\"  in quotes  \"\r\n") << QByteArray("NAME")
                                           << big << QByteArray("  in quotes  ");
    QTest::newRow("single quotes removed")
        << QByteArray("[EXEINI]\r\nNAME='x'\r\n") << QByteArray("NAME") << big << QByteArray("x");
    QTest::newRow("unmatched quotes kept")
        << QByteArray("[EXEINI]\r\nNAME=\"x'\r\n") << QByteArray("NAME") << big << QByteArray("\"x'");
    QTest::newRow("lone quote kept") << QByteArray("[EXEINI]\r\nNAME=\"\r\n") << QByteArray("NAME") << big
                                     << QByteArray("\"");
    QTest::newRow("inner quotes kept") << QByteArray("[EXEINI]\r\nNAME=a\"b\"\r\n") << QByteArray("NAME") << big
                                       << QByteArray("a\"b\"");
    QTest::newRow("equals inside value") << QByteArray("[EXEINI]\r\nNAME=a=b\r\n") << QByteArray("NAME") << big
                                         << QByteArray("a=b");
    QTest::newRow("empty value") << QByteArray("[EXEINI]\r\nNAME=\r\n") << QByteArray("NAME") << big << QByteArray();
    QTest::newRow("other section first") << QByteArray("[OTHER]\r\nNAME=x\r\n[EXEINI]\r\nNAME=y\r\n")
                                         << QByteArray("NAME") << big << QByteArray("y");
    QTest::newRow("key only in other section")
        << QByteArray("[EXEINI]\r\nX=1\r\n[OTHER]\r\nNAME=x\r\n") << QByteArray("NAME") << big << QByteArray("default");
    QTest::newRow("key before any section")
        << QByteArray("NAME=x\r\n[EXEINI]\r\n") << QByteArray("NAME") << big << QByteArray("default");
    QTest::newRow("first of two keys") << QByteArray("[EXEINI]\r\nNAME=1\r\nNAME=2\r\n") << QByteArray("NAME") << big
                                       << QByteArray("1");
    QTest::newRow("longer key does not match")
        << QByteArray("[EXEINI]\r\nNAME2=x\r\n") << QByteArray("NAME") << big << QByteArray("default");
    QTest::newRow("comment line") << QByteArray("[EXEINI]\r\n; NAME=old\r\nNAME=new\r\n") << QByteArray("NAME") << big
                                  << QByteArray("new");
    QTest::newRow("only a comment") << QByteArray("[EXEINI]\r\n;NAME=old\r\n") << QByteArray("NAME") << big
                                    << QByteArray("default");
    QTest::newRow("LF line ends") << QByteArray("[EXEINI]\nNAME=u\n") << QByteArray("NAME") << big << QByteArray("u");
    QTest::newRow("CR line ends") << QByteArray("[EXEINI]\rNAME=u\r") << QByteArray("NAME") << big << QByteArray("u");
    QTest::newRow("no line end at the end")
        << QByteArray("[EXEINI]\r\nNAME=u") << QByteArray("NAME") << big << QByteArray("u");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[EXEINI]\r\nNAME=u\r\n") << QByteArray("NAME") << big
                                     << QByteArray("u");
    QTest::newRow("text after header") << QByteArray("[EXEINI] ; settings\r\nNAME=u\r\n") << QByteArray("NAME") << big
                                       << QByteArray("u");
    QTest::newRow("cut to size - 1") << QByteArray("[EXEINI]\r\nNAME=abcdef\r\n") << QByteArray("NAME") << quint32(4)
                                     << QByteArray("abc");
    QTest::newRow("cut to 255 bytes") << QByteArray("[EXEINI]\r\nNAME=" + QByteArray(300, 'x')) << QByteArray("NAME")
                                      << big << QByteArray(255, 'x');
    QTest::newRow("cut before a UTF-8 character") << QByteArray("[EXEINI]\r\nNAME=a\xE3\x81\x82\xE3\x81\x84\r\n")
                                                  << QByteArray("NAME") << quint32(7) << QByteArray("a\xE3\x81\x82");
    QTest::newRow("cut before a Shift-JIS character") << QByteArray("[EXEINI]\r\nNAME=a\x82\xa0\x82\xa2\r\n")
                                                      << QByteArray("NAME") << quint32(5) << QByteArray("a\x82\xa0");
    QTest::newRow("Shift-JIS trail byte like ASCII") << QByteArray("[EXEINI]\r\nNAME=\x95\x5c\x95\x5c\r\n")
                                                     << QByteArray("NAME") << quint32(4) << QByteArray("\x95\x5c");
    QTest::newRow("buffer of one byte") << QByteArray("[EXEINI]\r\nNAME=abc\r\n") << QByteArray("NAME") << quint32(1)
                                        << QByteArray();
    QTest::newRow("no buffer") << QByteArray("[EXEINI]\r\nNAME=abc\r\n") << QByteArray("NAME") << quint32(0)
                               << QByteArray();
}

void TestProfileFile::readsText()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, key);
    QFETCH(quint32, size);
    QFETCH(QByteArray, expected);
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), file));
    QByteArray buffer("stale");
    const quint32 n = platform::GetPrivateProfileStringA("EXEINI", key, "default", buffer, size, profilePath(folders));
    QCOMPARE(buffer, expected);
    QCOMPARE(n, quint32(expected.size()));
}

void TestProfileFile::readsNumber_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("expected");
    const QByteArray header("[EXEINI]\r\n");
    QTest::newRow("one") << header + "NUMBER=1\r\n" << 1;
    QTest::newRow("two") << header + "NUMBER=2\r\n" << 2;
    QTest::newRow("names in other case") << QByteArray("[exeini]\r\nnumber=1\r\n") << 1;
    QTest::newRow("negative") << header + "NUMBER=-3\r\n" << -3;
    QTest::newRow("plus sign") << header + "NUMBER=+4\r\n" << 4;
    QTest::newRow("blanks") << header + "NUMBER =  5  \r\n" << 5;
    QTest::newRow("quoted") << header + "NUMBER=\"6\"\r\n" << 6;
    QTest::newRow("leading number") << header + "NUMBER=7abc\r\n" << 7;
    QTest::newRow("fraction cut") << header + "NUMBER=1.9\r\n" << 1;
    QTest::newRow("not a number") << header + "NUMBER=abc\r\n" << 0;
    QTest::newRow("hexadecimal is not read") << header + "NUMBER=0x10\r\n" << 0;
    QTest::newRow("empty value gives default") << header + "NUMBER=\r\n" << 9;
    QTest::newRow("missing key gives default") << header + "OTHER=1\r\n" << 9;
    QTest::newRow("missing section gives default") << QByteArray("[OTHER]\r\nNUMBER=1\r\n") << 9;
    QTest::newRow("saturates up") << header + "NUMBER=99999999999\r\n" << 2147483647;
    QTest::newRow("saturates down") << header + "NUMBER=-99999999999\r\n" << int(-2147483647 - 1);
}

void TestProfileFile::readsNumber()
{
    QFETCH(QByteArray, file);
    QFETCH(int, expected);
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), file));
    QCOMPARE(platform::GetPrivateProfileIntA("EXEINI", "NUMBER", 9, profilePath(folders)), expected);
}

void TestProfileFile::missingFileGivesDefaults()
{
    TestFolders folders;
    QByteArray buffer;
    QCOMPARE(platform::GetPrivateProfileStringA("EXEINI", "NAME", "", buffer, 256, profilePath(folders)), 0u);
    QCOMPARE(platform::GetPrivateProfileIntA("EXEINI", "NUMBER", 0, profilePath(folders)), 0);
    QVERIFY(QDir(folders.workDir()).mkdir(QStringLiteral("test.ini")));
    QCOMPARE(platform::GetPrivateProfileIntA("EXEINI", "NUMBER", 5, profilePath(folders)), 5);
}

void TestProfileFile::readsTheFileAsItIsNow()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\r\nNUMBER=1\r\n"));
    QCOMPARE(platform::GetPrivateProfileIntA("EXEINI", "NUMBER", 0, profilePath(folders)), 1);
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\r\nNUMBER=0\r\n"));
    QCOMPARE(platform::GetPrivateProfileIntA("EXEINI", "NUMBER", 0, profilePath(folders)), 0);
}

void TestProfileFile::writes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("empty file") << QByteArray() << QByteArray("NUMBER") << QByteArray("1")
                                << QByteArray("[EXEINI]\r\nNUMBER=1\r\n");
    QTest::newRow("replaced in place, all else kept")
        << QByteArray("; top\r\n[OTHER]\r\nNUMBER=5\r\n\r\n[exeini]\r\n  number = \"0\" \r\nNAME=u\r\n")
        << QByteArray("NUMBER") << QByteArray("1")
        << QByteArray("; top\r\n[OTHER]\r\nNUMBER=5\r\n\r\n[exeini]\r\nNUMBER=1\r\nNAME=u\r\n");
    QTest::newRow("added at the end of its section")
        << QByteArray("[EXEINI]\r\nNAME=u\r\n\r\n[OTHER]\r\nX=1\r\n") << QByteArray("NUMBER") << QByteArray("1")
        << QByteArray("[EXEINI]\r\nNAME=u\r\nNUMBER=1\r\n\r\n[OTHER]\r\nX=1\r\n");
    QTest::newRow("added before trailing blank lines")
        << QByteArray("[EXEINI]\r\nA=1\r\n\r\n\r\n") << QByteArray("NUMBER") << QByteArray("1")
        << QByteArray("[EXEINI]\r\nA=1\r\nNUMBER=1\r\n\r\n\r\n");
    QTest::newRow("section added at the end")
        << QByteArray("[OTHER]\r\nX=1\r\n") << QByteArray("NUMBER") << QByteArray("1")
        << QByteArray("[OTHER]\r\nX=1\r\n[EXEINI]\r\nNUMBER=1\r\n");
    QTest::newRow("file without final line end")
        << QByteArray("[OTHER]\r\nX=1") << QByteArray("NUMBER") << QByteArray("1")
        << QByteArray("[OTHER]\r\nX=1\r\n[EXEINI]\r\nNUMBER=1\r\n");
    QTest::newRow("section without final line end")
        << QByteArray("[EXEINI]\r\nNAME=u") << QByteArray("NUMBER") << QByteArray("1")
        << QByteArray("[EXEINI]\r\nNAME=u\r\nNUMBER=1\r\n");
    QTest::newRow("header alone") << QByteArray("[EXEINI]") << QByteArray("NUMBER") << QByteArray("1")
                                  << QByteArray("[EXEINI]\r\nNUMBER=1\r\n");
    QTest::newRow("LF file stays LF") << QByteArray("[EXEINI]\nNAME=u\n") << QByteArray("NUMBER") << QByteArray("1")
                                      << QByteArray("[EXEINI]\nNAME=u\nNUMBER=1\n");
    QTest::newRow("replaced line keeps its line end") << QByteArray("[EXEINI]\nNUMBER=0\r\nX=1") << QByteArray("NUMBER")
                                                      << QByteArray("1") << QByteArray("[EXEINI]\nNUMBER=1\r\nX=1");
    QTest::newRow("first of two keys replaced")
        << QByteArray("[EXEINI]\r\nNUMBER=0\r\nNUMBER=2\r\n") << QByteArray("NUMBER") << QByteArray("1")
        << QByteArray("[EXEINI]\r\nNUMBER=1\r\nNUMBER=2\r\n");
    QTest::newRow("comment left alone") << QByteArray("[EXEINI]\r\n;NUMBER=0\r\n") << QByteArray("NUMBER")
                                        << QByteArray("1") << QByteArray("[EXEINI]\r\n;NUMBER=0\r\nNUMBER=1\r\n");
    QTest::newRow("Shift-JIS line kept byte for byte")
        << QByteArray("[EXEINI]\r\nNAME=\x93\xfa\x96\x7b\r\nNAME3=0\r\n") << QByteArray("NAME3") << QByteArray("1")
        << QByteArray("[EXEINI]\r\nNAME=\x93\xfa\x96\x7b\r\nNAME3=1\r\n");
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF[EXEINI]\r\nNUMBER=0\r\n") << QByteArray("NUMBER")
                                          << QByteArray("1") << QByteArray("\xEF\xBB\xBF[EXEINI]\r\nNUMBER=1\r\n");
    QTest::newRow("empty value") << QByteArray("[EXEINI]\r\nNAME=u\r\n") << QByteArray("NAME") << QByteArray()
                                 << QByteArray("[EXEINI]\r\nNAME=\r\n");
    QTest::newRow("long UTF-8 value") << QByteArray() << QByteArray("NAME") << QByteArray(300, 'x')
                                      << QByteArray("[EXEINI]\r\nNAME=" + QByteArray(300, 'x') + "\r\n");
}

void TestProfileFile::writes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), before));
    QVERIFY(platform::WritePrivateProfileStringA("EXEINI", key, value, profilePath(folders)));
    QCOMPARE(folders.read(QStringLiteral("work/test.ini")), after);
    QCOMPARE(entriesOf(folders.workDir()), QStringList { QStringLiteral("test.ini") });

    QByteArray buffer;
    platform::GetPrivateProfileStringA("EXEINI", key, "", buffer, 1024, profilePath(folders));
    QCOMPARE(buffer, value);
}

void TestProfileFile::refusesLineBreakingWrites_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("LF in value") << QByteArray("EXEINI") << QByteArray("NAME") << QByteArray("u\nNAME2=x");
    QTest::newRow("CR in value") << QByteArray("EXEINI") << QByteArray("NAME") << QByteArray("u\rx");
    QTest::newRow("NUL in value") << QByteArray("EXEINI") << QByteArray("NAME") << QByteArray("u\0x", 3);
    QTest::newRow("equals in key") << QByteArray("EXEINI") << QByteArray("NA=ME") << QByteArray("u");
    QTest::newRow("empty key") << QByteArray("EXEINI") << QByteArray(" ") << QByteArray("u");
    QTest::newRow("key like a header") << QByteArray("EXEINI") << QByteArray("[NAME") << QByteArray("u");
    QTest::newRow("key like a comment") << QByteArray("EXEINI") << QByteArray(";NAME") << QByteArray("u");
    QTest::newRow("bracket in section") << QByteArray("EXE]INI") << QByteArray("NAME") << QByteArray("u");
    QTest::newRow("empty section") << QByteArray() << QByteArray("NAME") << QByteArray("u");
}

void TestProfileFile::refusesLineBreakingWrites()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    TestFolders folders;
    const QByteArray file("[EXEINI]\r\nNAME=old\r\n");
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), file));
    QVERIFY(!platform::WritePrivateProfileStringA(section, key, value, profilePath(folders)));
    QCOMPARE(folders.read(QStringLiteral("work/test.ini")), file);
}

void TestProfileFile::createsNothingWithoutFolder()
{
    TestFolders folders;
    const QString path = folders.workDir() + QStringLiteral("/missing/test.ini");
    QVERIFY(!platform::WritePrivateProfileStringA("EXEINI", "NUMBER", "1", path));
    QVERIFY(entriesOf(folders.workDir()).isEmpty());
}

void TestProfileFile::newFileIsOwnerOnly()
{
    TestFolders folders;
    const mode_t saved = ::umask(0);
    const bool written = platform::WritePrivateProfileStringA("EXEINI", "NAME2", "secret", profilePath(folders));
    ::umask(saved);
    QVERIFY(written);
    QCOMPARE(modeOf(profilePath(folders)), mode_t(0600));
}

void TestProfileFile::existingFileKeepsMode()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\r\n"));
    QCOMPARE(::chmod(QFile::encodeName(profilePath(folders)).constData(), 0644), 0);
    QVERIFY(platform::WritePrivateProfileStringA("EXEINI", "NUMBER", "1", profilePath(folders)));
    QCOMPARE(modeOf(profilePath(folders)), mode_t(0644));
}

void TestProfileFile::keepsUnreadableFile()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\r\nNAME=keep\r\n"));
    QCOMPARE(::chmod("test.ini", 0200), 0);
    const QString path = profilePath(folders);
    VERIFY_AS_ORDINARY_USER(folders.root(), [path] {
        // Writing would have to drop what cannot be read.
        return !platform::WritePrivateProfileStringA("EXEINI", "NUMBER", "1", path);
    });
    QCOMPARE(folders.read(QStringLiteral("work/test.ini")), QByteArray("[EXEINI]\r\nNAME=keep\r\n"));
}

void TestProfileFile::keepsWhatIsNotAFile()
{
    TestFolders folders;
    QVERIFY(QDir(folders.workDir()).mkdir(QStringLiteral("test.ini")));
    QVERIFY(!platform::WritePrivateProfileStringA("EXEINI", "NUMBER", "1", profilePath(folders)));
    QVERIFY(QFileInfo(profilePath(folders)).isDir());
}

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"

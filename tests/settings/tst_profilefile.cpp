/*
 * Checks how ProfileFile reads and changes keys in an INI file, byte for byte, on real files on
 * disk. The table-driven tests plant a file through TestFolders, run one call on it and compare
 * the returned value or the bytes left behind. The others cover the file as an object on disk:
 * missing, unreadable, replaced by a folder, its mode, and whether a write replaced it. The small
 * helpers before the class build the path and ask the file system directly, so those checks do not
 * rest on ProfileFile's own answers.
 */
#include "settings/ProfileFile.h"

#include "tests/settings/OrdinaryUser.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QTest>

#include <optional>
#include <sys/stat.h>

namespace {

using settings::ProfileFile;
using Found = std::optional<QString>;

// The same file that the tests plant and read back through TestFolders as work/test.ini, so the
// two spellings must change together.
QString profilePath(const TestFolders& folders) { return folders.workDir() + QStringLiteral("/test.ini"); }

ProfileFile profileIn(const TestFolders& folders) { return ProfileFile(profilePath(folders)); }

// Permission bits only: the mask drops the file-type bits that st_mode also carries, so the result
// compares directly with values such as 0600. A file that cannot be examined gives 0, which
// matches none of the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Identifies the file behind a path. Replacing the file by another one changes the number, while
// rewriting its content in place would not.
ino_t inodeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Hidden and System entries are included so that a left-over temporary file shows up even if its
// name begins with a dot.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Lets addColumn and QFETCH carry a Found, which is an alias of this type. The macro has to stand
// at global scope, so it follows the unnamed namespace, and it comes before the first use in a
// column.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestProfileFile : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the table for a test by its name plus _data and runs the test once for each
    // row, so the two names must stay in step.
    void readsValue_data();
    void readsValue();
    void readsNumber_data();
    void readsNumber();
    void missingFileGivesNothing();
    void readsTheFileAsItIsNow();

    void writes_data();
    void writes();
    void refusesLineBreakingWrites_data();
    void refusesLineBreakingWrites();
    void unchangedFileIsNotRewritten();
    void createsNothingWithoutFolder();
    void newFileIsOwnerOnly();
    void existingFileKeepsMode();
    void keepsUnreadableFile();
    void keepsWhatIsNotAFile();
};

void TestProfileFile::readsValue_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<Found>("expected");

    // The column is declared as int and a row's values must have exactly the column's type, hence
    // the cast. The row of 300 characters cut to 255 also pins the limit itself.
    const int limit = int(ProfileFile::valueLimit);
    // A typed empty optional; a bare std::nullopt has another type and would not fit the column.
    const Found nothing;
    const QString name = QStringLiteral("NAME");
    QTest::newRow("plain") << QByteArray("[EXEINI]\r\nNAME=user\r\n") << name << limit << Found("user");
    QTest::newRow("names in other case") << QByteArray("[exeIni]\r\nnAmE=user\r\n") << name << limit << Found("user");
    // Blanks go at the ends of the section name, the key and the value, but the one inside "user
    // x" stays.
    QTest::newRow("blanks and tabs trimmed")
        << QByteArray("  [ EXEINI ]  \r\n \t NAME \t= \t user x \t\r\n") << name << limit << Found("user x");
    // Blanks are trimmed before the quotes come off, so quoting is the way to keep blanks at the
    // ends of a value.
    QTest::newRow("double quotes removed")
        << QByteArray("[EXEINI]\r\nNAME=\"  in quotes  \"\r\n") << name << limit << Found("  in quotes  ");
    QTest::newRow("single quotes removed") << QByteArray("[EXEINI]\r\nNAME='x'\r\n") << name << limit << Found("x");
    QTest::newRow("unmatched quotes kept") << QByteArray("[EXEINI]\r\nNAME=\"x'\r\n") << name << limit << Found("\"x'");
    // One character is both the first and the last of the value; it must not count as a pair of
    // quotes.
    QTest::newRow("lone quote kept") << QByteArray("[EXEINI]\r\nNAME=\"\r\n") << name << limit << Found("\"");
    QTest::newRow("inner quotes kept") << QByteArray("[EXEINI]\r\nNAME=a\"b\"\r\n") << name << limit << Found("a\"b\"");
    // The first equals sign ends the key and later ones belong to the value.
    QTest::newRow("equals inside value") << QByteArray("[EXEINI]\r\nNAME=a=b\r\n") << name << limit << Found("a=b");
    QTest::newRow("empty value") << QByteArray("[EXEINI]\r\nNAME=\r\n") << name << limit << Found("");
    QTest::newRow("other section first") << QByteArray("[OTHER]\r\nNAME=x\r\n[EXEINI]\r\nNAME=y\r\n") << name << limit
                                         << Found("y");
    QTest::newRow("key only in other section")
        << QByteArray("[EXEINI]\r\nX=1\r\n[OTHER]\r\nNAME=x\r\n") << name << limit << nothing;
    // The search ends with the first matching section even when the key is not in it; sections of
    // the same name are not merged.
    QTest::newRow("only the first section of that name")
        << QByteArray("[EXEINI]\r\nX=1\r\n[exeini]\r\nNAME=x\r\n") << name << limit << nothing;
    QTest::newRow("key before any section") << QByteArray("NAME=x\r\n[EXEINI]\r\n") << name << limit << nothing;
    QTest::newRow("first of two keys") << QByteArray("[EXEINI]\r\nNAME=1\r\nname=2\r\n") << name << limit << Found("1");
    QTest::newRow("longer key does not match") << QByteArray("[EXEINI]\r\nNAME2=x\r\n") << name << limit << nothing;
    QTest::newRow("Japanese key") << QByteArray("[EXEINI]\r\n\xE5\x90\x8D\xE5\x89\x8D=x\r\n") << QStringLiteral("名前")
                                  << limit << Found("x");
    QTest::newRow("comment line") << QByteArray("[EXEINI]\r\n; NAME=old\r\nNAME=new\r\n") << name << limit
                                  << Found("new");
    QTest::newRow("only a comment") << QByteArray("[EXEINI]\r\n;NAME=old\r\n") << name << limit << nothing;
    QTest::newRow("LF line ends") << QByteArray("[EXEINI]\nNAME=u\n") << name << limit << Found("u");
    QTest::newRow("CR line ends") << QByteArray("[EXEINI]\rNAME=u\r") << name << limit << Found("u");
    QTest::newRow("mixed line ends") << QByteArray("[EXEINI]\rX=1\nNAME=u\r\nY=2") << name << limit << Found("u");
    QTest::newRow("no line end at the end") << QByteArray("[EXEINI]\r\nNAME=u") << name << limit << Found("u");
    // Unless the mark is skipped, the first line does not begin with a bracket and its section is
    // never found.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[EXEINI]\r\nNAME=u\r\n") << name << limit << Found("u");
    QTest::newRow("text after header") << QByteArray("[EXEINI] ; settings\r\nNAME=u\r\n") << name << limit
                                       << Found("u");
    QTest::newRow("UTF-8 value") << QByteArray("[EXEINI]\r\nNAME=\xE5\xB1\xB1\xE7\x94\xB0\r\n") << name << limit
                                 << Found(QStringLiteral("山田"));
    // The bytes are not valid UTF-8, so they are read as Shift-JIS. The last pair, 81 60, must
    // give the fullwidth tilde as in Windows code page 932; other Shift-JIS tables give a wave
    // dash there.
    QTest::newRow("Shift-JIS value") << QByteArray("[EXEINI]\r\nNAME=\x8e\x52\x93\x63\x81\x60\r\n") << name << limit
                                     << Found(QStringLiteral("山田～"));
    // The limit counts bytes as stored in the file, not characters of the result.
    QTest::newRow("cut to 3 bytes") << QByteArray("[EXEINI]\r\nNAME=abcdef\r\n") << name << 3 << Found("abc");
    QTest::newRow("cut to 255 bytes") << QByteArray("[EXEINI]\r\nNAME=" + QByteArray(300, 'x')) << name << limit
                                      << Found(QString(255, QLatin1Char('x')));
    // The value takes 1 + 3 + 3 bytes. A limit of 6 falls inside the last character, so the cut
    // moves back to 4 bytes and no broken character is returned.
    QTest::newRow("cut before a UTF-8 character")
        << QByteArray("[EXEINI]\r\nNAME=a\xE3\x81\x82\xE3\x81\x84\r\n") << name << 6 << Found(QStringLiteral("aあ"));
    // Here the value takes 1 + 2 + 2 bytes; a limit of 4 splits the last character, and 3 bytes
    // remain.
    QTest::newRow("cut before a Shift-JIS character")
        << QByteArray("[EXEINI]\r\nNAME=a\x82\xa0\x82\xa2\r\n") << name << 4 << Found(QStringLiteral("aあ"));
    // The second byte of each character is 5C, an ASCII backslash. Character borders can therefore
    // be found only by stepping from the start of the value: 3 bytes hold one whole character and
    // half of the next, so 2 remain.
    QTest::newRow("Shift-JIS trail byte like ASCII")
        << QByteArray("[EXEINI]\r\nNAME=\x95\x5c\x95\x5c\r\n") << name << 3 << Found(QStringLiteral("表"));
    // UTF-8 "あ" then Shift-JIS "あ": the whole value is not UTF-8, so it is cut as Shift-JIS,
    // although its first three bytes alone would read as UTF-8.
    QTest::newRow("encoding chosen on the whole value")
        << QByteArray("[EXEINI]\r\nNAME=\xE3\x81\x82\x82\xa0\r\n") << name << 3 << Found(QStringLiteral("縺"));
    // The first six bytes alone are "ああ" in UTF-8; the value is Shift-JIS, and so is its cut.
    QTest::newRow("cut of a Shift-JIS value read as Shift-JIS")
        << QByteArray("[EXEINI]\r\nNAME=\xE3\x81\x82\xE3\x81\x82\x82\xa0\r\n") << name << 6
        << Found(QStringLiteral("縺ゅ≠"));
    // A key that exists gives an empty value even when no byte of it may be returned; only a
    // missing key gives nothing, as the next row shows.
    QTest::newRow("no bytes allowed") << QByteArray("[EXEINI]\r\nNAME=abc\r\n") << name << 0 << Found("");
    QTest::newRow("no bytes allowed, key missing") << QByteArray("[EXEINI]\r\n") << name << 0 << nothing;
}

void TestProfileFile::readsValue()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(int, maxBytes);
    QFETCH(Found, expected);
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), file));
    const Found value = profileIn(folders).value(QStringLiteral("EXEINI"), key, maxBytes);
    // Compared first because a failed QCOMPARE leaves the test; past this line both optionals are
    // filled or both are empty, so the dereference below cannot hit an empty one.
    QCOMPARE(value.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*value, *expected);
}

// The test passes 9 as fallback, so an expected 9 means that the fallback was used, and an
// expected 0 that there was a text but no number at its start.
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
    // Reading stops at the first character that is not a digit, so 1.9 gives 1 and, below, 0x10
    // gives 0 from its leading zero.
    QTest::newRow("fraction cut") << header + "NUMBER=1.9\r\n" << 1;
    QTest::newRow("not a number") << header + "NUMBER=abc\r\n" << 0;
    QTest::newRow("sign alone") << header + "NUMBER=-\r\n" << 0;
    QTest::newRow("hexadecimal is not read") << header + "NUMBER=0x10\r\n" << 0;
    // An empty value counts as missing, with or without quotes, whereas text that is no number
    // gives 0.
    QTest::newRow("empty value gives fallback") << header + "NUMBER=\r\n" << 9;
    QTest::newRow("empty quotes give fallback") << header + "NUMBER=\"\"\r\n" << 9;
    QTest::newRow("missing key gives fallback") << header + "OTHER=1\r\n" << 9;
    QTest::newRow("missing section gives fallback") << QByteArray("[OTHER]\r\nNUMBER=1\r\n") << 9;
    QTest::newRow("largest") << header + "NUMBER=2147483647\r\n" << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type than the column's.
    QTest::newRow("smallest") << header + "NUMBER=-2147483648\r\n" << int(-2147483647 - 1);
    // Numbers outside the int range stop at its nearer end instead of wrapping round.
    QTest::newRow("saturates up") << header + "NUMBER=99999999999\r\n" << 2147483647;
    QTest::newRow("saturates down") << header + "NUMBER=-99999999999\r\n" << int(-2147483647 - 1);
}

void TestProfileFile::readsNumber()
{
    QFETCH(QByteArray, file);
    QFETCH(int, expected);
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), file));
    QCOMPARE(profileIn(folders).number(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), 9), expected);
}

void TestProfileFile::missingFileGivesNothing()
{
    TestFolders folders;
    // Made before anything exists at the path, and used again after a folder has taken the file's
    // place; both cases must read like a missing key.
    const ProfileFile profile = profileIn(folders);
    QCOMPARE(profile.value(QStringLiteral("EXEINI"), QStringLiteral("NAME")), std::nullopt);
    QCOMPARE(profile.number(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), 5), 5);
    QVERIFY(QDir(folders.workDir()).mkdir(QStringLiteral("test.ini")));
    QCOMPARE(profile.value(QStringLiteral("EXEINI"), QStringLiteral("NAME")), std::nullopt);
    QCOMPARE(profile.number(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), 5), 5);
}

// One object, made before the file exists, has to see each later content: 1, then 0, then the 2
// written through another ProfileFile. Keeping the content in the object between calls would break
// this.
void TestProfileFile::readsTheFileAsItIsNow()
{
    TestFolders folders;
    const ProfileFile profile = profileIn(folders);
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\r\nNUMBER=1\r\n"));
    QCOMPARE(profile.number(QStringLiteral("EXEINI"), QStringLiteral("NUMBER")), 1);
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\r\nNUMBER=0\r\n"));
    QCOMPARE(profile.number(QStringLiteral("EXEINI"), QStringLiteral("NUMBER")), 0);
    QVERIFY(ProfileFile(profilePath(folders)).setValue(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), "2"));
    QCOMPARE(profile.value(QStringLiteral("EXEINI"), QStringLiteral("NUMBER")), Found("2"));
}

void TestProfileFile::writes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QString number = QStringLiteral("NUMBER");
    QTest::newRow("empty file") << QByteArray() << number << "1" << QByteArray("[EXEINI]\r\nNUMBER=1\r\n");
    // The matching line is rebuilt from the key as the caller spells it, losing its indent, blanks
    // and quotes. The header keeps its own case, and the NUMBER in the other section is not
    // touched.
    QTest::newRow("replaced in place, all else kept")
        << QByteArray("; top\r\n[OTHER]\r\nNUMBER=5\r\n\r\n[exeini]\r\n  number = \"0\" \r\nNAME=u\r\n") << number
        << "1" << QByteArray("; top\r\n[OTHER]\r\nNUMBER=5\r\n\r\n[exeini]\r\nNUMBER=1\r\nNAME=u\r\n");
    QTest::newRow("added at the end of its section")
        << QByteArray("[EXEINI]\r\nNAME=u\r\n\r\n[OTHER]\r\nX=1\r\n") << number << "1"
        << QByteArray("[EXEINI]\r\nNAME=u\r\nNUMBER=1\r\n\r\n[OTHER]\r\nX=1\r\n");
    // A line holding only blanks and tabs counts as empty, so the new key goes above it, next to
    // the last line with content.
    QTest::newRow("added before trailing blank lines") << QByteArray("[EXEINI]\r\nA=1\r\n\r\n \t\r\n") << number << "1"
                                                       << QByteArray("[EXEINI]\r\nA=1\r\nNUMBER=1\r\n\r\n \t\r\n");
    QTest::newRow("section added at the end") << QByteArray("[OTHER]\r\nX=1\r\n") << number << "1"
                                              << QByteArray("[OTHER]\r\nX=1\r\n[EXEINI]\r\nNUMBER=1\r\n");
    // The last line must be ended before anything is appended, or the new header would become part
    // of X=1.
    QTest::newRow("file without final line end")
        << QByteArray("[OTHER]\r\nX=1") << number << "1" << QByteArray("[OTHER]\r\nX=1\r\n[EXEINI]\r\nNUMBER=1\r\n");
    QTest::newRow("section without final line end")
        << QByteArray("[EXEINI]\r\nNAME=u") << number << "1" << QByteArray("[EXEINI]\r\nNAME=u\r\nNUMBER=1\r\n");
    // With no line end in the file to copy, CRLF is used, as for an empty file.
    QTest::newRow("header alone") << QByteArray("[EXEINI]") << number << "1" << QByteArray("[EXEINI]\r\nNUMBER=1\r\n");
    QTest::newRow("LF file stays LF") << QByteArray("[EXEINI]\nNAME=u\n") << number << "1"
                                      << QByteArray("[EXEINI]\nNAME=u\nNUMBER=1\n");
    QTest::newRow("CR file stays CR") << QByteArray("[OTHER]\rX=1\r") << number << "1"
                                      << QByteArray("[OTHER]\rX=1\r[EXEINI]\rNUMBER=1\r");
    // A file that uses CR would normally get a lone CR after the new line. Here the next byte is
    // the LF of the blank line, and the two would merge into one CRLF and swallow that line, so
    // the new line ends in CRLF instead.
    QTest::newRow("CR file, blank LF line after the section's last line kept") << QByteArray(
        "[EXEINI]\rNAME=u\n\n[OTHER]\r") << number << "1" << QByteArray("[EXEINI]\rNAME=u\nNUMBER=1\r\n\n[OTHER]\r");
    // A replaced line keeps its own CRLF even though the file begins with LF, and the last line
    // stays without an end.
    QTest::newRow("replaced line keeps its line end")
        << QByteArray("[EXEINI]\nNUMBER=0\r\nX=1") << number << "1" << QByteArray("[EXEINI]\nNUMBER=1\r\nX=1");
    QTest::newRow("first of two keys replaced") << QByteArray("[EXEINI]\r\nNUMBER=0\r\nNUMBER=2\r\n") << number << "1"
                                                << QByteArray("[EXEINI]\r\nNUMBER=1\r\nNUMBER=2\r\n");
    QTest::newRow("comment left alone") << QByteArray("[EXEINI]\r\n;NUMBER=0\r\n") << number << "1"
                                        << QByteArray("[EXEINI]\r\n;NUMBER=0\r\nNUMBER=1\r\n");
    QTest::newRow("key name trimmed") << QByteArray("[EXEINI]\r\nNUMBER=0\r\n") << " NUMBER\t"
                                      << "1" << QByteArray("[EXEINI]\r\nNUMBER=1\r\n");
    // Lines that are not changed must be copied as bytes; decoding them and writing them back as
    // UTF-8 would alter the Shift-JIS text.
    QTest::newRow("Shift-JIS line kept byte for byte")
        << QByteArray("[EXEINI]\r\nNAME=\x93\xfa\x96\x7b\r\nNAME3=0\r\n") << "NAME3"
        << "1" << QByteArray("[EXEINI]\r\nNAME=\x93\xfa\x96\x7b\r\nNAME3=1\r\n");
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF[EXEINI]\r\nNUMBER=0\r\n") << number << "1"
                                          << QByteArray("\xEF\xBB\xBF[EXEINI]\r\nNUMBER=1\r\n");
    QTest::newRow("empty value") << QByteArray("[EXEINI]\r\nNAME=u\r\n") << "NAME"
                                 << "" << QByteArray("[EXEINI]\r\nNAME=\r\n");
    QTest::newRow("Japanese value as UTF-8") << QByteArray() << "NAME" << QStringLiteral("山田")
                                             << QByteArray("[EXEINI]\r\nNAME=\xE5\xB1\xB1\xE7\x94\xB0\r\n");
    // In UTF-8 this character has the same three bytes as a byte-order mark. Only at the start of
    // the file are they a mark; within a value they must survive both writing and reading back.
    QTest::newRow("value beginning with U+FEFF")
        << QByteArray() << "NAME" << QStringLiteral("\uFEFFu") << QByteArray("[EXEINI]\r\nNAME=\xEF\xBB\xBFu\r\n");
    // The 255-byte limit applies to reading, not to writing.
    QTest::newRow("long value written whole") << QByteArray() << "NAME" << QString(300, QLatin1Char('x'))
                                              << QByteArray("[EXEINI]\r\nNAME=" + QByteArray(300, 'x') + "\r\n");
}

void TestProfileFile::writes()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), before));
    ProfileFile profile = profileIn(folders);
    QVERIFY(profile.setValue(QStringLiteral("EXEINI"), key, value));
    QCOMPARE(folders.read(QStringLiteral("work/test.ini")), after);
    // No temporary file may stay beside the file after a successful write.
    QCOMPARE(entriesOf(folders.workDir()), QStringList { QStringLiteral("test.ini") });
    // Reads the value back with a limit above the longest row's 300 bytes, as the default limit
    // would cut it. The key is trimmed because one row passes it with blanks around it.
    QCOMPARE(profile.value(QStringLiteral("EXEINI"), key.trimmed(), 1024), Found(value));
}

// Each row would put something into the file that reads back differently from what was asked. The
// first, for example, would end NAME at "u" and add a line that sets NAME2.
void TestProfileFile::refusesLineBreakingWrites_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const auto row = [](const char* name, const QString& section, const QString& key, const QString& value) {
        QTest::newRow(name) << section << key << value;
    };
    // Built from a QChar because a string literal converted to QString ends at its first NUL.
    const QString nul(QChar(0));
    row("LF in value", "EXEINI", "NAME", "u\nNAME2=x");
    row("CR in value", "EXEINI", "NAME", "u\rx");
    row("NUL in value", "EXEINI", "NAME", "u" + nul + "x");
    row("LF in key", "EXEINI", "NA\nME", "u");
    row("NUL in key", "EXEINI", "NA" + nul, "u");
    row("CR in section", "EXE\rINI", "NAME", "u");
    // The line would read back as key NA with the value ME=u.
    row("equals in key", "EXEINI", "NA=ME", "u");
    // Keys are trimmed before use, so a single blank is an empty key.
    row("empty key", "EXEINI", " ", "u");
    row("key like a header", "EXEINI", "[NAME", "u");
    row("key like a comment", "EXEINI", ";NAME", "u");
    row("bracket in section", "EXE]INI", "NAME", "u");
    row("empty section", "", "NAME", "u");
}

void TestProfileFile::refusesLineBreakingWrites()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    TestFolders folders;
    const QByteArray file("[EXEINI]\r\nNAME=old\r\n");
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), file));
    // A refusal returns false and leaves the old file as it was; the value is not cleaned up and
    // written anyway.
    QVERIFY(!profileIn(folders).setValue(section, key, value));
    QCOMPARE(folders.read(QStringLiteral("work/test.ini")), file);
}

// A write that would give the same bytes must leave the file alone. What counts is the bytes, not
// the value: NUMBER already reads as 1, but its line is indented and quoted, so setting it to 1
// still rewrites the file.
void TestProfileFile::unchangedFileIsNotRewritten()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\n  number = \"1\"\nNAME=u\n"));
    ProfileFile profile = profileIn(folders);
    QVERIFY(profile.setValue(QStringLiteral("EXEINI"), QStringLiteral("NAME"), QStringLiteral("u")));
    const ino_t first = inodeOf(profilePath(folders));
    QVERIFY(profile.setValue(QStringLiteral("EXEINI"), QStringLiteral("NAME"), QStringLiteral("u")));
    QCOMPARE(inodeOf(profilePath(folders)), first);
    // A change is written as a new file, so the check above can see a rewrite.
    QVERIFY(profile.setValue(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), QStringLiteral("1")));
    QVERIFY(inodeOf(profilePath(folders)) != first);
    QCOMPARE(folders.read(QStringLiteral("work/test.ini")), QByteArray("[EXEINI]\nNUMBER=1\nNAME=u\n"));
}

// A missing parent folder makes the write fail; it is not created, and nothing is left in the
// folder above it either.
void TestProfileFile::createsNothingWithoutFolder()
{
    TestFolders folders;
    ProfileFile profile(folders.workDir() + QStringLiteral("/missing/test.ini"));
    QVERIFY(!profile.setValue(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), QStringLiteral("1")));
    QVERIFY(entriesOf(folders.workDir()).isEmpty());
}

void TestProfileFile::newFileIsOwnerOnly()
{
    TestFolders folders;
    ProfileFile profile = profileIn(folders);
    // With an empty mask the file gets exactly the mode its creator asks for, so 0600 below must
    // come from ProfileFile and not from the user's umask.
    const mode_t saved = ::umask(0);
    const bool written = profile.setValue(QStringLiteral("EXEINI"), QStringLiteral("NAME2"), QStringLiteral("secret"));
    ::umask(saved);
    // Checked only once the mask is back, since a failing QVERIFY returns at once and would leave
    // later tests running with an empty mask.
    QVERIFY(written);
    QCOMPARE(modeOf(profilePath(folders)), mode_t(0600));
}

// A change puts a new file in place of the old one, so the old mode has to be carried over;
// otherwise 0644 would turn into the 0600 of a newly created file.
void TestProfileFile::existingFileKeepsMode()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\r\n"));
    QCOMPARE(::chmod(QFile::encodeName(profilePath(folders)).constData(), 0644), 0);
    QVERIFY(profileIn(folders).setValue(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), QStringLiteral("1")));
    QCOMPARE(modeOf(profilePath(folders)), mode_t(0644));
}

void TestProfileFile::keepsUnreadableFile()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("work/test.ini"), "[EXEINI]\r\nNAME=keep\r\n"));
    // Write permission without read permission. The relative name is looked up in the process's
    // working folder, which therefore has to be the test's work folder here.
    QCOMPARE(::chmod("test.ini", 0200), 0);
    const QString path = profilePath(folders);
    // Root reads files whatever their mode, so under root this check would prove nothing.
    VERIFY_AS_ORDINARY_USER(folders.root(), [path] {
        // Writing would have to drop what cannot be read.
        ProfileFile profile(path);
        // Reading gives nothing, as for a missing file, but writing must tell the two apart:
        // treating the file as empty would replace NAME=keep with a file holding only NUMBER.
        return !profile.value(QStringLiteral("EXEINI"), QStringLiteral("NAME"))
            && !profile.setValue(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), QStringLiteral("1"));
    });
    QCOMPARE(folders.read(QStringLiteral("work/test.ini")), QByteArray("[EXEINI]\r\nNAME=keep\r\n"));
}

// The folder is empty, so it could be removed to make room for a file; the write must fail and
// leave it standing.
void TestProfileFile::keepsWhatIsNotAFile()
{
    TestFolders folders;
    QVERIFY(QDir(folders.workDir()).mkdir(QStringLiteral("test.ini")));
    QVERIFY(!profileIn(folders).setValue(QStringLiteral("EXEINI"), QStringLiteral("NUMBER"), QStringLiteral("1")));
    QVERIFY(QFileInfo(profilePath(folders)).isDir());
}

// Runs on a QCoreApplication, so no display is needed. The class is declared in a .cpp file, which
// is why its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"

/*
 * Runs the profile and stored-password functions against real files in temporary folders and
 * checks both the values returned and the exact bytes left on disk. Tests that touch files create
 * a TestFolders object first, and the paths they use all lie below its root. Some cases write raw
 * INI bytes and read them through the profile functions, others write through those functions and
 * inspect the file. The program folder and the protection key folder are process-wide settings, so
 * a case that redirects one midway puts it back before going on with the same folders.
 */
#include "settings/ProcessState.h"
#include "settings/Profile.h"

#include "platform/ProgramFolder.h"
#include "settings/DataProtection.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>

namespace {

// Permission bits of path, with the file type bits masked off. A failed stat gives 0, which cannot
// equal the 0600 that the caller expects, so a missing file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Bare names, without a folder: the profile functions look for them in the data folder, which the
// tests address as program/★MailData below their root.
const QString optionFile = QStringLiteral("ini.ini");
const QString idFile = QStringLiteral("iniIdPass.ini");

// Returns the raw bytes between "NAME2=" and the line end, or an empty array when the key is
// absent. In "[EXEINI]\r\nNAME2=ab\r\n" the key is at 10 and the line end at 18, so the length is
// 18 - 10 - 6 = 2.
QByteArray storedPasswordValue(const TestFolders& folders)
{
    const QByteArray file = folders.read(QStringLiteral("program/★MailData/iniIdPass.ini"));
    const qsizetype at = file.indexOf("NAME2=");
    return at < 0 ? QByteArray() : file.mid(at + 6, file.indexOf("\r\n", at) - at - 6);
}

// Stores a password value in file (below the test's root) as a case needs it; false when that failed.
using StoredValue = std::function<bool(const TestFolders& folders, const QString& file)>;

} // namespace

// Lets the alias be a column type in a test table. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(StoredValue)

class TestProfile : public QObject {
    Q_OBJECT
private slots:
    void dataFolderIsBesideTheProgram();
    void firstRunWithoutDataFolder();
    void firstWriteCreatesOptionFile();
    // Qt Test pairs a slot with its _data slot by name and runs the test once for each row, so
    // both must be renamed together.
    void readsNumber_data();
    void readsNumber();
    void readsText_data();
    void readsText();
    void textRoundTrips_data();
    void textRoundTrips();
    void idFileIsOwnerOnly();

    void storedPasswordRoundTrips_data();
    void storedPasswordRoundTrips();
    void storedPasswordReplacesClearOne();
    void storedPasswordReadings_data();
    void storedPasswordReadings();
    void storedPasswordWithoutKeyFolder();
    void credentialsStartEmpty();
};

void TestProfile::dataFolderIsBesideTheProgram()
{
    TestFolders folders;
    QCOMPARE(dataFolder(), folders.programDir() + QStringLiteral("/\u2605MailData"));
    // An empty folder removes the override, and the data folder is then expected beside the test
    // executable.
    platform::setProgramFolderForTesting(QString());
    QCOMPARE(dataFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/★MailData"));
    platform::setProgramFolderForTesting(folders.programDir());
}

void TestProfile::firstRunWithoutDataFolder()
{
    TestFolders folders;
    QVERIFY(QDir(folders.dataDir()).removeRecursively());
    QCOMPARE(readProfileNumber(optionFile, "NUMBER"), 0);
    QCOMPARE(readProfileText(idFile, "NAME"), QString());
    QCOMPARE(readStoredPassword(), QString());

    // With the data folder absent these writes must not create it, nor drop a file into the
    // program folder instead.
    writeProfileText(optionFile, "NUMBER", "1");
    writeProfileText(idFile, "NAME", "user");
    writeStoredPassword("secret");
    writeProfileText(idFile, "NAME3", "1");
    // Hidden is needed so that a stray dot file counts too; without NoDotAndDotDot the folder
    // would never look empty.
    QVERIFY(QDir(folders.programDir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestProfile::firstWriteCreatesOptionFile()
{
    TestFolders folders;
    writeProfileText(optionFile, "NUMBER", "1");
    QCOMPARE(folders.read(QStringLiteral("program/★MailData/ini.ini")), QByteArray("[EXEINI]\r\nNUMBER=1\r\n"));
    QCOMPARE(readProfileNumber(optionFile, "NUMBER"), 1);
    // The second write must replace the line in place, not append another NUMBER.
    writeProfileText(optionFile, "NUMBER", "0");
    QCOMPARE(folders.read(QStringLiteral("program/★MailData/ini.ini")), QByteArray("[EXEINI]\r\nNUMBER=0\r\n"));
}

void TestProfile::readsNumber_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("expected");
    QTest::newRow("one") << QByteArray("[EXEINI]\r\nNUMBER=1\r\n") << 1;
    QTest::newRow("two") << QByteArray("[EXEINI]\r\nNUMBER=2\r\n") << 2;
    // A missing key, a missing section and text that is no number all read as 0, so a caller
    // cannot tell them from a stored 0.
    QTest::newRow("key missing") << QByteArray("[EXEINI]\r\n") << 0;
    QTest::newRow("section missing") << QByteArray("[OTHER]\r\nNUMBER=1\r\n") << 0;
    QTest::newRow("not a number") << QByteArray("[EXEINI]\r\nNUMBER=on\r\n") << 0;
}

void TestProfile::readsNumber()
{
    QFETCH(QByteArray, file);
    QFETCH(int, expected);
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("program/★MailData/ini.ini"), file));
    QCOMPARE(readProfileNumber(optionFile, "NUMBER"), expected);
}

void TestProfile::readsText_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ASCII") << QByteArray("user01") << "user01";
    QTest::newRow("UTF-8") << QByteArray("\xE5\xB1\xB1\xE7\x94\xB0") << QStringLiteral("山田");
    // The last two characters depend on the Windows variant of Shift-JIS: 81 60 must become the
    // fullwidth tilde, and 87 40 is a vendor extension.
    QTest::newRow("Shift-JIS from Windows")
        << QByteArray("\x8e\x52\x93\x63\x81\x60\x87\x40") << QStringLiteral("山田～①");
    // The second byte of the first character is 5C, the ASCII backslash, and must not be taken for
    // an escape.
    QTest::newRow("Shift-JIS with backslash-like trail byte")
        << QByteArray("\x95\x5c\x8e\xa6") << QStringLiteral("表示");
    QTest::newRow("300 bytes read as 255") << QByteArray(300, 'u') << QString(255, QLatin1Char('u'));
    // The limit is 255 bytes, not characters. 100 characters of three bytes make 300 bytes, and
    // 255 / 3 leaves exactly 85.
    QTest::newRow("UTF-8 cut on a character") << QString(100, QChar(0x5C71)).toUtf8() << QString(85, QChar(0x5C71));
    // Here the limit falls inside a character: 127 two-byte characters fill 254 bytes, and the
    // half that would be byte 255 is dropped rather than decoded as garbage.
    QTest::newRow("UTF-8 two-byte cut on a character")
        << QString(150, QChar(0xE9)).toUtf8() << QString(127, QChar(0xE9));
    QTest::newRow("Shift-JIS cut on a character")
        << QByteArray("\x8e\x52").repeated(150) << QString(127, QChar(0x5C71));
}

void TestProfile::readsText()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    TestFolders folders;
    QVERIFY(folders.write(
        QStringLiteral("program/★MailData/iniIdPass.ini"), "[EXEINI]\r\nNAME=" + value + "\r\nNAME3=1\r\n"));
    QCOMPARE(readProfileText(idFile, "NAME"), expected);
}

void TestProfile::textRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << "user01";
    QTest::newRow("Japanese") << QStringLiteral("山田太郎");
    QTest::newRow("empty") << "";
    QTest::newRow("inner blanks and equals") << "a b=c";
}

void TestProfile::textRoundTrips()
{
    QFETCH(QString, text);
    TestFolders folders;
    writeProfileText(idFile, "NAME", text);
    QCOMPARE(readProfileText(idFile, "NAME"), text);
    // The file must not begin with a UTF-8 byte order mark.
    QVERIFY(!folders.read(QStringLiteral("program/★MailData/iniIdPass.ini")).startsWith("\xEF\xBB\xBF"));
}

void TestProfile::idFileIsOwnerOnly()
{
    TestFolders folders;
    writeProfileText(idFile, "NAME3", "0");
    QCOMPARE(modeOf(folders.dataDir() + QStringLiteral("/iniIdPass.ini")), mode_t(0600));
}

void TestProfile::storedPasswordRoundTrips_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ASCII") << "tanstaaf";
    QTest::newRow("Japanese") << QStringLiteral("秘密のパスワード");
    // Unlike clear text, a protected value must not be cut at 255 bytes, or it could not be turned
    // back into the password.
    QTest::newRow("longer than 255 bytes once protected") << QString(300, QLatin1Char('p'));
    QTest::newRow("blanks and quotes") << " \"x\" ";
}

void TestProfile::storedPasswordRoundTrips()
{
    QFETCH(QString, password);
    TestFolders folders;
    writeProfileText(idFile, "NAME", "user");
    writeStoredPassword(password);
    const QByteArray stored = storedPasswordValue(folders);
    QVERIFY(stored.startsWith("{pemtak1}"));
    // Searches for the password's UTF-8 bytes, so a prefix followed by clear text would fail.
    QVERIFY(!stored.contains(password.toUtf8()));
    QCOMPARE(readStoredPassword(), password);
    QCOMPARE(readProfileText(idFile, "NAME"), QStringLiteral("user"));
}

void TestProfile::storedPasswordReplacesClearOne()
{
    TestFolders folders;
    QVERIFY(folders.write(
        QStringLiteral("program/★MailData/iniIdPass.ini"), "[EXEINI]\r\nNAME=u\r\nNAME2=clear\r\nNAME3=1\r\n"));
    QCOMPARE(readStoredPassword(), QStringLiteral("clear"));
    // Writing the same password again still has to convert the clear value to the protected form,
    // leaving the neighbouring keys and their order untouched.
    writeStoredPassword("clear");
    const QByteArray file = folders.read(QStringLiteral("program/★MailData/iniIdPass.ini"));
    QVERIFY(file.startsWith("[EXEINI]\r\nNAME=u\r\nNAME2={pemtak1}"));
    QVERIFY(file.endsWith("\r\nNAME3=1\r\n"));
    QCOMPARE(readStoredPassword(), QStringLiteral("clear"));
}

void TestProfile::storedPasswordReadings_data()
{
    QTest::addColumn<StoredValue>("store");
    QTest::addColumn<QString>("expected");
    // Captures the bytes by value because the returned function runs later, in the test itself,
    // after this slot has returned.
    const auto written = [](const QByteArray& bytes) {
        return StoredValue(
            [bytes](const TestFolders& folders, const QString& file) { return folders.write(file, bytes); });
    };
    QTest::newRow("clear legacy value") << written("[EXEINI]\r\nNAME2=legacy\r\n") << "legacy";
    QTest::newRow("clear legacy Shift-JIS value")
        << written("[EXEINI]\r\nNAME2=\x8e\x52\x93\x63\r\n") << QStringLiteral("山田");
    QTest::newRow("clear legacy value read as 255 bytes")
        << written("[EXEINI]\r\nNAME2=" + QByteArray(300, 'c') + "\r\n") << QString(255, QLatin1Char('c'));
    QTest::newRow("no key") << written("[EXEINI]\r\nNAME=user\r\n") << "";
    // Stores under a key in another folder, then switches back, so reading finds a protected value
    // that its own key cannot open. The expected result is an empty password, not the stored text.
    QTest::newRow("protected under another key") << StoredValue([](const TestFolders& folders, const QString&) {
        settings::setProtectionKeyFolderForTesting(folders.root() + QStringLiteral("/other-user"));
        const bool stored = writeStoredPassword("secret");
        settings::setProtectionKeyFolderForTesting(folders.keyDir());
        return stored;
    }) << "";
    QTest::newRow("damaged protected value") << StoredValue([](const TestFolders& folders, const QString& file) {
        if (!writeStoredPassword("secret"))
            return false;
        QByteArray bytes = folders.read(file);
        bytes.replace("\r\n", "xx\r\n");
        return folders.write(file, bytes);
    }) << "";
    QTest::newRow("key file gone") << StoredValue([](const TestFolders& folders, const QString&) {
        return writeStoredPassword("secret") && QFile::remove(folders.keyDir() + QStringLiteral("/protection.key"));
    }) << "";
}

void TestProfile::storedPasswordReadings()
{
    QFETCH(StoredValue, store);
    QFETCH(QString, expected);
    TestFolders folders;
    // The row's setup runs only now because it needs live folders. Its result is checked since
    // several rows expect an empty password, which a failed setup could also produce.
    QVERIFY(store(folders, QStringLiteral("program/★MailData/iniIdPass.ini")));
    QCOMPARE(readStoredPassword(), expected);
}

void TestProfile::storedPasswordWithoutKeyFolder()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("program/★MailData/iniIdPass.ini"), "[EXEINI]\r\nNAME2=old\r\n"));
    QVERIFY(folders.write(QStringLiteral("plain-file"), "x"));
    // A regular file stands where a parent folder is needed, so the key folder cannot be created,
    // whatever rights the user running the test has.
    settings::setProtectionKeyFolderForTesting(folders.root() + QStringLiteral("/plain-file/keys"));
    QVERIFY(!writeStoredPassword("new"));
    // Not the new password in clear, and the stored one as it was.
    QCOMPARE(folders.read(QStringLiteral("program/★MailData/iniIdPass.ini")), QByteArray("[EXEINI]\r\nNAME2=old\r\n"));
    QCOMPARE(readStoredPassword(), QStringLiteral("old"));
}

void TestProfile::credentialsStartEmpty()
{
    // Slots run in declaration order, so in a full run this also requires that the earlier profile
    // and password calls leave credentials() alone.
    QVERIFY(credentials().userId.isEmpty());
    QVERIFY(credentials().password.isEmpty());
}

// Creates a QCoreApplication without a GUI, which applicationDirPath() in the first test relies
// on.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"

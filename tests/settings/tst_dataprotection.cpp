/*
 * Checks that protectSecret turns a secret into printable text and that recoverSecret opens it
 * again only with the right key. The prefix tells where that key lives: "{pemtak1}" for the key
 * file, "{pemtak2}" for the keyring. A test makes its TestFolders first, because the key file is
 * then sought in keyDir() unless the test names another folder. Keyring cases put a
 * ScriptedKeyring in place through a ScopedSeam for the length of a scope; outside it the key file
 * serves. Failure shows as an empty QByteArray from protectSecret and as nullopt from
 * recoverSecret.
 */
#include "settings/DataProtection.h"

#include "tests/support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <functional>

#include <sys/stat.h>

namespace {

// Permission bits of the path itself: lstat does not follow a link. The mask drops the file type,
// so 0100600 becomes 0600. A missing path gives 0, which matches neither mode the tests expect.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QString keyFile(const QString& folder) { return folder + QStringLiteral("/protection.key"); }

// A keyring whose answers a case sets: what a load finds, whether a store takes,
// and a key that another process stores right after ours.
class ScriptedKeyring final : public platform::Keyring {
public:
    // Starts as an empty keyring; a store that takes turns this to Done, so the next load finds
    // the key.
    platform::KeyringAnswer loadAnswer = platform::KeyringAnswer::Absent;
    bool storeTakes = true;
    QByteArray held; // what a load finds when the answer is Done
    QByteArray storedByOther; // replaces our key just after our store
    // Counts attempts, refused ones included: the "store refused" row expects 1.
    int stores = 0;

    platform::KeyringLoad load(const QString&) override
    {
        return { loadAnswer, loadAnswer == platform::KeyringAnswer::Done ? held : QByteArray() };
    }
    platform::KeyringAnswer store(const QString&, QByteArrayView secret) override
    {
        ++stores;
        if (!storeTakes)
            return platform::KeyringAnswer::Failed;
        // The answer is Done even when the other process's key has replaced ours, so the caller
        // cannot tell from it which key is held. Only another load shows that.
        held = storedByOther.isEmpty() ? secret.toByteArray() : storedByOther;
        loadAnswer = platform::KeyringAnswer::Done;
        return platform::KeyringAnswer::Done;
    }
    platform::KeyringAnswer remove(const QString&) override { return platform::KeyringAnswer::Done; }
};

// Damages a sealed value, or what opens it; false when that failed.
using Damage = std::function<bool(QByteArray& sealed, const TestFolders& folders)>;
// Does something to the key folder, or looks at it; false when that failed.
using KeyFileCheck = std::function<bool(const TestFolders& folders)>;
// The value that a save replaces, made as the row says.
using OldValue = std::function<QByteArray(const TestFolders& folders)>;

} // namespace

// Lets addColumn and QFETCH carry these function types. The macro must stand outside the anonymous
// namespace, and the three signatures must stay different: two aliases of one std::function type
// would be registered twice and not compile.
Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(KeyFileCheck)
Q_DECLARE_METATYPE(OldValue)

class TestDataProtection : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first to fill the table, then the slot of the plain
    // name once for each row.
    void roundTrips_data();
    void roundTrips();
    void protectedFormIsPrintableAndFresh();
    void keyIsPrivateAndMadeOnFirstProtect();
    void otherKeyDoesNotOpen();
    void damagedValuesDoNotOpen_data();
    void damagedValuesDoNotOpen();
    void unusableKeyFileIsLeftAlone_data();
    void unusableKeyFileIsLeftAlone();
    void noKeyFolderNoProtection();
    void keyFolderIsInDataHome();
    void keyringAnswers_data();
    void keyringAnswers();
    void keyringAway_data();
    void keyringAway();
    void prefixIsBoundToTheValue_data();
    void prefixIsBoundToTheValue();
};

void TestDataProtection::roundTrips_data()
{
    QTest::addColumn<QByteArray>("secret");
    // An empty secret must still give a sealed value, since an empty result of protectSecret means
    // failure.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ASCII") << QByteArray("tanstaaf");
    QTest::newRow("UTF-8") << QStringLiteral("パスワード").toUtf8();
    // The length is given because the literal would otherwise end at the NUL: 9 characters of
    // prefix, the NUL and the x make 11. A secret that looks protected itself must come back
    // unchanged.
    QTest::newRow("with NUL and prefix") << QByteArray("{pemtak1}\0x", 11);
    QTest::newRow("long") << QByteArray(5000, 'p');
}

void TestDataProtection::roundTrips()
{
    QFETCH(QByteArray, secret);
    TestFolders folders;
    const QByteArray sealed = settings::protectSecret(secret);
    QVERIFY(settings::isProtectedForm(sealed));
    QCOMPARE(settings::recoverSecret(sealed), std::optional<QByteArray>(secret));
}

void TestDataProtection::protectedFormIsPrintableAndFresh()
{
    TestFolders folders;
    const QByteArray first = settings::protectSecret("tanstaaf");
    const QByteArray second = settings::protectSecret("tanstaaf");
    QVERIFY(first.startsWith("{pemtak1}"));
    // Shuts out spaces, control characters and bytes above ASCII; where char is signed, those are
    // negative and fail the first comparison.
    for (const char c : first)
        QVERIFY2(c > ' ' && c < 127, first.constData());
    QVERIFY(!first.contains("tanstaaf"));
    QVERIFY(first != second); // a fresh nonce each time
    QCOMPARE(settings::recoverSecret(second), std::optional<QByteArray>("tanstaaf"));
    // Text without a prefix is refused, not handed back as if it were the secret; a caller has to
    // tell a clear password apart with isProtectedForm.
    QVERIFY(!settings::isProtectedForm("tanstaaf"));
    QCOMPARE(settings::recoverSecret("tanstaaf"), std::nullopt);
}

void TestDataProtection::keyIsPrivateAndMadeOnFirstProtect()
{
    TestFolders folders;
    // One level below the usual key folder, so that protectSecret has to make the folder itself
    // and its mode can be checked.
    const QString folder = folders.keyDir() + QStringLiteral("/deeper");
    settings::setProtectionKeyFolderForTesting(folder);
    // The right prefix and valid base64 (60 characters, 45 bytes), so that the value looks like
    // one sealed elsewhere.
    const QByteArray foreign = "{pemtak1}" + QByteArray(60, 'A');
    QCOMPARE(settings::recoverSecret(foreign), std::nullopt);
    QVERIFY2(!QFileInfo::exists(folder), "reading must not make a key");

    // With no umask the modes found are those the code asked for; a strict umask would hide a file
    // opened too wide. It is put back before the checks, as a failed one leaves the function at
    // once.
    const mode_t saved = ::umask(0);
    const QByteArray sealed = settings::protectSecret("x");
    ::umask(saved);
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(keyFile(folder)), mode_t(0600));
    QCOMPARE(QFileInfo(keyFile(folder)).size(), 32);
    // Hidden entries are listed too, so a temporary file left from making the key would show.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("protection.key") });

    // The second protect must use the key already there. A new one would make the value sealed
    // before it unreadable.
    const QByteArray key = folders.read(QStringLiteral("keys/deeper/protection.key"));
    QVERIFY(!settings::protectSecret("y").isEmpty());
    QCOMPARE(folders.read(QStringLiteral("keys/deeper/protection.key")), key);
    QCOMPARE(settings::recoverSecret(sealed), std::optional<QByteArray>("x"));
}

void TestDataProtection::otherKeyDoesNotOpen()
{
    TestFolders folders;
    settings::setProtectionKeyFolderForTesting(folders.root() + QStringLiteral("/user-a"));
    const QByteArray sealed = settings::protectSecret("secret");
    settings::setProtectionKeyFolderForTesting(folders.root() + QStringLiteral("/user-b"));
    // Makes a key in the second folder, so that the recovery below fails over a wrong key and not
    // merely a missing one.
    QVERIFY(!settings::protectSecret("other").isEmpty());
    QCOMPARE(settings::recoverSecret(sealed), std::nullopt);
}

void TestDataProtection::damagedValuesDoNotOpen_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("one character changed") << Damage([](QByteArray& sealed, const TestFolders&) {
        // Padding and unused bits of base64 lie within the last four characters, so the fifth from
        // the end surely carries data. The swap picks B where an A stands, so the character does
        // change.
        const qsizetype at = sealed.size() - 5;
        sealed[at] = sealed[at] == 'A' ? 'B' : 'A';
        return true;
    });
    QTest::newRow("cut short") << Damage([](QByteArray& sealed, const TestFolders&) {
        // Four characters are one base64 group, so what remains still decodes; the missing end has
        // to be noticed by the opening itself.
        sealed.chop(4);
        return true;
    });
    QTest::newRow("not base64") << Damage([](QByteArray& sealed, const TestFolders&) {
        // Position 12 is past the 9 characters of prefix. Qt's base64 decoder skips foreign
        // characters by default, and would then give back the undamaged bytes.
        sealed.insert(12, "*!");
        return true;
    });
    QTest::newRow("prefix alone") << Damage([](QByteArray& sealed, const TestFolders&) {
        sealed = "{pemtak1}";
        return true;
    });
    QTest::newRow("shorter than a nonce and tag") << Damage([](QByteArray& sealed, const TestFolders&) {
        sealed = "{pemtak1}" + QByteArray(30, 'A').toBase64();
        return true;
    });
    // The value stays intact here; only what opens it is gone.
    QTest::newRow("key file gone") << Damage(
        [](QByteArray&, const TestFolders& folders) { return QFile::remove(keyFile(folders.keyDir())); });
}

void TestDataProtection::damagedValuesDoNotOpen()
{
    QFETCH(Damage, damage);
    TestFolders folders;
    QByteArray sealed = settings::protectSecret("secret");
    QVERIFY(!sealed.isEmpty());
    QVERIFY(damage(sealed, folders));
    QCOMPARE(settings::recoverSecret(sealed), std::nullopt);
}

void TestDataProtection::unusableKeyFileIsLeftAlone_data()
{
    QTest::addColumn<KeyFileCheck>("plant");
    QTest::addColumn<KeyFileCheck>("leftAlone");
    QTest::newRow("wrong size") << KeyFileCheck([](const TestFolders& folders) {
        return folders.write(QStringLiteral("keys/protection.key"), "short");
    }) << KeyFileCheck([](const TestFolders& folders) {
        return folders.read(QStringLiteral("keys/protection.key")) == QByteArray("short");
    });
    QTest::newRow("link") << KeyFileCheck([](const TestFolders& folders) {
        // The target has the proper 32 bytes, so a check of the size alone would accept it through
        // the link.
        return folders.write(QStringLiteral("elsewhere.key"), QByteArray(32, 'k'))
            && QFile::link(folders.root() + "/elsewhere.key", keyFile(folders.keyDir()));
    }) << KeyFileCheck([](const TestFolders& folders) { return QFileInfo(keyFile(folders.keyDir())).isSymLink(); });
    QTest::newRow("folder") << KeyFileCheck([](const TestFolders& folders) {
        return QDir(folders.keyDir()).mkdir(QStringLiteral("protection.key"));
    }) << KeyFileCheck([](const TestFolders& folders) { return QFileInfo(keyFile(folders.keyDir())).isDir(); });
}

void TestDataProtection::unusableKeyFileIsLeftAlone()
{
    QFETCH(KeyFileCheck, plant);
    QFETCH(KeyFileCheck, leftAlone);
    TestFolders folders;
    // The plants need the folder to exist: neither QFile::link nor QDir::mkdir makes missing
    // parents.
    QVERIFY(QDir().mkpath(folders.keyDir()));
    QVERIFY(plant(folders));
    // Both directions must fail without replacing what was planted, which is looked at only after
    // both calls.
    QCOMPARE(settings::protectSecret("secret"), QByteArray());
    QCOMPARE(settings::recoverSecret("{pemtak1}" + QByteArray(60, 'A')), std::nullopt);
    QVERIFY(leftAlone(folders));
}

void TestDataProtection::noKeyFolderNoProtection()
{
    TestFolders folders;
    QVERIFY(folders.write(QStringLiteral("plain-file"), "x"));
    // No folder can be made below a plain file, not even by root, so this fails the same way for
    // whoever runs the test.
    settings::setProtectionKeyFolderForTesting(folders.root() + QStringLiteral("/plain-file/keys"));
    QCOMPARE(settings::protectSecret("secret"), QByteArray());
}

void TestDataProtection::keyFolderIsInDataHome()
{
    TestFolders folders;
    // Lifts the folder set for the test, so that protectionKeyFolder works it out from the
    // environment.
    settings::setProtectionKeyFolderForTesting(QString());
    // Kept apart from the value, since qgetenv gives the same for a variable that is unset and one
    // that is empty.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folders.root() + QStringLiteral("/data-home")));
    // Taken while the variable is changed but compared only after it is restored: a failed
    // QCOMPARE returns at once and would leave the changed environment to later tests.
    const QString folder = settings::protectionKeyFolder();
    if (wasSet)
        qputenv("XDG_DATA_HOME", saved);
    else
        qunsetenv("XDG_DATA_HOME");
    settings::setProtectionKeyFolderForTesting(folders.keyDir());
    QCOMPARE(folder, folders.root() + QStringLiteral("/data-home/pemtak"));
}

// The key's choice between keyring and file, for answers that a real keyring
// gives rarely: a damaged entry, a store refused while unlocked, another
// process storing its key at the same moment.
void TestDataProtection::keyringAnswers_data()
{
    QTest::addColumn<int>("loadAnswer");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<bool>("storeTakes");
    QTest::addColumn<QByteArray>("storedByOther");
    QTest::addColumn<bool>("protects");
    // How often a store may be tried. Zero means that the load alone must stop the save.
    QTest::addColumn<int>("stores");
    using A = platform::KeyringAnswer;
    const QByteArray otherKey(32, '\x11');
    QTest::newRow("a key is made in an empty keyring")
        << int(A::Absent) << QByteArray() << true << QByteArray() << true << 1;
    // Its key is the one both use: our value opens with what the keyring holds.
    QTest::newRow("another process stored first") << int(A::Absent) << QByteArray() << true << otherKey << true << 1;
    QTest::newRow("store refused") << int(A::Absent) << QByteArray() << false << QByteArray() << false << 1;
    // Half the 32 bytes of a key. The entry was found, so it must not be treated as absent and
    // overwritten.
    QTest::newRow("entry of the wrong length, left alone")
        << int(A::Done) << QByteArray(16, 'k') << true << QByteArray() << false << 0;
    // A failed load does not say that no key exists, so none may be stored over it.
    QTest::newRow("keyring failed") << int(A::Failed) << QByteArray() << true << QByteArray() << false << 0;
}

void TestDataProtection::keyringAnswers()
{
    QFETCH(int, loadAnswer);
    QFETCH(QByteArray, held);
    QFETCH(bool, storeTakes);
    QFETCH(QByteArray, storedByOther);
    QFETCH(bool, protects);
    QFETCH(int, stores);
    TestFolders folders;
    ScriptedKeyring keyring;
    keyring.loadAnswer = platform::KeyringAnswer(loadAnswer);
    keyring.held = held;
    keyring.storeTakes = storeTakes;
    keyring.storedByOther = storedByOther;
    // Declared after the keyring, so it is undone before the keyring is destroyed.
    platform::ScopedSeam<platform::Keyring> useKeyring(keyring);

    const QByteArray sealed = settings::protectSecret("secret");
    QCOMPARE(!sealed.isEmpty(), protects);
    QCOMPARE(keyring.stores, stores);
    // Whatever the keyring said, no key file was made beside it.
    QVERIFY(!QFileInfo::exists(keyFile(folders.keyDir())));
    if (!protects)
        return;
    QVERIFY(sealed.startsWith("{pemtak2}"));
    QCOMPARE(keyring.held.size(), qsizetype(32));
    if (!storedByOther.isEmpty())
        QCOMPARE(keyring.held, storedByOther);
    QCOMPARE(settings::recoverSecret(sealed), std::optional<QByteArray>("secret"));
}

// No keyring answers (no bus, or none on it): the key file serves, unless the
// value to be replaced was sealed with the keyring's key. Then the keyring is
// only away, and the save fails without making a key file.
void TestDataProtection::keyringAway_data()
{
    QTest::addColumn<OldValue>("oldValue");
    QTest::addColumn<QByteArray>("oldBegins");
    QTest::addColumn<bool>("protects");
    // The seam ends with the lambda, so the old value carries the keyring's prefix while the later
    // save finds no keyring.
    QTest::newRow("a value of the keyring's key") << OldValue([](const TestFolders&) {
        ScriptedKeyring keyring;
        const platform::ScopedSeam<platform::Keyring> desktop(keyring);
        return settings::protectSecret("old");
    }) << QByteArray("{pemtak2}") << false;
    // Sealing made a key file, which is removed so that the test can tell whether the next save
    // makes one. If that fails, the empty result does not begin with "{pemtak1}" and the test
    // stops.
    QTest::newRow("a value of the key file") << OldValue([](const TestFolders& folders) {
        const QByteArray sealed = settings::protectSecret("old");
        return QFile::remove(keyFile(folders.keyDir())) ? sealed : QByteArray();
    }) << QByteArray("{pemtak1}") << true;
    QTest::newRow("a password in clear") << OldValue([](const TestFolders&) { return QByteArray("old"); })
                                         << QByteArray("old") << true;
    QTest::newRow("nothing stored") << OldValue([](const TestFolders&) { return QByteArray(); }) << QByteArray()
                                    << true;
}

void TestDataProtection::keyringAway()
{
    QFETCH(OldValue, oldValue);
    QFETCH(QByteArray, oldBegins);
    QFETCH(bool, protects);
    TestFolders folders;
    const QByteArray old = oldValue(folders);
    QVERIFY(old.startsWith(oldBegins));
    QVERIFY(!QFileInfo::exists(keyFile(folders.keyDir())));

    // The value to be replaced goes along, as its prefix decides: after "{pemtak2}" nothing is
    // sealed, after anything else in the table a key file is made.
    const QByteArray sealed = settings::protectSecret("new", old);
    QCOMPARE(!sealed.isEmpty(), protects);
    QCOMPARE(QFileInfo::exists(keyFile(folders.keyDir())), protects);
    if (protects) {
        QVERIFY(sealed.startsWith("{pemtak1}"));
        QCOMPARE(settings::recoverSecret(sealed), std::optional<QByteArray>("new"));
    }
}

// The prefix is part of what the key seals: a value does not open under the
// other prefix, and a value of the keyring's key never opens with a key file,
// even one that holds the same key.
void TestDataProtection::prefixIsBoundToTheValue_data()
{
    QTest::addColumn<bool>("keyringSealed");
    QTest::addColumn<bool>("keyringThere"); // at the read
    QTest::addColumn<bool>("swapPrefix");
    QTest::addColumn<bool>("opens");
    QTest::newRow("keyring's value, keyring there") << true << true << false << true;
    // The key in the file would fit, so what is refused here is the use of the file for a keyring
    // value.
    QTest::newRow("keyring's value, keyring away, its key in the file") << true << false << false << false;
    QTest::newRow("keyring's value under the file's prefix") << true << true << true << false;
    QTest::newRow("file's value, no keyring") << false << false << false << true;
    QTest::newRow("file's value under the keyring's prefix") << false << true << true << false;
}

void TestDataProtection::prefixIsBoundToTheValue()
{
    QFETCH(bool, keyringSealed);
    QFETCH(bool, keyringThere);
    QFETCH(bool, swapPrefix);
    QFETCH(bool, opens);
    TestFolders folders;
    // The same key goes into the file and the keyring, so that a refusal cannot come from
    // differing keys, only from the prefix or the keyring being away.
    const QByteArray key(32, '\x42');
    QVERIFY(QDir().mkpath(folders.keyDir()));
    QVERIFY(folders.write(QStringLiteral("keys/protection.key"), key));
    // The mode protectSecret gives its own key file, whatever the umask of the run.
    QVERIFY(::chmod(QFile::encodeName(keyFile(folders.keyDir())).constData(), 0600) == 0);
    ScriptedKeyring keyring;
    keyring.loadAnswer = platform::KeyringAnswer::Done;
    keyring.held = key;
    QByteArray sealed;
    // The seam covers the sealing alone; whether the keyring is there at the read is chosen
    // separately below.
    if (keyringSealed) {
        platform::ScopedSeam<platform::Keyring> desktop(keyring);
        sealed = settings::protectSecret("secret");
    } else {
        sealed = settings::protectSecret("secret");
    }
    QVERIFY(sealed.startsWith(keyringSealed ? "{pemtak2}" : "{pemtak1}"));
    // Both prefixes are 9 characters long, so only the prefix changes and the sealed part stays as
    // it was.
    if (swapPrefix)
        sealed.replace(0, 9, keyringSealed ? "{pemtak1}" : "{pemtak2}");
    std::optional<QByteArray> opened;
    if (keyringThere) {
        platform::ScopedSeam<platform::Keyring> desktop(keyring);
        opened = settings::recoverSecret(sealed);
    } else {
        opened = settings::recoverSecret(sealed);
    }
    QCOMPARE(opened, opens ? std::optional<QByteArray>("secret") : std::nullopt);
}

// Runs without a display. The moc file has to be included below because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"

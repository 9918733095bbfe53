// The protection key in the user's keyring: a real gnome-keyring-daemon on a
// private session bus, both started here, with HOME and the XDG folders in a
// temporary folder, so that the user's own keyring is never reached. The stored
// password is saved and read by keyring_probe, a process of its own for each
// operation, whose environment names the bus and the desktop.
#include "tests/settings/KeyringSession.h"

#include <QTest>

#include <functional>
#include <optional>

using namespace keyringtest;

namespace {

// Does something to the private session's keyring or files; false when that failed.
using SessionStep = std::function<bool(Session& session)>;
// The session bus address that a probe is given; empty: none.
using BusAddress = std::function<QString(const Session& session)>;
// Takes the keyring away before a save whose environment is env; shell is a remote shell's.
using AwayStep = std::function<bool(Session& session, QProcessEnvironment& env, const QProcessEnvironment& shell)>;

bool nothingToDo(Session&) { return true; }

bool freezeKeyring(Session& session)
{
    session.freezeKeyring();
    return true;
}

// The stand-in's own interface, through which a test makes it misbehave.
const QString standInControl = QStringLiteral("test.SecretService");

// A password that a shell saved with the key file, what happens to the key
// file and to the keyring before its first use, and what comes of it.
struct KeyFileMove {
    SessionStep toKeyFile = nothingToDo; // before a keyring runs
    SessionStep toKeyring = nothingToDo; // once it runs
    bool save = false; // the first use saves; else it reads
    bool opened = true; // the first use opens the stored password
    bool fileGone = true;
    int secrets = 1; // the program's secrets in the keyring afterwards
    SessionStep mend = nothingToDo; // undoes toKeyFile, once the keyring is usable again
    bool opensAtLast = true; // some key then opens the stored password
};

} // namespace

Q_DECLARE_METATYPE(SessionStep)
Q_DECLARE_METATYPE(BusAddress)
Q_DECLARE_METATYPE(AwayStep)
Q_DECLARE_METATYPE(KeyFileMove)
Q_DECLARE_METATYPE(std::optional<bool>)

class TestKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QProcess check;
        check.start(python, { QStringLiteral("-c"), QStringLiteral("import dbus, dbusmock") });
        QVERIFY2(check.waitForFinished(10000) && check.exitCode() == 0,
            "Debian's /usr/bin/python3 with python3-dbus and python3-dbusmock is needed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty(),
            "gnome-keyring-daemon is needed");
    }

    // Which store serves, by desktop: QtKeychain takes the Secret Service, or
    // KWallet on a KDE desktop; without a KWallet there, KDE 5 falls back to
    // the Secret Service and KDE 4 to the key file.
    void keyLivesWhereTheDesktopKeepsSecrets_data()
    {
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<bool>("inKeyring");
        QTest::addColumn<bool>("kwallet"); // a KWallet 5 runs beside the Secret Service
        QTest::addColumn<bool>("secretService"); // gnome-keyring-daemon runs
        QTest::newRow("no desktop named") << QStringList() << true << false << true;
        // Only KDE takes KWallet, even where one runs.
        QTest::newRow("no desktop named, KWallet running") << QStringList() << true << true << true;
        QTest::newRow("KDE 5 with KWallet")
            << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_SESSION_VERSION=5") }
            << false << true << true;
        QTest::newRow("KDE 5 with KWallet, no Secret Service")
            << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_SESSION_VERSION=5") }
            << false << true << false;
        QTest::newRow("GNOME") << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=GNOME") } << true << false << true;
        QTest::newRow("XFCE") << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=XFCE") } << true << false << true;
        QTest::newRow("KDE 5, no KWallet")
            << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_SESSION_VERSION=5") }
            << true << false << true;
        QTest::newRow("KDE 4, no KWallet")
            << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_SESSION_VERSION=4") }
            << false << false << true;
    }
    void keyLivesWhereTheDesktopKeepsSecrets()
    {
        QFETCH(QStringList, desktop);
        QFETCH(bool, inKeyring);
        QFETCH(bool, kwallet);
        QFETCH(bool, secretService);
        Session session;
        QVERIFY(session.ready());
        if (secretService)
            QVERIFY(session.startKeyring());
        if (kwallet)
            QVERIFY(session.startKWallet());
        QProcessEnvironment env = session.environment(session.busAddress());
        for (const QString& pair : desktop)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));

        const ProbeResult saved = session.save(QStringLiteral("pässword"), env);
        QVERIFY(saved.finished && saved.saved);
        const bool inKWallet = kwallet && !inKeyring;
        // The value says which key sealed it.
        QVERIFY(session.storedValue().startsWith(inKeyring || inKWallet ? "{pemtak2}" : "{pemtak1}"));
        if (secretService)
            QCOMPARE(session.programSecrets(), inKeyring ? 1 : 0);
        if (kwallet)
            QCOMPARE(session.kwalletHoldsKey(), inKWallet);
        QCOMPARE(QFileInfo::exists(session.keyFile()), !inKeyring && !inKWallet);
        if (!inKeyring && !inKWallet)
            QCOMPARE(modeOf(session.keyFile()), mode_t(0600));

        const ProbeResult read = session.read(env);
        QVERIFY(read.finished);
        QCOMPARE(read.password, QStringLiteral("pässword"));
    }

    // Where no keyring answers the key stays in its file, and no bus is
    // started to look for one.
    void keyFileWithoutKeyring_data()
    {
        QTest::addColumn<BusAddress>("address"); // DBUS_SESSION_BUS_ADDRESS; empty: unset
        QTest::addColumn<bool>("runtimeBus"); // whether $XDG_RUNTIME_DIR/bus is there
        QTest::addColumn<bool>("daemon"); // whether a keyring daemon is on the bus
        QTest::addColumn<bool>("inKeyring");
        const BusAddress unset = [](const Session&) { return QString(); };
        QTest::newRow("remote shell: no address, no runtime bus") << unset << false << true << false;
        QTest::newRow("bus turned off") << BusAddress([](const Session&) { return QStringLiteral("disabled:"); })
                                        << true << true << false;
        QTest::newRow("desktop without a keyring")
            << BusAddress([](const Session& session) { return session.busAddress(); }) << true << false << false;
        QTest::newRow("runtime bus only, keyring on it") << unset << true << true << true;
    }
    void keyFileWithoutKeyring()
    {
        QFETCH(BusAddress, address);
        QFETCH(bool, runtimeBus);
        QFETCH(bool, daemon);
        QFETCH(bool, inKeyring);
        Session session;
        QVERIFY(session.ready());
        if (daemon)
            QVERIFY(session.startKeyring());
        QProcessEnvironment env = session.environment(address(session));
        if (!runtimeBus)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.root() + QStringLiteral("/home"));

        const ProbeResult saved = session.save(QStringLiteral("secret"), env);
        QVERIFY(saved.finished && saved.saved);
        QVERIFY(session.storedValue().startsWith(inKeyring ? "{pemtak2}" : "{pemtak1}"));
        QCOMPARE(QFileInfo::exists(session.keyFile()), !inKeyring);
        if (daemon)
            QCOMPARE(session.programSecrets(), inKeyring ? 1 : 0);
        QCOMPARE(session.read(env).password, QStringLiteral("secret"));
        // An autolaunched bus would leave its address under HOME.
        QVERIFY(!QFileInfo::exists(session.root() + QStringLiteral("/home/.dbus")));
    }

    // A keyring that is there but cannot be used makes the key unusable: the
    // password reads as empty (the dialog asks again), a save stores nothing, in
    // clear least of all, and leaves the stored value as it was; the key file is
    // never used in its place.
    void unusableKeyring_data()
    {
        QTest::addColumn<SessionStep>("makeUnusable");
        QTest::addColumn<bool>("prompts"); // an unlock prompt shows
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<int>("promptMs");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("below");
        // A locked keyring whose prompt cannot be shown gives up at once.
        QTest::newRow("locked, no prompt") << SessionStep([](Session& session) { return session.lockKeyring(); })
                                           << false << 3000 << 60000 << 0 << 2500;
        // While the prompt shows, the longer bound holds (both bounds shortened here).
        QTest::newRow("locked, prompt unanswered")
            << SessionStep([](Session& session) { return session.startSilentPrompter() && session.lockKeyring(); })
            << true << 1000 << 4000 << 3000 << 8000;
        // No answer at all: about 3 s, the program's own bounds.
        QTest::newRow("not answering") << SessionStep(freezeKeyring) << false << 0 << 0 << 2500 << 6000;
    }
    void unusableKeyring()
    {
        QFETCH(SessionStep, makeUnusable);
        QFETCH(bool, prompts);
        QFETCH(int, answerMs);
        QFETCH(int, promptMs);
        QFETCH(int, atLeastMs);
        QFETCH(int, below);
        Session session;
        QVERIFY(session.ready());
        QVERIFY(session.startKeyring());
        const QProcessEnvironment env = session.environment(session.busAddress());
        QVERIFY(session.save(QStringLiteral("first"), env).finished);
        const QByteArray first = session.storedValue();
        QVERIFY(first.startsWith("{pemtak2}"));
        QCOMPARE(session.programSecrets(), 1);

        QVERIFY(makeUnusable(session));
        QStringList bounds;
        if (answerMs > 0)
            bounds = QStringList { QString::number(answerMs), QString::number(promptMs) };

        const ProbeResult read = session.run(QStringList { QStringLiteral("read") } + bounds, env);
        QVERIFY(read.finished);
        QCOMPARE(read.password, QString());
        QVERIFY2(read.elapsedMs >= atLeastMs && read.elapsedMs < below, qPrintable(QString::number(read.elapsedMs)));
        if (prompts)
            QVERIFY(session.promptShown());

        const ProbeResult saved
            = session.run(QStringList { QStringLiteral("save"), QStringLiteral("second") } + bounds, env);
        QVERIFY(saved.finished && !saved.saved);
        QVERIFY2(saved.elapsedMs < below, qPrintable(QString::number(saved.elapsedMs)));
        QCOMPARE(session.storedValue(), first);
        QVERIFY(!QFileInfo::exists(session.keyFile()));

        // Once the keyring is usable again, the key and the password are there as before.
        session.stopPrompter();
        session.stopKeyring();
        QVERIFY(session.startKeyring());
        QCOMPARE(session.programSecrets(), 1);
        QCOMPARE(session.read(env).password, QStringLiteral("first"));
        QVERIFY(session.save(QStringLiteral("third"), env).saved);
        QCOMPARE(session.read(env).password, QStringLiteral("third"));
        QCOMPARE(session.programSecrets(), 1);
    }

    // The keyring daemon dies while a request waits in it: the request fails at
    // once, not at the bound, and leaves nothing behind in clear. The next save,
    // with no keyring on the bus, makes no key file in its place: the stored
    // value says that the keyring's key sealed it.
    void keyringKilledInTheMiddle_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("read") << false;
        QTest::newRow("save") << true;
    }
    void keyringKilledInTheMiddle()
    {
        QFETCH(bool, save);
        Session session;
        QVERIFY(session.ready());
        QVERIFY(session.startKeyring());
        const QProcessEnvironment env = session.environment(session.busAddress());
        QVERIFY(session.save(QStringLiteral("before"), env).saved);
        const QByteArray before = session.storedValue();
        QVERIFY(before.startsWith("{pemtak2}"));

        session.freezeKeyring();
        auto probe = session.startProbe(save ? QStringList { QStringLiteral("save"), QStringLiteral("during") }
                                             : QStringList { QStringLiteral("read") },
            env);
        QVERIFY(probe->waitForStarted(5000));
        QTest::qWait(700);
        QCOMPARE(probe->state(), QProcess::Running);
        session.killKeyring();
        const ProbeResult result = Session::finish(*probe);
        QVERIFY(result.finished);
        QVERIFY2(result.elapsedMs < 2500, qPrintable(QString::number(result.elapsedMs)));
        QCOMPARE(result.password, QString());
        QVERIFY(!result.saved);
        QVERIFY(!QFileInfo::exists(session.keyFile()));
        QCOMPARE(session.storedValue(), before);

        session.stopKeyring();
        const ProbeResult after = session.save(QStringLiteral("after"), env);
        QVERIFY(after.finished && !after.saved);
        QVERIFY(!QFileInfo::exists(session.keyFile()));
        QCOMPARE(session.storedValue(), before);

        QVERIFY(session.startKeyring());
        QCOMPARE(session.programSecrets(), 1);
        QCOMPARE(session.read(env).password, QStringLiteral("before"));
    }

    // A key file from a time without keyring moves into the keyring on first
    // use, and the file goes only once the keyring's copy has opened the stored
    // password. Whatever happens, some key still opens it.
    void keyFileMovesIntoKeyring_data()
    {
        QTest::addColumn<KeyFileMove>("move");
        // Another key of the same size in the file.
        const SessionStep foreignKey = [](Session& session) {
            const qint64 size = QFileInfo(session.keyFile()).size();
            QFile file(session.keyFile());
            return size > 0 && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && file.write(QByteArray(int(size), '\x5a')) == size;
        };
        const auto keyFileMode = [](mode_t mode) {
            return SessionStep([mode](Session& session) {
                return ::chmod(QFile::encodeName(session.keyFile()).constData(), mode) == 0;
            });
        };
        const SessionStep lock = [](Session& session) { return session.lockKeyring(); };
        QTest::newRow("read") << KeyFileMove {};
        // A save moves the key but keeps the file until a read opens with it.
        QTest::newRow("save") << KeyFileMove { .save = true, .fileGone = false };
        // The file's key moves, but a value that it does not open keeps the file.
        QTest::newRow("another key's value")
            << KeyFileMove { .toKeyFile = foreignKey, .opened = false, .fileGone = false, .opensAtLast = false };
        QTest::newRow("keyring locked") << KeyFileMove {
            .toKeyring = lock, .opened = false, .fileGone = false, .secrets = 0
        };
        QTest::newRow("keyring not answering")
            << KeyFileMove { .toKeyring = freezeKeyring, .opened = false, .fileGone = false, .secrets = 0 };
        // A key file that others may read is refused, and never moved.
        QTest::newRow("refused key file") << KeyFileMove {
            .toKeyFile = keyFileMode(0640), .opened = false, .fileGone = false, .secrets = 0, .mend = keyFileMode(0600)
        };
    }
    void keyFileMovesIntoKeyring()
    {
        QFETCH(KeyFileMove, move);
        Session session;
        QVERIFY(session.ready());
        // The password saved where no keyring answered.
        const QProcessEnvironment noBus = session.environment(QStringLiteral("disabled:"));
        QVERIFY(session.save(QStringLiteral("from a shell"), noBus).saved);
        QVERIFY(session.storedValue().startsWith("{pemtak1}"));
        QVERIFY(QFileInfo::exists(session.keyFile()));
        QVERIFY(move.toKeyFile(session));

        QVERIFY(session.startKeyring());
        QVERIFY(move.toKeyring(session));
        const QProcessEnvironment env = session.environment(session.busAddress());
        const QByteArray before = session.storedValue();
        if (move.save) {
            QVERIFY(session.save(QStringLiteral("saved again"), env).saved);
            QVERIFY(session.storedValue().startsWith("{pemtak2}"));
        } else {
            const ProbeResult read = session.read(env);
            QVERIFY(read.finished);
            QCOMPARE(read.password, move.opened ? QStringLiteral("from a shell") : QString());
            QCOMPARE(session.storedValue(), before);
        }
        QCOMPARE(QFileInfo::exists(session.keyFile()), !move.fileGone);

        // The keyring usable again: the count of its secrets, and a key that opens the value.
        session.stopKeyring();
        QVERIFY(session.startKeyring());
        QCOMPARE(session.programSecrets(), move.secrets);
        if (!move.opensAtLast)
            return;
        QVERIFY(move.mend(session));
        const QString expected = move.save ? QStringLiteral("saved again") : QStringLiteral("from a shell");
        QCOMPARE(session.read(env).password, expected);
        // Now the move is complete: the file is gone and the keyring alone opens the value.
        QVERIFY(!QFileInfo::exists(session.keyFile()));
        QCOMPARE(session.programSecrets(), 1);
        QCOMPARE(session.read(noBus).password, QString());
    }

    // A save while the keyring is away makes no key file in its place when the
    // stored value was sealed with the keyring's key, nor when a keyring is on
    // the bus but does not answer: a key file would open the new password to a
    // copy of the home folder. Without a bus and without such a value the key
    // file serves, as in a remote shell.
    void noKeyFileWhileTheKeyringIsAway_data()
    {
        // A password saved first, sealed with the keyring's key (true) or the key file's; none when empty.
        QTest::addColumn<std::optional<bool>>("firstInKeyring");
        QTest::addColumn<AwayStep>("away"); // env is the save's environment, the desktop's until then
        QTest::addColumn<bool>("keyFile"); // the save stores with the key file
        const AwayStep remoteShell = [](Session&, QProcessEnvironment& env, const QProcessEnvironment& shell) {
            env = shell;
            return true;
        };
        QTest::newRow("remote shell, a value of the keyring's key")
            << std::optional<bool>(true) << remoteShell << false;
        QTest::newRow("remote shell, a value of the key file") << std::optional<bool>(false) << remoteShell << true;
        QTest::newRow("keyring not answering, nothing stored")
            << std::optional<bool>()
            << AwayStep([](Session& session, QProcessEnvironment&, const QProcessEnvironment&) {
                   return session.startKeyring() && freezeKeyring(session);
               })
            << false;
        QTest::newRow("KWallet gone after its ping, nothing stored")
            << std::optional<bool>()
            << AwayStep([](Session& session, QProcessEnvironment& env, const QProcessEnvironment&) {
                   env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
                   env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
                   return session.startKWallet(true);
               })
            << false;
    }
    void noKeyFileWhileTheKeyringIsAway()
    {
        QFETCH(std::optional<bool>, firstInKeyring);
        QFETCH(AwayStep, away);
        QFETCH(bool, keyFile);
        Session session;
        QVERIFY(session.ready());
        const QProcessEnvironment desktop = session.environment(session.busAddress());
        QProcessEnvironment shell = session.environment(QString());
        shell.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.root() + QStringLiteral("/home"));
        if (firstInKeyring) {
            const bool inKeyring = *firstInKeyring;
            if (inKeyring)
                QVERIFY(session.startKeyring());
            QVERIFY(session.save(QStringLiteral("first"), inKeyring ? desktop : shell).saved);
            QVERIFY(session.storedValue().startsWith(inKeyring ? "{pemtak2}" : "{pemtak1}"));
            QCOMPARE(QFileInfo::exists(session.keyFile()), !inKeyring);
        }
        const QByteArray before = session.storedValue();

        QProcessEnvironment env = desktop;
        QVERIFY(away(session, env, shell));
        const ProbeResult saved = session.save(QStringLiteral("second"), env);
        QVERIFY(saved.finished);
        QCOMPARE(saved.saved, keyFile);
        QCOMPARE(QFileInfo::exists(session.keyFile()), keyFile);
        if (keyFile) {
            QVERIFY(session.storedValue().startsWith("{pemtak1}"));
            QCOMPARE(session.read(env).password, QStringLiteral("second"));
            return;
        }
        QCOMPARE(session.storedValue(), before);
        if (firstInKeyring.value_or(false))
            QCOMPARE(session.read(desktop).password, QStringLiteral("first"));
    }

    // A keyring that holds the key but does not hand it over is not taken for
    // one without a key: the read gives nothing, and the next save stores
    // nothing instead of making a new key over the real one, which would lose
    // every password sealed with it. gnome-keyring shows a locked collection
    // beside the default one; the stand-in a search that leaves out a locked
    // collection's items, and reads that fail or give no secret.
    void keyringThatWithholdsItsKey_data()
    {
        QTest::addColumn<bool>("standIn");
        QTest::addColumn<SessionStep>("withhold");
        const SessionStep lockBesideDefault = [](Session& session) {
            return session.setDefaultCollection(QStringLiteral("/org/freedesktop/secrets/collection/session"))
                && session.lockCollection(QStringLiteral("/org/freedesktop/secrets/collection/login"));
        };
        const auto failReads = [](const QString& how) {
            return SessionStep([how](Session& session) {
                return session.callSecrets(standInControl, QStringLiteral("FailReads"), { how });
            });
        };
        QTest::newRow("locked collection beside the default one") << false << lockBesideDefault;
        QTest::newRow("search leaves out a locked collection")
            << true << SessionStep([lockBesideDefault](Session& session) {
                   return lockBesideDefault(session)
                       && session.callSecrets(standInControl, QStringLiteral("HideLocked"), { true });
               });
        QTest::newRow("read gives no secret") << true << failReads(QStringLiteral("empty"));
        QTest::newRow("read fails, no such object")
            << true << failReads(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"));
    }
    void keyringThatWithholdsItsKey()
    {
        QFETCH(bool, standIn);
        QFETCH(SessionStep, withhold);
        Session session;
        QVERIFY(session.ready());
        QVERIFY(standIn ? session.startStandIn() : session.startKeyring());
        const QProcessEnvironment env = session.environment(session.busAddress());
        QVERIFY(session.save(QStringLiteral("first"), env).saved);
        const QByteArray before = session.storedValue();
        QVERIFY(before.startsWith("{pemtak2}"));
        const std::optional<QList<QByteArray>> secrets = session.standInSecrets();
        QCOMPARE(secrets.has_value(), standIn);

        QVERIFY(withhold(session));

        const ProbeResult read = session.read(env);
        QVERIFY(read.finished);
        QCOMPARE(read.password, QString());
        const ProbeResult saved = session.save(QStringLiteral("second"), env);
        QVERIFY(saved.finished);
        QVERIFY(!saved.saved);
        QCOMPARE(session.storedValue(), before);
        QVERIFY(!QFileInfo::exists(session.keyFile()));
        if (standIn)
            QCOMPARE(session.standInSecrets(), secrets);
        else
            QCOMPARE(session.programSecrets(), 1);

        // The keyring open again: its one key opens the password as before.
        if (standIn) {
            QVERIFY(session.callSecrets(standInControl, QStringLiteral("Reopen"), {}));
        } else {
            session.stopKeyring();
            QVERIFY(session.startKeyring());
        }
        QCOMPARE(session.read(env).password, QStringLiteral("first"));
        if (!standIn)
            QCOMPARE(session.programSecrets(), 1);
    }

    // A key file beside the keyring's key with a key of its own stays when a
    // value opens with the keyring's key: it is the only key of the values that
    // a remote shell sealed (here in a second program folder).
    void keyFileOfAnotherKeyStays()
    {
        Session session;
        QVERIFY(session.ready());
        QVERIFY(session.startKeyring());
        const QProcessEnvironment desktop = session.environment(session.busAddress());
        QProcessEnvironment shell = session.environment(QString());
        shell.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.root() + QStringLiteral("/home"));
        QVERIFY(session.save(QStringLiteral("on the desktop"), desktop).saved);
        QVERIFY(session.save(QStringLiteral("in a shell"), shell, session.otherProgramDir()).saved);
        QVERIFY(session.storedValue(session.otherProgramDir()).startsWith("{pemtak1}"));
        QFile keyFile(session.keyFile());
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QByteArray fileKey = keyFile.readAll();
        keyFile.close();
        QCOMPARE(fileKey.size(), qsizetype(32));

        QCOMPARE(session.read(desktop).password, QStringLiteral("on the desktop"));
        // The keyring's key does not open the shell's value; that leaves the file too.
        QCOMPARE(session.read(desktop, session.otherProgramDir()).password, QString());
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QCOMPARE(keyFile.readAll(), fileKey);
        keyFile.close();
        QCOMPARE(session.read(shell, session.otherProgramDir()).password, QStringLiteral("in a shell"));
        QCOMPARE(session.programSecrets(), 1);
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"

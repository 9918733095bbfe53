// The protection key in the user's keyring: a real gnome-keyring-daemon on a
// private session bus, both started here, with HOME and the XDG folders in a
// temporary folder, so that the user's own keyring is never reached. The stored
// password is saved and read by keyring_probe, a process of its own for each
// operation, whose environment names the bus and the desktop.
#include "tests/settings/KeyringSession.h"

#include <QTest>

using namespace keyringtest;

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
        QTest::addColumn<QString>("address"); // "private", "disabled:" or "" (unset)
        QTest::addColumn<bool>("runtimeBus"); // whether $XDG_RUNTIME_DIR/bus is there
        QTest::addColumn<bool>("daemon"); // whether a keyring daemon is on the bus
        QTest::addColumn<bool>("inKeyring");
        QTest::newRow("remote shell: no address, no runtime bus") << QString() << false << true << false;
        QTest::newRow("bus turned off") << QStringLiteral("disabled:") << true << true << false;
        QTest::newRow("desktop without a keyring") << QStringLiteral("private") << true << false << false;
        QTest::newRow("runtime bus only, keyring on it") << QString() << true << true << true;
    }
    void keyFileWithoutKeyring()
    {
        QFETCH(QString, address);
        QFETCH(bool, runtimeBus);
        QFETCH(bool, daemon);
        QFETCH(bool, inKeyring);
        Session session;
        QVERIFY(session.ready());
        if (daemon)
            QVERIFY(session.startKeyring());
        QProcessEnvironment env
            = session.environment(address == QLatin1String("private") ? session.busAddress() : address);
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
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<int>("promptMs");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("below");
        // A locked keyring whose prompt cannot be shown gives up at once.
        QTest::newRow("locked, no prompt") << QStringLiteral("locked") << 3000 << 60000 << 0 << 2500;
        // While the prompt shows, the longer bound holds (both bounds shortened here).
        QTest::newRow("locked, prompt unanswered") << QStringLiteral("prompt") << 1000 << 4000 << 3000 << 8000;
        // No answer at all: about 3 s, the program's own bounds.
        QTest::newRow("not answering") << QStringLiteral("frozen") << 0 << 0 << 2500 << 6000;
    }
    void unusableKeyring()
    {
        QFETCH(QString, state);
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

        if (state == QLatin1String("prompt"))
            QVERIFY(session.startSilentPrompter());
        if (state == QLatin1String("frozen"))
            session.freezeKeyring();
        else
            QVERIFY(session.lockKeyring());
        QStringList bounds;
        if (answerMs > 0)
            bounds = QStringList { QString::number(answerMs), QString::number(promptMs) };

        const ProbeResult read = session.run(QStringList { QStringLiteral("read") } + bounds, env);
        QVERIFY(read.finished);
        QCOMPARE(read.password, QString());
        QVERIFY2(read.elapsedMs >= atLeastMs && read.elapsedMs < below, qPrintable(QString::number(read.elapsedMs)));
        if (state == QLatin1String("prompt"))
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
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("firstUse"); // read or save
        QTest::addColumn<bool>("opened"); // the first use opens the stored password
        QTest::addColumn<bool>("fileGone");
        QTest::addColumn<int>("secrets"); // the program's secrets in the keyring afterwards
        QTest::newRow("read") << QStringLiteral("unlocked") << QStringLiteral("read") << true << true << 1;
        // A save moves the key but keeps the file until a read opens with it.
        QTest::newRow("save") << QStringLiteral("unlocked") << QStringLiteral("save") << true << false << 1;
        // The file's key moves, but a value that it does not open keeps the file.
        QTest::newRow("another key's value")
            << QStringLiteral("foreign") << QStringLiteral("read") << false << false << 1;
        QTest::newRow("keyring locked") << QStringLiteral("locked") << QStringLiteral("read") << false << false << 0;
        QTest::newRow("keyring not answering")
            << QStringLiteral("frozen") << QStringLiteral("read") << false << false << 0;
        // A key file that others may read is refused, and never moved.
        QTest::newRow("refused key file") << QStringLiteral("refused") << QStringLiteral("read") << false << false << 0;
    }
    void keyFileMovesIntoKeyring()
    {
        QFETCH(QString, state);
        QFETCH(QString, firstUse);
        QFETCH(bool, opened);
        QFETCH(bool, fileGone);
        QFETCH(int, secrets);
        Session session;
        QVERIFY(session.ready());
        // The password saved where no keyring answered.
        const QProcessEnvironment noBus = session.environment(QStringLiteral("disabled:"));
        QVERIFY(session.save(QStringLiteral("from a shell"), noBus).saved);
        QVERIFY(session.storedValue().startsWith("{pemtak1}"));
        QVERIFY(QFileInfo::exists(session.keyFile()));
        QFile keyFile(session.keyFile());
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QByteArray fileKey = keyFile.readAll();
        keyFile.close();
        if (state == QLatin1String("foreign")) {
            QFile other(session.keyFile());
            QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(other.write(QByteArray(int(fileKey.size()), '\x5a')), fileKey.size());
        }
        if (state == QLatin1String("refused"))
            QVERIFY(::chmod(QFile::encodeName(session.keyFile()).constData(), 0640) == 0);

        QVERIFY(session.startKeyring());
        if (state == QLatin1String("locked"))
            QVERIFY(session.lockKeyring());
        if (state == QLatin1String("frozen"))
            session.freezeKeyring();
        const QProcessEnvironment env = session.environment(session.busAddress());
        const QByteArray before = session.storedValue();
        if (firstUse == QLatin1String("save")) {
            QVERIFY(session.save(QStringLiteral("saved again"), env).saved);
            QVERIFY(session.storedValue().startsWith("{pemtak2}"));
        } else {
            const ProbeResult read = session.read(env);
            QVERIFY(read.finished);
            QCOMPARE(read.password, opened ? QStringLiteral("from a shell") : QString());
            QCOMPARE(session.storedValue(), before);
        }
        QCOMPARE(QFileInfo::exists(session.keyFile()), !fileGone);

        // The keyring usable again: the count of its secrets, and a key that opens the value.
        session.stopKeyring();
        QVERIFY(session.startKeyring());
        QCOMPARE(session.programSecrets(), secrets);
        if (state == QLatin1String("foreign"))
            return;
        if (state == QLatin1String("refused"))
            QVERIFY(::chmod(QFile::encodeName(session.keyFile()).constData(), 0600) == 0);
        const QString expected
            = firstUse == QLatin1String("save") ? QStringLiteral("saved again") : QStringLiteral("from a shell");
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
        QTest::addColumn<QString>("stored"); // sealed first with the "keyring", the "key file", or "nothing"
        QTest::addColumn<QString>("away"); // "shell": no bus; "frozen"; "kwallet gone": it left after its ping
        QTest::addColumn<bool>("keyFile"); // the save stores with the key file
        QTest::newRow("remote shell, a value of the keyring's key")
            << QStringLiteral("keyring") << QStringLiteral("shell") << false;
        QTest::newRow("remote shell, a value of the key file")
            << QStringLiteral("key file") << QStringLiteral("shell") << true;
        QTest::newRow("keyring not answering, nothing stored")
            << QStringLiteral("nothing") << QStringLiteral("frozen") << false;
        QTest::newRow("KWallet gone after its ping, nothing stored")
            << QStringLiteral("nothing") << QStringLiteral("kwallet gone") << false;
    }
    void noKeyFileWhileTheKeyringIsAway()
    {
        QFETCH(QString, stored);
        QFETCH(QString, away);
        QFETCH(bool, keyFile);
        Session session;
        QVERIFY(session.ready());
        const QProcessEnvironment desktop = session.environment(session.busAddress());
        QProcessEnvironment shell = session.environment(QString());
        shell.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.root() + QStringLiteral("/home"));
        if (stored == QLatin1String("keyring") || away == QLatin1String("frozen"))
            QVERIFY(session.startKeyring());
        if (stored != QLatin1String("nothing")) {
            const bool inKeyring = stored == QLatin1String("keyring");
            QVERIFY(session.save(QStringLiteral("first"), inKeyring ? desktop : shell).saved);
            QVERIFY(session.storedValue().startsWith(inKeyring ? "{pemtak2}" : "{pemtak1}"));
            QCOMPARE(QFileInfo::exists(session.keyFile()), !inKeyring);
        }
        const QByteArray before = session.storedValue();

        QProcessEnvironment env = desktop;
        if (away == QLatin1String("shell")) {
            env = shell;
        } else if (away == QLatin1String("frozen")) {
            session.freezeKeyring();
        } else {
            QVERIFY(session.startKWallet(true));
            env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
            env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        }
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
        if (stored == QLatin1String("keyring"))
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
        QTest::addColumn<QString>("fault");
        QTest::newRow("locked collection beside the default one") << false << QStringLiteral("locked");
        QTest::newRow("search leaves out a locked collection") << true << QStringLiteral("hidden");
        QTest::newRow("read gives no secret") << true << QStringLiteral("empty");
        QTest::newRow("read fails, no such object")
            << true << QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject");
    }
    void keyringThatWithholdsItsKey()
    {
        QFETCH(bool, standIn);
        QFETCH(QString, fault);
        Session session;
        QVERIFY(session.ready());
        QVERIFY(standIn ? session.startStandIn() : session.startKeyring());
        const QProcessEnvironment env = session.environment(session.busAddress());
        QVERIFY(session.save(QStringLiteral("first"), env).saved);
        const QByteArray before = session.storedValue();
        QVERIFY(before.startsWith("{pemtak2}"));
        const std::optional<QList<QByteArray>> secrets = session.standInSecrets();
        QCOMPARE(secrets.has_value(), standIn);

        const QString control = QStringLiteral("test.SecretService");
        if (fault == QLatin1String("locked") || fault == QLatin1String("hidden")) {
            QVERIFY(session.setDefaultCollection(QStringLiteral("/org/freedesktop/secrets/collection/session")));
            QVERIFY(session.lockCollection(QStringLiteral("/org/freedesktop/secrets/collection/login")));
            if (fault == QLatin1String("hidden"))
                QVERIFY(session.callSecrets(control, QStringLiteral("HideLocked"), { true }));
        } else {
            QVERIFY(session.callSecrets(control, QStringLiteral("FailReads"), { fault }));
        }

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
            QVERIFY(session.callSecrets(control, QStringLiteral("Reopen"), {}));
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

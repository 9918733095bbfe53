// The keyring's own unlock prompt: the private bus starts the desktop's real
// prompt (gcr-prompter) on the test's X server, and the real keyboard answers
// it, with the password or with Escape. Saves and reads wait for the user and
// go on once the keyring is unlocked; a dismissed prompt ends the wait at once.
#include "tests/settings/KeyringSession.h"

#include <QTest>

using namespace keyringtest;

namespace {

const QString promptTitle = QStringLiteral("Unlock Login Keyring");

QString xdotool(const QStringList& args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(10000))
        tool.kill();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The prompt's window, once it is on the screen.
QString promptWindow()
{
    QString window;
    waitUntil(
        [&] {
            window = xdotool(
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), promptTitle })
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        30000);
    return window;
}

} // namespace

class TestKeyringPrompt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(gcrPrompter), "gcr-prompter (package gcr) is needed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is needed");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "an X server is needed");
    }

    void lockedKeyringAsksTheUser_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("unlock"); // the user types the password; else presses Escape
        QTest::newRow("read, unlocked") << false << true;
        QTest::newRow("save, unlocked") << true << true;
        QTest::newRow("read, dismissed") << false << false;
        QTest::newRow("save, dismissed") << true << false;
    }
    void lockedKeyringAsksTheUser()
    {
        QFETCH(bool, save);
        QFETCH(bool, unlock);
        Session session(true);
        QVERIFY(session.ready());
        QVERIFY(session.startKeyring());
        const QProcessEnvironment env = session.environment(session.busAddress());
        // A read opens a key stored before; a save is the first, with nothing in the keyring yet.
        if (!save)
            QVERIFY(session.save(QStringLiteral("first"), env).finished);
        QCOMPARE(session.programSecrets(), save ? 0 : 1);
        QVERIFY(session.lockKeyring());

        auto probe = session.startProbe(save ? QStringList { QStringLiteral("save"), QStringLiteral("second") }
                                             : QStringList { QStringLiteral("read") },
            env);
        QVERIFY(probe->waitForStarted(5000));
        const QString window = promptWindow();
        QVERIFY2(!window.isEmpty(), "no unlock prompt on the screen");
        // Well past the answer bound: the program still waits for the user.
        QTest::qWait(4000);
        QCOMPARE(probe->state(), QProcess::Running);
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
        QElapsedTimer answered;
        answered.start();
        if (unlock) {
            xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), keyringPassword });
            xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        } else {
            xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
        }
        const ProbeResult result = Session::finish(*probe);
        QVERIFY(result.finished);
        QVERIFY2(answered.elapsed() < 10000, qPrintable(QString::number(answered.elapsed())));
        QCOMPARE(session.collectionLocked(), std::optional<bool>(!unlock));

        if (save) {
            QCOMPARE(result.saved, unlock);
            QCOMPARE(session.storedValue().startsWith("{pemtak2}"), unlock);
            if (!unlock)
                QCOMPARE(session.storedValue(), QByteArray());
        } else {
            QCOMPARE(result.password, unlock ? QStringLiteral("first") : QString());
        }
        QVERIFY(!QFileInfo::exists(session.keyFile()));
        if (unlock) {
            QCOMPARE(session.read(env).password, save ? QStringLiteral("second") : QStringLiteral("first"));
            QCOMPARE(session.programSecrets(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyringPrompt)
#include "tst_keyring_prompt_x11.moc"

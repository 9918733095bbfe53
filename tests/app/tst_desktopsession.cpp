// What the program settles with the desktop session around it: Qt's own texts
// in the user's language, the exit without a display, and no session bus of
// its own.
#include "app/DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Each slot runs once per row of the table its _data partner fills. The locale and session bus
// tests call the session functions inside this process. The display test starts the built program
// as a child, because what it checks is the exit code and output of a whole process.
class TestDesktopSession : public QObject {
    Q_OBJECT

private slots:
    void standardButtonsInTheLocale_data();
    void standardButtonsInTheLocale();
    void noDisplayEndsWithOneLine_data();
    void noDisplayEndsWithOneLine();
    void sessionBusOnlyWhereThereIsOne_data();
    void sessionBusOnlyWhereThereIsOne();
};

void TestDesktopSession::standardButtonsInTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");
    QTest::newRow("ja_JP") << "ja_JP" << true << QStringLiteral("はい(&Y)") << QStringLiteral("いいえ(&N)");
    QTest::newRow("de_DE") << "de_DE" << true << "&Ja"
                           << "&Nein";
    // After another language, a locale without Qt texts falls back to English.
    QTest::newRow("en_US") << "en_US" << false << "&Yes"
                           << "&No";
    // Goes back to Japanese after the English fallback. All rows share one application, so this
    // row depends on running after en_US.
    QTest::newRow("ja_JP again") << "ja_JP" << true << QStringLiteral("はい(&Y)") << QStringLiteral("いいえ(&N)");
    QTest::newRow("C") << "C" << false << "&Yes"
                       << "&No";
}

void TestDesktopSession::standardButtonsInTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, translated);
    QFETCH(QString, yes);
    QFETCH(QString, no);
    // The return value tells whether Qt texts were found for the locale. The box built afterwards
    // shows whether the application really uses them, or English when there were none.
    QCOMPARE(session::installQtTranslation(QLocale(locale)), translated);
    QMessageBox box(QMessageBox::Question, "Pemtak", "?", QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), yes);
    QCOMPARE(box.button(QMessageBox::No)->text(), no);
}

void TestDesktopSession::noDisplayEndsWithOneLine_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("line");
    QTest::newRow("no DISPLAY") << ""
                                << ""
                                << "pemtak: no display: DISPLAY is not set. Start Pemtak inside a desktop session.";
    QTest::newRow("only WAYLAND_DISPLAY")
        << ""
        << "wayland-0"
        << "pemtak: no X display: DISPLAY is not set (under Wayland, Pemtak runs through XWayland).";
    // DISPLAY is set here, so the check for a missing variable passes and the failed connection
    // has to produce the message, which repeats the display's name.
    QTest::newRow("a display nobody serves") << ":9999"
                                             << ""
                                             << "pemtak: cannot open the display :9999.";
}

void TestDesktopSession::noDisplayEndsWithOneLine()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The environment starts as a copy of the test's own. A display inherited from there would let
    // the program start, and QT_QPA_PLATFORM could pick a platform that needs no display at all.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(name);
    // An empty cell means the variable stays unset, which is not the same as setting it to an
    // empty string.
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    if (!wayland.isEmpty())
        env.insert("WAYLAND_DISPLAY", wayland);
    // Home and runtime folder both point into the temporary folder, so a file written to either
    // shows up in the listing at the end.
    env.insert("HOME", dir.path());
    env.insert("XDG_RUNTIME_DIR", dir.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(qEnvironmentVariable("PEMTAK_BINARY_DIR") + "/pemtak", {});
    // Fails when the program could not be started or still runs after 10 seconds, for instance
    // because it hangs on an error dialog.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // The whole error output is compared, so an additional message from Qt about its platform
    // plugins fails the row too.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), line + '\n');
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    // It wrote nothing anywhere.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestDesktopSession::sessionBusOnlyWhereThereIsOne_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("busFile");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("an address is set") << QByteArray("unix:path=/tmp/some-bus") << false
                                       << QByteArray("unix:path=/tmp/some-bus");
    QTest::newRow("the runtime folder's bus") << QByteArray() << true << QByteArray();
    // With neither address nor bus file, the variable must name a transport that cannot connect.
    // Left unset, it would let the D-Bus library try to launch a bus itself.
    QTest::newRow("neither") << QByteArray() << false << QByteArray("disabled:");
}

void TestDesktopSession::sessionBusOnlyWhereThereIsOne()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, busFile);
    QFETCH(QByteArray, expected);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    if (busFile) {
        // A plain empty file takes the place of the socket. Nothing listens on it, so the row
        // passes only if its presence is enough.
        QFile bus(runtime.filePath("bus"));
        QVERIFY(bus.open(QIODevice::WriteOnly));
    }
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    if (address.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    session::avoidStartingSessionBus();
    const QByteArray got = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Both variables are put back before the comparison, because a failing QCOMPARE returns at
    // once and would leave the changed values to later rows.
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    QCOMPARE(got, expected);
}

QTEST_MAIN(TestDesktopSession)
#include "tst_desktopsession.moc"

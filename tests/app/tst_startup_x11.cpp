// The start-up prompts on a real X server with a window manager: which window
// has the keyboard, and how the windows are stacked, when start-up opens the
// dialogs and the strip is shown after them, as the program does it. Keys are
// typed through the X server.
#include "app/Lifecycle.h"
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/OptionForm.h"
#include "settings/DataProtection.h"
#include "settings/Profile.h"
#include "strip/MainForm.h"
#include "system/RealServices.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Tools.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

using x11test::hexId;
using x11test::run;

// The program's windows from bottom to top, as the window manager stacks them.
QStringList stacking(const QList<QPair<QPointer<QWidget>, QString>>& windows)
{
    const QString out
        = run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING") });
    QStringList names;
    for (const auto& m : QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(out))
        for (const auto& [w, name] : windows)
            if (w && hexId(w) == m.captured(0))
                names << name;
    return names;
}

// The window manager has framed the window.
bool framed(QWidget* w)
{
    return run(QStringLiteral("xprop"), { QStringLiteral("-id"), hexId(w), QStringLiteral("_NET_FRAME_EXTENTS") })
        .contains(QStringLiteral("_NET_FRAME_EXTENTS(CARDINAL) ="));
}

void type(const QString& keys)
{
    run(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), keys });
}

void key(const QString& name)
{
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), name });
}

} // namespace

class TestStartupX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        installFontSubstitutes();
        // The program's wiring of windows to commands.
        wireWindows();
    }
    void cleanup()
    {
        destroyAllWindows();
        lifecycle::setProcessEnderForTesting(nullptr);
    }

    void keyboardGoesToTheWindowOnTop_data()
    {
        QTest::addColumn<bool>("serverKnown");
        QTest::newRow("first start: both dialogs") << false;
        QTest::newRow("server known: the ID dialog alone") << true;
    }
    void keyboardGoesToTheWindowOnTop()
    {
        QFETCH(bool, serverKnown);
        TestFolders folders;
        settings::setProtectionKeyFolderForTesting(folders.keyDir());
        FakeServices fakes;
        // The real thing under test: the window manager keeps the server dialog on top.
        platform::ScopedSeam<platform::WindowPlacement> placement(platform::systemWindowPlacement());
        RecordingMailClient mail;
        platform::ScopedSeam<mail::MailClient> mailInUse(mail);
        lifecycle::setProcessEnderForTesting([] {});
        if (serverKnown)
            QVERIFY(folders.write(
                QStringLiteral("work/zemlot.ini"), "SMTP=\r\nPOP3=pop.example.org\r\nMAIL=\r\nAPOP=0\r\n"));

        // As the program starts: start-up runs inside the strip's first use, then the strip is shown.
        MainForm* strip = use<MainForm>();
        strip->show();
        OptionForm* server = existing<OptionForm>();
        IdPassForm* idPass = existing<IdPassForm>();
        QCOMPARE(server != nullptr, !serverKnown);
        QVERIFY(idPass && idPass->isVisible());
        for (QWidget* w :
            { static_cast<QWidget*>(strip), static_cast<QWidget*>(server), static_cast<QWidget*>(idPass) })
            if (w)
                QTRY_VERIFY_WITH_TIMEOUT(framed(w), 10000);
        const QList<QPair<QPointer<QWidget>, QString>> names { { strip, QStringLiteral("strip") },
            { server, QStringLiteral("server") }, { idPass, QStringLiteral("idpass") } };

        if (!serverKnown) {
            // The server dialog on top has the keyboard; the strip does not cover the ID dialog.
            QVERIFY(QTest::qWaitForWindowActive(server, 10000));
            QTRY_COMPARE(stacking(names), QStringList({ "strip", "idpass", "server" }));
            // Give the window manager time to hand the focus elsewhere, if it would.
            QTest::qWait(300);
            QCOMPARE(QApplication::activeWindow(), server);
            type(QStringLiteral("pop"));
            QTRY_COMPARE(server->smtpBox()->text(), QStringLiteral("pop"));
            QCOMPARE(idPass->idBox()->text(), QString());
            // Esc closes the server dialog: the ID dialog takes the keyboard.
            key(QStringLiteral("Escape"));
            QTRY_VERIFY(!existing<OptionForm>());
        }
        QVERIFY(QTest::qWaitForWindowActive(idPass, 10000));
        QTRY_COMPARE(stacking(names), QStringList({ "strip", "idpass" }));
        type(QStringLiteral("yamada"));
        QTRY_COMPARE(idPass->idBox()->text(), QStringLiteral("yamada"));
    }
};

QTEST_MAIN(TestStartupX11)
#include "tst_startup_x11.moc"

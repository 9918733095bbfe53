// The always-on-top toggle with the real window placement, under a real X
// server and window manager: the window manager's view of the window is read
// back with xprop and xwininfo.
#include "app/Lifecycle.h"
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "settings/DataProtection.h"
#include "settings/Profile.h"
#include "strip/MainForm.h"
#include "system/RealServices.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Tools.h"
#include "ui/PictureBox.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

using x11test::run;

// The window manager has taken the window in: framed, in the normal state.
bool managed(WId id)
{
    const QString out = run(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(id), QStringLiteral("WM_STATE"),
            QStringLiteral("_NET_FRAME_EXTENTS") });
    return out.contains(QStringLiteral("Normal")) && out.contains(QStringLiteral("_NET_FRAME_EXTENTS(CARDINAL) ="));
}

bool isAbove(WId id)
{
    return run(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_STATE") })
        .contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
}

struct XView {
    QPoint position;
    QSize size;
    bool viewable = false;
    bool operator==(const XView&) const = default;
};

XView xview(WId id)
{
    const QString out = run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(id) });
    auto number = [&](const char* label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(out).captured(1).toInt();
    };
    return { QPoint(number("Absolute upper-left X"), number("Absolute upper-left Y")),
        QSize(number("Width"), number("Height")), out.contains(QStringLiteral("IsViewable")) };
}

} // namespace

class TestTopmostX11 : public QObject {
    Q_OBJECT

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    void toggleKeepsTheWindowAndFlipsAbove()
    {
        TestFolders folders;
        settings::setProtectionKeyFolderForTesting(folders.root() + QStringLiteral("/keys"));
        FakeServices fakes;
        FakeMessageBoxes& boxes = fakes.boxes;
        // The real thing under test: the window manager keeps the strip on top.
        platform::ScopedSeam<platform::WindowPlacement> placement(platform::systemWindowPlacement());
        RecordingMailClient mail;
        platform::ScopedSeam<mail::MailClient> mailInUse(mail);
        lifecycle::setProcessEnderForTesting([] {});

        // Settings present: the strip alone.
        QVERIFY(
            folders.write(QStringLiteral("work/zemlot.ini"), "SMTP=\r\nPOP3=pop.example.org\r\nMAIL=\r\nAPOP=0\r\n"));
        writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), QStringLiteral("user"));
        writeStoredPassword(QStringLiteral("pass"));

        MainForm* m = use<MainForm>();
        QVERIFY(!existing<OptionForm>());
        m->show();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        const WId id = m->winId();
        // Placed for good once the window manager has framed it.
        QTRY_VERIFY_WITH_TIMEOUT(managed(id) && xview(id).viewable, 10000);
        const XView before = xview(id);
        QVERIFY(!isAbove(id));

        bool aboveWhileOpen = true;
        boxes.whileOpen = [&](const platform::MessageBoxRequest&) { aboveWhileOpen = isAbove(id); };

        for (int i = 0; i < 3; ++i) {
            const bool set = i % 2 == 0;
            m->toggleTopmost();
            // The message came first: the state was still the old one while it was open.
            QCOMPARE(aboveWhileOpen, !set);
            QTRY_COMPARE_WITH_TIMEOUT(isAbove(id), set, 10000);
            // Same native window, same place and size, still shown.
            QCOMPARE(m->winId(), id);
            QVERIFY(m->isVisible());
            QTest::qWait(100);
            QCOMPARE(xview(id), before);
        }
        QCOMPARE(boxes.shown.size(), 3);

        destroyAllWindows();
        lifecycle::setProcessEnderForTesting(nullptr);
        settings::setProtectionKeyFolderForTesting(QString());
    }
};

QTEST_MAIN(TestTopmostX11)
#include "tst_topmost_x11.moc"

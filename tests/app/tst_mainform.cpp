// The main window strip: layout, clock, hover captions and the icon commands,
// on real widgets with the platform fakes.
#include "app/Lifecycle.h"
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "platform/DialUps.h"
#include "platform/ProgramFolder.h"
#include "settings/ServerSettings.h"
#include "strip/AuthorPage.h"
#include "strip/MainForm.h"
#include "tests/support/FakeDialUps.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"
#include "ui/Fonts.h"
#include "ui/PictureBox.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QTest>

#include <memory>

namespace {

// The caption the strip starts with, and the one it takes again when the pointer moves over the
// clock.
const QString mainCaption = QStringLiteral("ツバリコなチェッカー");

} // namespace

// Every test gets fresh folders, fakes and windows from init() and cleanup(). Most fetch the strip
// through shownStrip(), act on its widgets with mouse or key events, and then read the caption,
// the clock text or what the fakes recorded. Since no real box, browser, mail client or dial-up
// link is involved, each effect of a click can be counted.
class TestMainForm : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolders> m_folders;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<RecordingMailClient> m_mail;
    std::unique_ptr<FakeDialUps> m_dialUps;
    // While these two live, the program uses the recording mail client and the fake dial-ups. They
    // refer to the objects above, so those must outlive them.
    std::unique_ptr<platform::ScopedSeam<mail::MailClient>> m_mailInUse;
    std::unique_ptr<platform::ScopedSeam<platform::DialUps>> m_dialUpsInUse;
    // How often the program asked to end its process since init().
    int m_ended = 0;

    // Creates the strip on first use, shows it and waits until it is on screen, since mouse events
    // and grabbed pixels need an exposed window.
    MainForm* shownStrip()
    {
        MainForm* m = use<MainForm>();
        // The start-up dialogs would lie over the strip and take the pointer.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m)
                w->hide();
        m->show();
        // QVERIFY returns without a value on failure, which a function returning a pointer does
        // not allow. Inside the lambda it still records the failure, and the strip is returned
        // either way.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m)); }();
        return m;
    }

private slots:
    // As the program starts: the Windows font names map to Debian's fonts, and
    // the windows are wired to their commands.
    void initTestCase()
    {
        installFontSubstitutes();
        wireWindows();
    }

    void init()
    {
        // Folders and fakes have to be in place before a test creates the first window, because
        // creating the main window runs the start-up.
        m_folders = std::make_unique<TestFolders>();
        m_fakes = std::make_unique<FakeServices>();
        m_mail = std::make_unique<RecordingMailClient>();
        m_dialUps = std::make_unique<FakeDialUps>();
        m_mailInUse = std::make_unique<platform::ScopedSeam<mail::MailClient>>(*m_mail);
        m_dialUpsInUse = std::make_unique<platform::ScopedSeam<platform::DialUps>>(*m_dialUps);
        m_ended = 0;
        lifecycle::setProcessEnderForTesting([this] { ++m_ended; });
        // The count belongs to the process and not to the window. Left over from an earlier test,
        // an odd value would make the first click switch topmost off instead of on.
        processState().topmostToggleCount = 0;
    }
    void cleanup()
    {
        // Windows go first, while the services they may still call are there. The seams follow,
        // then the objects those refer to, in the reverse order of init().
        destroyAllWindows();
        lifecycle::setProcessEnderForTesting(nullptr);
        m_dialUpsInUse.reset();
        m_mailInUse.reset();
        m_dialUps.reset();
        m_mail.reset();
        m_fakes.reset();
        m_folders.reset();
    }

    void layout()
    {
        MainForm* m = use<MainForm>();
        QCOMPARE(m->windowTitle(), mainCaption);
        QCOMPARE(m->size(), QSize(207, 22));
        // Equal minimum and maximum sizes keep the user from resizing the strip.
        QCOMPARE(m->minimumSize(), m->maximumSize());
        const Qt::WindowFlags flags = m->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(m->palette().color(QPalette::Window), QColor(64, 0, 0));

        // Every control at its place, in pixels of 15 twips.
        QCOMPARE(m->alwaysOnTopIcon()->geometry(), QRect(0, 0, 21, 21));
        QCOMPARE(m->settingsIcon()->geometry(), QRect(160, 0, 21, 21));
        QCOMPARE(m->checkMailIcon()->geometry(), QRect(136, 0, 21, 21));
        QCOMPARE(m->authorPageIcon()->geometry(), QRect(184, 0, 21, 21));
        QCOMPARE(m->disconnectButton()->geometry(), QRect(32, 120, 73, 25));
        // The box starts 64 pixels left of the window, so -64 + 193 = 129 pixels remain to the
        // right of the edge, and 1935 twips / 15 is 129 as well. QRect::right() gives the last
        // column, 128, hence the + 1 below.
        QCOMPARE(m->clockBox()->geometry(), QRect(-64, 0, 193, 33));
        // The clock's visible part ends at 1935 twips.
        QCOMPARE(m->clockBox()->geometry().right() + 1, twips::px(1935));

        // Stacking from the top: Picture8, Picture1, Picture7, Picture10, Command5, Text1.
        QList<QWidget*> fromBottom;
        // Qt keeps the child widgets in stacking order with the lowest first, so the expected list
        // runs opposite to the order named above. The cast skips children that are not widgets,
        // such as a timer.
        for (QObject* child : m->children())
            if (auto* w = qobject_cast<QWidget*>(child))
                fromBottom.append(w);
        const QList<QWidget*> expected { m->clockBox(), m->disconnectButton(), m->authorPageIcon(), m->checkMailIcon(),
            m->settingsIcon(), m->alwaysOnTopIcon() };
        QCOMPARE(fromBottom, expected);
        QCOMPARE(m->childAt(5, 5), m->alwaysOnTopIcon()); // Picture8 covers the clock's left end

        // The four pictures: 22 x 22, each its own.
        const QList<PictureBox*> boxes { m->alwaysOnTopIcon(), m->checkMailIcon(), m->settingsIcon(),
            m->authorPageIcon() };
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(boxes[i]->picture().size(), QSize(22, 22));
            // Compares each picture with those before it, so the four give six pairs, each checked
            // once. The comparison goes through QImage, which compares pixels.
            for (int j = 0; j < i; ++j)
                QVERIFY(boxes[i]->picture().toImage() != boxes[j]->picture().toImage());
        }

        // The clock box.
        QLineEdit* t = m->clockBox();
        QCOMPARE(t->text(), QString());
        QVERIFY(!t->isReadOnly());
        QVERIFY(t->alignment() & Qt::AlignRight);
        // The Windows font where it is installed, else the stand-in Qt would give it.
        QCOMPARE(t->font().family(), installedFamily(QStringLiteral("ＭＳ Ｐゴシック")));
        // font() tells what was asked for, QFontInfo what is really used after substitution. Equal
        // results mean the clock gets the same face as a plain request for the Windows font.
        QCOMPARE(QFontInfo(t->font()).family(), QFontInfo(QFont(QStringLiteral("ＭＳ Ｐゴシック"))).family());
        // Read as a fraction, because pointSize() would lose the quarter point.
        QCOMPARE(t->font().pointSizeF(), 14.25);
        QVERIFY(t->font().bold());
        QCOMPARE(t->palette().color(QPalette::Base), QColor(64, 0, 0));
        QCOMPARE(t->palette().color(QPalette::Text), QColor(0, 255, 0));

        // The clock's font is its own: the window and the button keep the application's.
        QCOMPARE(m->font(), QApplication::font());
        QCOMPARE(m->disconnectButton()->font(), QApplication::font());
        QCOMPARE(m->disconnectButton()->text(), QStringLiteral("切断"));
        QVERIFY(m->disconnectButton()->isEnabled());
        // The timer already runs although the window has not been shown: the clock starts with
        // creation.
        QCOMPARE(m->clockTimer()->interval(), 1000);
        QVERIFY(m->clockTimer()->isActive());
    }

    // What the window shows: the pictures over their grey, the clock on the strip's red.
    void rendering()
    {
        MainForm* m = shownStrip();
        const QImage shot = m->grab().toImage();
        // grab() returns device pixels, so this size and the positions below hold for a device
        // pixel ratio of 1.
        QCOMPARE(shot.size(), QSize(207, 22));
        // The check-mail icon covers columns 136 to 156 and the settings icon begins at 160, so
        // column 158 shows the bare window.
        QCOMPARE(shot.pixelColor(158, 10), QColor(64, 0, 0)); // gap between two icons
        QCOMPARE(shot.pixelColor(206, 10), QColor(64, 0, 0)); // right of the last icon
        QCOMPARE(shot.pixelColor(60, 2), QColor(64, 0, 0)); // empty clock
        const QImage icon = m->checkMailIcon()->picture().toImage();
        // The icon's box begins at column 136 of the window, so window column 146 must show column
        // 10 of the picture, drawn unscaled from the box's corner.
        QCOMPARE(shot.pixelColor(136 + 10, 12), icon.pixelColor(10, 12));
    }

    void hoverCaptions_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("caption");
        // No control sets this title, so a row expecting it shows that the pointer touched nothing
        // with a caption of its own.
        const QString unchanged = QStringLiteral("before");
        QTest::newRow("always-on-top icon") << QPoint(10, 10) << QStringLiteral("常に手前表示");
        QTest::newRow("check-mail icon") << QPoint(146, 10) << QStringLiteral("（チェック）受信");
        QTest::newRow("settings icon") << QPoint(170, 10) << QStringLiteral("設定");
        QTest::newRow("author-page icon") << QPoint(194, 10) << QStringLiteral("ヤムコ、HP");
        QTest::newRow("clock") << QPoint(60, 10) << mainCaption;
        // Column 128 is the last one the clock covers. The next row's 132 lies between its end and
        // the check-mail icon at 136.
        QTest::newRow("clock, right end") << QPoint(128, 20) << mainCaption;
        QTest::newRow("gap clock / check-mail") << QPoint(132, 10) << unchanged;
        QTest::newRow("gap check-mail / settings") << QPoint(158, 10) << unchanged;
        QTest::newRow("gap settings / author page") << QPoint(182, 10) << unchanged;
        QTest::newRow("right of the author page") << QPoint(206, 10) << unchanged;
        // The icons are 21 pixels high and fill rows 0 to 20. The window has 22 rows, so row 21 is
        // bare.
        QTest::newRow("below the icons") << QPoint(170, 21) << unchanged;
    }
    void hoverCaptions()
    {
        QFETCH(QPoint, at);
        QFETCH(QString, caption);
        MainForm* m = shownStrip();
        // Set once the strip is shown. With the start caption still in place, a gap could not be
        // told from the clock.
        m->setWindowTitle(QStringLiteral("before"));
        QTest::mouseMove(m, at);
        QCOMPARE(m->windowTitle(), caption);
    }

    void captionStaysWhenThePointerLeaves()
    {
        MainForm* m = shownStrip();
        QTest::mouseMove(m, QPoint(170, 10));
        QCOMPARE(m->windowTitle(), QStringLiteral("設定"));
        QTest::mouseMove(m, QPoint(158, 10)); // a gap
        QTest::mouseMove(m, QPoint(400, 300)); // out of the window
        // Neither the gap nor leaving the window resets the caption; it stays until the pointer
        // reaches another control that sets one.
        QCOMPARE(m->windowTitle(), QStringLiteral("設定"));
        QTest::mouseMove(m, QPoint(60, 10));
        QCOMPARE(m->windowTitle(), mainCaption);
    }

    // Any movement counts, whatever buttons and keys are held.
    void moveWithButtonsHeld()
    {
        MainForm* m = shownStrip();
        // Built by hand to carry held buttons and keys together. A move is caused by no button, so
        // the held ones go into the second button argument, and the positions are relative to the
        // icon.
        QMouseEvent onSettings(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
            Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
        QApplication::sendEvent(m->settingsIcon(), &onSettings);
        QCOMPARE(m->windowTitle(), QStringLiteral("設定"));
        QMouseEvent onClock(QEvent::MouseMove, QPointF(100, 5), QPointF(100, 5), QPointF(100, 5), Qt::NoButton,
            Qt::MiddleButton, Qt::AltModifier);
        QApplication::sendEvent(m->clockBox(), &onClock);
        QCOMPARE(m->windowTitle(), mainCaption);
    }

    void toggleTopmost_data()
    {
        QTest::addColumn<int>("startCount");
        QTest::addColumn<QList<bool>>("sets");
        QTest::newRow("from the start of a run") << 0 << QList<bool> { true, false, true, false };
        // The largest qint16 is 32767, so a plain count of the clicks would pass it on the second
        // of the four. On and off must keep alternating across that point.
        QTest::newRow("across the top of the 16-bit counter") << 32766 << QList<bool> { true, false, true, false };
    }
    void toggleTopmost()
    {
        QFETCH(int, startCount);
        QFETCH(QList<bool>, sets);
        MainForm* m = shownStrip();
        processState().topmostToggleCount = static_cast<qint16>(startCount);
        // Only the strip's placements: the server dialog places itself too.
        auto placements = [&] {
            QList<FakeWindowPlacement::Call> mine;
            // Reads the fake's list anew on each call, so it can be used both while a box is open
            // and after it has closed.
            for (const auto& c : m_fakes->placement.calls)
                if (c.window == m)
                    mine.append(c);
            return mine;
        };
        // -1 marks that no box has opened yet, so a callback that never ran cannot pass for zero
        // placements.
        qsizetype placementsWhileOpen = -1;
        // Runs while the fake box is open and notes how many placements the strip has made by
        // then. At the second click, i is 1: one placement while the box is open, two once it is
        // closed.
        m_fakes->boxes.whileOpen
            = [&](const platform::MessageBoxRequest&) { placementsWhileOpen = placements().size(); };
        for (qsizetype i = 0; i < sets.size(); ++i) {
            QTest::mouseClick(m->alwaysOnTopIcon(), Qt::LeftButton, {}, QPoint(10, 10));
            QCOMPARE(m_fakes->boxes.shown.size(), i + 1);
            const platform::MessageBoxRequest& box = m_fakes->boxes.shown.last();
            QCOMPARE(box.text,
                sets[i] ? QStringLiteral("常に手前表示が設定されました。")
                        : QStringLiteral("常に手前表示が解除されました。"));
            QCOMPARE(box.title, QStringLiteral("Pemtak"));
            QCOMPARE(box.icon, platform::MessageIcon::Information);
            QCOMPARE(box.buttons, platform::MessageButtons::Ok);
            // The message comes first; the window changes after it was closed.
            QCOMPARE(placementsWhileOpen, i);
            QCOMPARE(placements().size(), i + 1);
            const auto call = placements().last();
            QCOMPARE(call.on, sets[i]);
        }
        // Four plain increments from 32766 would leave -32766 in a 16-bit number, so the count
        // must have been kept from wrapping.
        QVERIFY(processState().topmostToggleCount >= 0);
        QVERIFY(m->isVisible());
    }

    void authorPage_data()
    {
        QTest::addColumn<platform::MessageAnswer>("answer");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Yes") << platform::MessageAnswer::Yes << true;
        QTest::newRow("No") << platform::MessageAnswer::No << false;
    }
    void authorPage()
    {
        QFETCH(platform::MessageAnswer, answer);
        QFETCH(bool, opens);
        MainForm* m = shownStrip();
        // Queued before the click, because the box opens and takes its answer while the click is
        // being handled.
        m_fakes->boxes.answers.enqueue(answer);
        QTest::mouseClick(m->authorPageIcon(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(m_fakes->boxes.shown.size(), 1);
        const platform::MessageBoxRequest& box = m_fakes->boxes.shown.first();
        QCOMPARE(box.text, QStringLiteral("「ソルバ館」作者のホームページです。ちょっと見てみますか？"));
        QCOMPARE(box.title, QStringLiteral("確認"));
        QCOMPARE(box.icon, platform::MessageIcon::Question);
        QCOMPARE(box.buttons, platform::MessageButtons::YesNo);
        if (opens)
            QCOMPARE(m_fakes->browser.opened, QList<QUrl> { authorPageAddress() });
        else
            QVERIFY(m_fakes->browser.opened.isEmpty());
    }

    void authorPageAddressOfASetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected"); // "@" stands for the program folder
        QTest::newRow("file beside the program") << "about.html"
                                                 << "file://@/about.html";
        // The "." step has to disappear from the path, so the address names the file in its plain
        // form.
        QTest::newRow("file in a subfolder") << "doc/./about.html"
                                             << "file://@/doc/about.html";
        QTest::newRow("absolute path") << "/usr/share/doc/pemtak/about.html"
                                       << "file:///usr/share/doc/pemtak/about.html";
        QTest::newRow("web address") << "https://example.org/pemtak/"
                                     << "https://example.org/pemtak/";
        QTest::newRow("file URL") << "file:///opt/pemtak/about.html"
                                  << "file:///opt/pemtak/about.html";
        // Read as a URL, "a" would be a scheme. The name must still be taken as a file in the
        // program folder.
        QTest::newRow("name with a colon is a file") << "a:b.html"
                                                     << "file://@/a:b.html";
    }
    void authorPageAddressOfASetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        // The folder is filled in here and not in the table, because Qt Test builds the table
        // before it calls init(), which creates the folders. replace() changes the fetched string
        // itself.
        const QUrl want(expected.replace(QLatin1Char('@'), m_folders->programDir()));
        QCOMPARE(authorPageAddressFor(setting), want);
    }

    // Characters that mean something in a URL stay part of the file name.
    void authorPageFileNameWithUrlCharacters()
    {
        // In a parsed URL "#" would begin a fragment, "?" a query, and "%41" would turn into "A".
        // Getting the same name back shows that the text was treated as a path.
        const QUrl address = authorPageAddressFor(QStringLiteral("a b#c%41?.html"));
        QVERIFY(address.isLocalFile());
        QCOMPARE(address.toLocalFile(), m_folders->programDir() + QStringLiteral("/a b#c%41?.html"));
    }

    // The build's default page is in the build's program folder, and follows the folder.
    void defaultAuthorPageIsBesideTheProgram()
    {
        // The page is a build setting, and the checks below hold only for a build that keeps
        // about.html.
        if (QStringLiteral(PEMTAK_AUTHOR_PAGE) != QStringLiteral("about.html"))
            QSKIP("the build names another author page");
        QCOMPARE(authorPageAddress(), QUrl::fromLocalFile(m_folders->programDir() + QStringLiteral("/about.html")));
        const QString built = qEnvironmentVariable("PEMTAK_BINARY_DIR");
        // The address is asked for again after the folder changed, so a value remembered from the
        // first call would fail here.
        platform::setProgramFolderForTesting(built);
        const QUrl address = authorPageAddress();
        // Put back before the checks, since a failing one returns at once and would leave the
        // build's folder in use.
        platform::setProgramFolderForTesting(m_folders->programDir());
        QVERIFY(address.isLocalFile());
        QCOMPARE(QFileInfo(address.toLocalFile()).absolutePath(), QDir(built).absolutePath());
        // The address alone is not enough: the build must really have placed the page in that
        // folder.
        QVERIFY2(QFileInfo::exists(address.toLocalFile()), qPrintable(address.toString()));
    }

    void settingsIconShowsOneSettingsWindow_data()
    {
        QTest::addColumn<bool>("createdBefore");
        QTest::newRow("created hidden at start-up") << true;
        QTest::newRow("never created") << false;
    }
    void settingsIconShowsOneSettingsWindow()
    {
        QFETCH(bool, createdBefore);
        MainForm* m = shownStrip();
        // Start-up may already have created the window. It is deleted and the queued deletions are
        // delivered, so each row begins without any settings window, and one of them then creates
        // it hidden.
        delete existing<SetForm>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetForm* before = createdBefore ? use<SetForm>() : nullptr;
        QTest::mouseClick(m->settingsIcon(), Qt::LeftButton, {}, QPoint(10, 10));
        SetForm* s = existing<SetForm>();
        QVERIFY(s);
        if (createdBefore)
            QCOMPARE(s, before);
        QVERIFY(s->isVisible());
        QTest::mouseClick(m->settingsIcon(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(existing<SetForm>(), s);
        int settingsWindows = 0;
        // Looks through all top-level windows, hidden ones included, because existing() returns
        // just one and would not reveal a second. Each match adds 1.
        for (QWidget* w : QApplication::topLevelWidgets())
            settingsWindows += qobject_cast<SetForm*>(w) != nullptr;
        QCOMPARE(settingsWindows, 1);
    }

    // With no POP3 server known the check ends in the no-new-mail notice.
    void checkMailIconRunsTheCheck()
    {
        MainForm* m = shownStrip();
        // Cleared after the strip exists, so that nothing start-up put there remains when the icon
        // is clicked.
        serverSettings().pop3Server.clear();
        QVERIFY(!existing<MsgForm>());
        QTest::mouseClick(m->checkMailIcon(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(existing<MsgForm>());
        QVERIFY(existing<MsgForm>()->isVisible());
    }

    // A press on an icon that ends elsewhere, or with another button, is no click.
    void onlyLeftClicksInsideCount()
    {
        MainForm* m = shownStrip();
        QTest::mouseClick(m->authorPageIcon(), Qt::RightButton, {}, QPoint(10, 10));
        QTest::mousePress(m->authorPageIcon(), Qt::LeftButton, {}, QPoint(10, 10));
        // The release goes to the icon but lies at x = 40, outside its 21 pixels. This icon suits
        // the test because a counted click would show its question box at once.
        QTest::mouseRelease(m->authorPageIcon(), Qt::LeftButton, {}, QPoint(40, 10));
        QVERIFY(m_fakes->boxes.shown.isEmpty());
    }

    // Command5 lies below the client area: Tab reaches it and Space presses it.
    void disconnectButtonByTabAndSpace()
    {
        MainForm* m = shownStrip();
        // Keyboard focus exists only in an active window; without this focusWidget() would be null
        // and the key presses would have no target.
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        m->clockBox()->setFocus();
        QCOMPARE(QApplication::focusWidget(), m->clockBox());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m->disconnectButton());
        QCOMPARE(m_dialUps->hangUpRequests, 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The fake counts requests, so one press of Space must give exactly one hang-up.
        QCOMPARE(m_dialUps->hangUpRequests, 1);
        // No mail check ran.
        QVERIFY(!m_mail->calls().contains(QStringLiteral("connect(%1)").arg(serverSettings().pop3Server)));
        QVERIFY(!existing<MsgForm>());
    }

    // Empty until the first tick about a second after creation; then every tick
    // replaces whatever the box holds.
    void clockTicks()
    {
        QElapsedTimer sinceCreation;
        // Started before the window is created, so the measured time cannot be shorter than the
        // clock's real wait.
        sinceCreation.start();
        MainForm* m = use<MainForm>();
        m->show();
        QCOMPARE(m->clockBox()->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m->clockBox()->text(), QStringLiteral("12:34:56"), 3000);
        // 900 and not 1000, because Qt's default timers may fire a few percent early.
        QVERIFY2(sinceCreation.elapsed() >= 900, qPrintable(QString::number(sinceCreation.elapsed())));

        m->clockBox()->setFocus();
        // Moves the cursor behind the last character without selecting, so the typed text is
        // appended and does not replace the time.
        m->clockBox()->end(false);
        QTest::keyClicks(m->clockBox(), QStringLiteral("typed"));
        QCOMPARE(m->clockBox()->text(), QStringLiteral("12:34:56typed"));
        // The fake clock moves on one second, so the new text can come only from a later tick.
        // 2500 ms leaves room for at least two ticks.
        m_fakes->clock.now = QTime(12, 34, 57);
        QTRY_COMPARE_WITH_TIMEOUT(m->clockBox()->text(), QStringLiteral("12:34:57"), 2500);

        m->clockBox()->setText(QStringLiteral("メールのチェックをしています。"));
        // Midnight checks the leading zeros, and that a tick also overwrites a status message in
        // the box.
        m_fakes->clock.now = QTime(0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m->clockBox()->text(), QStringLiteral("00:00:00"), 2500);
    }

    void closingTheStripEndsTheProcess()
    {
        MainForm* m = shownStrip();
        // The counting function returns where the real one ends the process, so the test can go on
        // to check that ending the mail session was the last call made to the client.
        m->close();
        QCOMPARE(m_ended, 1);
        QCOMPARE(m_mail->calls().last(), QStringLiteral("end"));
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"

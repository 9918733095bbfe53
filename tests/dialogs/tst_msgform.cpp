// The no-new-mail notice: layout, topmost from its Load, one window shown
// again, a fresh text after every close.
#include "app/Wiring.h"
#include "dialogs/MsgForm.h"
#include "tests/dialogs/DialogTesting.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "ui/Twips.h"

using namespace dialogtest;

namespace {
// The text that each newly created window must show. Tests also compare against it to tell an
// edited box from a fresh one.
const QString notice = QStringLiteral("新着メールはありませんでした。");
}

class TestMsgForm : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServices> m_fakes;

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    // New fakes for each test start the list of placement calls at zero, so the counts of 1 and 2
    // below are exact.
    void init() { m_fakes = std::make_unique<FakeServices>(); }
    void cleanup()
    {
        // Several tests leave their window open. Windows go first, while the services they call
        // still exist; the other order would leave live windows with no services behind them.
        destroyAllWindows();
        m_fakes.reset();
    }

    void windowAndText()
    {
        MsgForm* f = use<MsgForm>();
        verifyFrame(f, QString(), twips::size(4575, 270), true);
        // The same size in pixels: 4575 / 15 = 305 and 270 / 15 = 18.
        QCOMPARE(f->size(), QSize(305, 18));
        QLineEdit* t = f->noticeText();
        QCOMPARE(t->objectName(), QStringLiteral("Text1"));
        // The text box fills the whole window.
        QCOMPARE(t->geometry(), QRect(QPoint(0, 0), f->size()));
        QCOMPARE(t->text(), notice);
        QCOMPARE(t->palette().color(QPalette::Text), QColor(0, 0, 255));
        // alignment() also holds the vertical flags, so they are masked out before comparing.
        QCOMPARE(t->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        // The notice can be edited, and the tests below use this to tell a kept window from a new
        // one.
        QVERIFY(!t->isReadOnly());
        QCOMPARE(t->echoMode(), QLineEdit::Normal);
        // The platform's default background.
        QCOMPARE(t->palette().color(QPalette::Base), QApplication::palette(t).color(QPalette::Base));
    }

    void topmostFromLoadAndShownOnce()
    {
        MsgForm* f = showForm<MsgForm>();
        QCOMPARE(m_fakes->placement.calls.size(), 1);
        QCOMPARE(m_fakes->placement.calls[0].window, f);
        QVERIFY(m_fakes->placement.calls[0].on);
        QVERIFY(f->isVisible());

        // A second check without new mail: the same window, no second Load, the typed text kept.
        QTest::keyClicks(f->noticeText(), QStringLiteral("xyz"));
        // Read back instead of spelled out, because where the keys land depends on the cursor and
        // the selection.
        const QString typed = f->noticeText()->text();
        QVERIFY(typed != notice);
        QCOMPARE(showForm<MsgForm>(), f);
        // Still one call: a second Load would have added another.
        QCOMPARE(m_fakes->placement.calls.size(), 1);
        QCOMPARE(f->noticeText()->text(), typed);
    }

    void shownAgainWhileMinimizedComesBack()
    {
        MsgForm* f = showForm<MsgForm>();
        f->showMinimized();
        QVERIFY(f->isMinimized());
        // Asking for the form again must restore the minimized window, not create a second one.
        QCOMPARE(showForm<MsgForm>(), f);
        QVERIFY(!f->isMinimized());
        QVERIFY(f->isVisible());
    }

    // Esc and Enter have no action; only the close box or the window menu close it.
    void keysDoNotClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }
    void keysDoNotClose()
    {
        QFETCH(int, key);
        MsgForm* f = showActive<MsgForm>();
        QCOMPARE(focusName(), QStringLiteral("Text1"));
        // The key goes straight to the focused text box, and the text must also stay as it was.
        QTest::keyClick(f->noticeText(), Qt::Key(key));
        QCOMPARE(existing<MsgForm>(), f);
        QVERIFY(f->isVisible());
        QCOMPARE(f->noticeText()->text(), notice);
    }

    void closeDestroysAndNextIsFresh()
    {
        MsgForm* f = showForm<MsgForm>();
        QPointer<MsgForm> guard(f);
        f->noticeText()->setText(QStringLiteral("typed"));
        QVERIFY(f->close());
        QVERIFY(destroyedAfterClose(guard));
        MsgForm* again = showForm<MsgForm>();
        QCOMPARE(again->noticeText()->text(), notice);
        // One placement call for each Load. The new window is identified by its call, not by
        // comparing it with f, since a new object may reuse the freed address.
        QCOMPARE(m_fakes->placement.calls.size(), 2);
        QCOMPARE(m_fakes->placement.calls[1].window, again);
    }
};

QTEST_MAIN(TestMsgForm)
#include "tst_msgform.moc"

// The game window on the offscreen platform: its controls show the rules'
// model, clicks hit, keys never do, and the hidden Start button works from
// the keyboard.
#include "app/Wiring.h"
#include "game/MoguraCell.h"
#include "game/MoguraForm.h"
#include "settings/ProcessState.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "ui/Twips.h"

#include <QTest>

namespace {

// The random fraction that stands for a cell: 4 gives 0.5 and 7 gives 0.875. Cell 8 would give
// 1.0, so it takes 0.97 and all fractions stay below 1.
double fractionFor(int cell) { return cell == 8 ? 0.97 : cell / 8.0; }

// Carries out pending deleteLater() calls at once, for all objects, so a test can check that a
// closed window is really gone.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// One tick of Timer1, delivered by hand so the test sets the pace.
void tick(MoguraForm* form) { QVERIFY(QMetaObject::invokeMethod(form->gameTimer(), "timeout")); }

// The result is in ascending cell order, so expected lists must be too: a live mole in 4 and a
// dummy in 2 give { 2, 4 }.
QList<int> cellsShowing(MoguraForm* form, CellPicture picture)
{
    QList<int> cells;
    for (int i = 0; i < 9; ++i)
        if (form->cell(i)->cellPicture() == picture)
            cells.append(i);
    return cells;
}

// Every cell and its hidden mark holder show what the rules' model holds.
bool showsModel(MoguraForm* form)
{
    const MoguraGame::Model& model = form->game().model();
    for (int i = 0; i < 9; ++i)
        if (form->cell(i)->cellPicture() != model.picture(i) || form->markHolder(i)->text() != model.mark(i))
            return false;
    return true;
}

// A failed QCOMPARE leaves only this helper, and the calling test runs on. The score box must be
// empty here, not "0", which is what a finished game leaves.
void expectFreshIdle(MoguraForm* form)
{
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(form->cell(i)->cellPicture(), CellPicture::EmptyHole);
        QCOMPARE(form->markHolder(i)->text(), QStringLiteral("×"));
    }
    QCOMPARE(form->scoreBox()->text(), QString());
    QCOMPARE(form->newMailBox()->text(), QString());
    QCOMPARE(form->scoreBar()->value(), 0);
    QVERIFY(!form->gameTimer()->isActive());
}

} // namespace

class TestMoguraForm : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServices> m_fakes;

    // A window in a running game whose first mole is live in cell 4, with the dummy in 2.
    MoguraForm* windowWithMoleIn4()
    {
        // Queued before the window is shown, since showing it with openedByMailCheck at 0 already
        // starts the game.
        m_fakes->random.fractions = { fractionFor(4), fractionFor(4), fractionFor(2) };
        MoguraForm* form = showForm<MoguraForm>();
        // QVERIFY returns without a value and cannot be used in this function, so failure is a
        // null pointer that each caller checks.
        if (!form->gameTimer()->isActive() || form->gameTimer()->interval() != 600)
            return nullptr;
        // Ticks come by hand from here on.
        form->gameTimer()->stop();
        // These are ticks 0 and 1 of the game, which is why the loops in the tests count on from
        // 2.
        tick(form);
        tick(form);
        return form;
    }

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    void init()
    {
        // Process-wide state that an earlier test may have set to 1, which would open the window
        // idle.
        processState().openedByMailCheck = 0;
        m_fakes = std::make_unique<FakeServices>();
    }
    void cleanup()
    {
        // Windows go before the fakes they were running with.
        destroyAllWindows();
        m_fakes.reset();
    }

    void windowAsDesigned()
    {
        MoguraForm* form = use<MoguraForm>();
        QCOMPARE(form->windowTitle(), QStringLiteral("一匹はダミーだよ！"));
        QCOMPARE(form->size(), twips::size(3855, 4890));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->palette().color(QPalette::Window), QColor(0, 128, 0));
        QVERIFY(!form->scoreBar()->isTextVisible());
        QCOMPARE(form->scoreBar()->minimum(), 0);
        QCOMPARE(form->scoreBar()->maximum(), 100);
        QVERIFY(form->scoreBox()->alignment() & Qt::AlignRight);
        QVERIFY(form->newMailBox()->alignment() & Qt::AlignRight);
        // family() returns the name asked for, not the font found, so this passes on machines
        // without that font.
        QCOMPARE(form->nameLabel()->font().family(), QStringLiteral("ＤＦまるもじ体"));
        QVERIFY(form->nameLabel()->font().bold());
        QCOMPARE(form->nameLabel()->font().pointSizeF(), 9.75);
        // Cell i sits in row i div 3 and column i mod 3.
        for (int i = 0; i < 9; ++i) {
            // Cell 5, for example, lies at 2640, 1200 twips. The pitch of 1320 by 1200 leaves gaps
            // of 105 twips in both directions.
            QCOMPARE(form->cell(i)->geometry(), twips::rect((i % 3) * 1320, (i / 3) * 1200, 1215, 1095));
            QVERIFY(form->markHolder(i)->isHidden());
        }
        // The Start button lies below the client area, out of sight.
        QVERIFY(form->startButton()->geometry().top() >= form->height());
    }

    void clickOnTheLiveCellScores()
    {
        MoguraForm* form = windowWithMoleIn4();
        QVERIFY(form);
        QCOMPARE(form->markHolder(4)->text(), QStringLiteral("○"));
        QCOMPARE(cellsShowing(form, CellPicture::Mole), (QList<int> { 2, 4 }));

        QTest::mouseClick(form->cell(4), Qt::LeftButton);
        QCOMPARE(form->scoreBox()->text(), QStringLiteral("10"));
        QCOMPARE(form->scoreBar()->value(), 10);
        QCOMPARE(form->cell(4)->cellPicture(), CellPicture::Hit);
        // The hit takes the live mark away at once, while the Hit picture stays until the next
        // tick.
        QCOMPARE(form->markHolder(4)->text(), QStringLiteral("×"));
        QCOMPARE(m_fakes->beeper.beeps, 1);

        // The next tick empties the holes again.
        tick(form);
        QCOMPARE(cellsShowing(form, CellPicture::EmptyHole).size(), 9);
        QCOMPARE(form->scoreBox()->text(), QStringLiteral("10"));
    }

    // A whole game with a hit on every other mole: after each tick and click
    // the window shows the model.
    void theWindowShowsTheModelAtEveryStep()
    {
        MoguraForm* form = windowWithMoleIn4();
        QVERIFY(form);
        // Replaces the fractions after the first mole is up, so they steer only the moles that
        // follow.
        m_fakes->random.fractions = { fractionFor(0), fractionFor(8), fractionFor(6), fractionFor(6), fractionFor(1) };
        QVERIFY(showsModel(form));
        // Clicks fall on steps 4, 8, 12, 16 and 20, each before that step's tick. Five hits of 10
        // points make the 50 in the message box, the last one just ahead of the tick that ends the
        // game.
        for (int step = 2; step < 21; ++step) {
            const int live = form->game().model().liveCell;
            // There may be no live cell at a step, and noCell must not be used as an index.
            if (live != MoguraGame::Model::noCell && step % 4 == 0) {
                QTest::mouseClick(form->cell(live), Qt::LeftButton);
                QCOMPARE(form->game().model().hitCell, live);
                QVERIFY2(showsModel(form), qPrintable(QStringLiteral("hit before tick %1").arg(step)));
            }
            tick(form);
            QVERIFY2(showsModel(form), qPrintable(QStringLiteral("tick %1").arg(step)));
        }
        QCOMPARE(m_fakes->boxes.shown.size(), 1);
        QCOMPARE(m_fakes->boxes.shown.first().text, QStringLiteral("50点    Game Over"));
        QCOMPARE(form->scoreBox()->text(), QStringLiteral("0"));
    }

    void clicksThatDoNotScore_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("button");
        // The dummy shows the same Mole picture as the live cell, so only the mark can keep this
        // click from scoring.
        QTest::newRow("the dummy") << 2 << int(Qt::LeftButton);
        QTest::newRow("an empty hole") << 0 << int(Qt::LeftButton);
        QTest::newRow("the live cell with the right button") << 4 << int(Qt::RightButton);
    }
    void clicksThatDoNotScore()
    {
        QFETCH(int, cell);
        QFETCH(int, button);
        MoguraForm* form = windowWithMoleIn4();
        QVERIFY(form);
        const CellPicture before = form->cell(cell)->cellPicture();
        QTest::mouseClick(form->cell(cell), Qt::MouseButton(button));
        QCOMPARE(form->scoreBox()->text(), QString());
        QCOMPARE(form->cell(cell)->cellPicture(), before);
        // Checked in cell 4 whichever cell was clicked: a miss must leave the live mole in play.
        QCOMPARE(form->markHolder(4)->text(), QStringLiteral("○"));
        QCOMPARE(m_fakes->beeper.beeps, 0);
    }

    void keysOnAFocusedCellNeverHit_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void keysOnAFocusedCellNeverHit()
    {
        QFETCH(int, key);
        MoguraForm* form = windowWithMoleIn4();
        QVERIFY(form);
        form->cell(4)->setFocus();
        // Proves that the cell can hold the focus; otherwise the key test would say nothing about
        // a focused cell.
        QCOMPARE(form->focusWidget(), form->cell(4));
        QTest::keyClick(form->cell(4), Qt::Key(key));
        QCOMPARE(form->scoreBox()->text(), QString());
        QCOMPARE(form->markHolder(4)->text(), QStringLiteral("○"));
        QCOMPARE(form->cell(4)->cellPicture(), CellPicture::Mole);
        QCOMPARE(m_fakes->beeper.beeps, 0);
        // No key closes this window.
        QVERIFY(form->isVisible());
        QCOMPARE(existing<MoguraForm>(), form);
    }

    void focusOrder()
    {
        MoguraForm* form = showForm<MoguraForm>();
        QList<QWidget*> expected;
        for (int i = 1; i < 9; ++i)
            expected << form->cell(i);
        // Ends with the starting cell, so 12 Tabs must go round the whole window once. The Start
        // button is out of sight but not hidden, and so keeps its place in the order.
        expected << form->scoreBox() << form->newMailBox() << form->startButton() << form->cell(0);

        form->cell(0)->setFocus();
        QList<QWidget*> visited;
        for (int i = 0; i < expected.size(); ++i) {
            // Each key goes to the widget that has the focus now, as it would from a real
            // keyboard.
            QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
            visited << form->focusWidget();
        }
        QCOMPARE(visited, expected);
    }

    void tabAndSpaceStartAGameInAnIdleWindow()
    {
        // With 1 here the window opens without starting a game.
        processState().openedByMailCheck = 1;
        MoguraForm* form = showForm<MoguraForm>();
        QVERIFY(!form->gameTimer()->isActive());

        form->newMailBox()->setFocus();
        QTest::keyClick(form->newMailBox(), Qt::Key_Tab);
        QCOMPARE(form->focusWidget(), form->startButton());
        QTest::keyClick(form->startButton(), Qt::Key_Space);
        QVERIFY(form->gameTimer()->isActive());
        QCOMPARE(form->gameTimer()->interval(), 600);
        // The game has started, but its first tick is still 600 ms away.
        QCOMPARE(form->game().tickCount(), qint16(0));
    }

    void closingMidGameAndOpeningAgainGivesAFreshIdleWindow()
    {
        // A QPointer turns null when the window is deleted, which is checked below.
        QPointer<MoguraForm> first = windowWithMoleIn4();
        QVERIFY(first);
        QTest::mouseClick(first->cell(4), Qt::LeftButton);
        // Leaves a value behind that must not turn up in the next window.
        first->newMailBox()->setText(QStringLiteral("3"));
        processState().openedByMailCheck = 1;
        QCOMPARE(first->scoreBox()->text(), QStringLiteral("10"));

        first->close();
        // The closed window no longer counts as existing even before its deferred deletion has
        // run.
        QVERIFY(!existing<MoguraForm>());
        flushDeletes();
        QVERIFY(first.isNull());
        // Closing in mid-game leaves the flag alone, unlike a game over, so the next window opens
        // idle.
        QCOMPARE(processState().openedByMailCheck, qint16(1));

        MoguraForm* again = showForm<MoguraForm>();
        expectFreshIdle(again);
        QVERIFY(m_fakes->boxes.shown.isEmpty());
    }

    // Timer1 is created on with interval 0: it never fires in an idle window.
    void idleTimerNeverFires()
    {
        processState().openedByMailCheck = 1;
        MoguraForm* form = showForm<MoguraForm>();
        // Lets the event loop run: a started QTimer with interval 0 would fire on every pass and
        // raise the tick count.
        QTest::qWait(50);
        QCOMPARE(form->game().tickCount(), qint16(0));
        QVERIFY(!form->gameTimer()->isActive());
    }

    void gameOverLeavesTheWindowIdle()
    {
        MoguraForm* form = windowWithMoleIn4();
        QVERIFY(form);
        // Set only once the game is running, so that the 0 expected at the end can come only from
        // the game over.
        processState().openedByMailCheck = 1;
        // Restart the timer so that the game-over tick's "off" is seen.
        form->gameTimer()->start();
        // With the two ticks of the helper these 19 make 21, and the last one ends the game.
        for (int i = 2; i < 21; ++i)
            tick(form);
        QCOMPARE(m_fakes->boxes.shown.size(), 1);
        // Without a hit the score box is still empty, so no number stands before the unit. The box
        // gets its "0" only afterwards.
        QCOMPARE(m_fakes->boxes.shown.first().text, QStringLiteral("点    Game Over"));
        QCOMPARE(form->scoreBox()->text(), QStringLiteral("0"));
        QVERIFY(!form->gameTimer()->isActive());
        QCOMPARE(processState().openedByMailCheck, qint16(0));
    }
};

QTEST_MAIN(TestMoguraForm)
#include "tst_moguraform.moc"

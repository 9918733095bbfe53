// The game rules tick by tick, over a fake board and a scripted generator: the
// rules' model, and the board drawn in step with it.
#include "game/MoguraGame.h"
#include "settings/ProcessState.h"
#include "tests/game/FakeMoguraBoard.h"
#include "tests/support/FakeServices.h"

#include <QTest>

namespace {

// A fraction that the draw turns into the given cell.
double fractionFor(int cell) { return cell == 8 ? 0.97 : cell / 8.0; }

// One placing tick: the live cell, then the draws for the dummy (all but the
// last repeat the live cell and are drawn again).
struct Placement {
    int live;
    // Must hold at least one entry, since dummy() takes the last; with { 5, 5, 5, 2 } after live
    // cell 5 the dummy lands in cell 2.
    QList<int> dummyDraws;
    int dummy() const { return dummyDraws.last(); }
};

// Flattens the placements into the order in which the game asks for fractions: the live cell, then
// its dummy draws. The entry { 0, { 0, 8 } } becomes 0.0, 0.0, 0.97, so the second draw repeats
// the live cell and the third one is taken.
QList<double> script(const QList<Placement>& placements)
{
    QList<double> fractions;
    for (const Placement& p : placements) {
        fractions << fractionFor(p.live);
        for (int d : p.dummyDraws)
            fractions << fractionFor(d);
    }
    return fractions;
}

// Ten placements with corner cells, repeats of the live cell and neighbours.
const QList<Placement> tenMoles = {
    { 0, { 0, 8 } },
    { 8, { 8, 8, 0 } },
    { 4, { 3 } },
    { 1, { 7 } },
    { 7, { 1 } },
    { 2, { 2, 6 } },
    { 6, { 5 } },
    { 3, { 4 } },
    { 5, { 5, 5, 5, 2 } },
    { 4, { 0 } },
};

const QString gameOver = QStringLiteral("点    Game Over");

} // namespace

// Ticks are made by calling gameTick() by hand, so no real time has to pass. In a started game the
// ticks with an even count clear the grid, the odd ones place moles, and the one with count 20
// ends the game. Scripted fractions therefore have to be in place before the second tick.
class TestMoguraGame : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and data row. The flag lives outside the game
    // object, so a 1 left by one test would keep the next one's initGameWindow() from starting a
    // game.
    void init() { processState().openedByMailCheck = 0; }

    void loadClearsTheGridAndStartsAGame()
    {
        FakeServices fakes;
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();

        QVERIFY(board.allEmptyAndUnmarked());
        QCOMPARE(game.molesPerGame(), qint16(10));
        QCOMPARE(game.tickInterval(), qint16(600));
        QCOMPARE(game.dummyEnabled(), qint16(1));
        QCOMPARE(game.tickCount(), qint16(0));
        QCOMPARE(board.interval, 600);
        QVERIFY(board.timerFires());
        // Every picture change brought the bar up to date: nine times in a row.
        QCOMPARE(board.log.count(QStringLiteral("bar 0")), 9);
        for (int i = 0; i < 9; ++i) {
            const int at = board.log.indexOf(QStringLiteral("cell %1 EmptyHole ×").arg(i));
            QVERIFY(at >= 0);
            QCOMPARE(board.log.value(at + 1), QStringLiteral("bar 0"));
        }
        QCOMPARE(board.score, QString());
        QCOMPARE(game.model().liveCell, MoguraGame::Model::noCell);
        QVERIFY(board.showsModel(game.model()));
    }

    // The flag has to be set before initGameWindow(), which depends on it to start the game or
    // not. The grid is cleared either way; what is left out is the interval and the timer.
    void loadWhileOpenedByMailCheckStaysIdle()
    {
        FakeServices fakes;
        FakeMoguraBoard board;
        MoguraGame game(board);
        processState().openedByMailCheck = 1;
        game.initGameWindow();

        QVERIFY(board.allEmptyAndUnmarked());
        QCOMPARE(game.molesPerGame(), qint16(10));
        QVERIFY(!board.timerFires());
        QCOMPARE(board.interval, 0);
        QCOMPARE(processState().openedByMailCheck, qint16(1));
        // Clicks on an idle grid do nothing.
        for (qint16 i = 0; i < 9; ++i)
            game.hitCell(i);
        QCOMPARE(board.score, QString());
        QCOMPARE(fakes.beeper.beeps, 0);
    }

    // Runs counts 0 to 20. Counting placements from 0, placement n belongs to tick 2n + 1, so the
    // tenth mole comes up on tick 19, and tick 20 clears it and opens the box.
    void wholeGameWithoutClicks()
    {
        FakeServices fakes;
        fakes.random.fractions = script(tenMoles);
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();

        // A failing check in the callback leaves just the lambda, so this flag, set as its last
        // step, tells the test body that the box was opened and the checks held.
        bool checkedWhileOpen = false;
        fakes.boxes.whileOpen = [&](const platform::MessageBoxRequest&) {
            // The timer is off and nothing can be hit while the box is open;
            // the score and the flag are reset only after it is closed.
            QVERIFY(!board.timerFires());
            QVERIFY(board.cellsWithMark(game::liveMark).isEmpty());
            QCOMPARE(board.score, QString());
            QCOMPARE(processState().openedByMailCheck, qint16(1));
            // Still 20 here and 21 once gameTick() returns: the count moves on after the box is
            // closed.
            QCOMPARE(game.tickCount(), qint16(20));
            checkedWhileOpen = true;
        };
        processState().openedByMailCheck = 1; // a check handed over a count meanwhile

        int placed = 0;
        for (int tick = 0; tick < 21; ++tick) {
            QCOMPARE(game.tickCount(), qint16(tick));
            QVERIFY2(fakes.boxes.shown.isEmpty(), qPrintable(QStringLiteral("tick %1").arg(tick)));
            game.gameTick();
            QVERIFY2(board.showsModel(game.model()), qPrintable(QStringLiteral("tick %1").arg(tick)));
            if (tick % 2 == 1) {
                const Placement& p = tenMoles.at(placed++);
                QCOMPARE(game.model().liveCell, p.live);
                QCOMPARE(game.model().dummyCell, p.dummy());
                QCOMPARE(board.cellsWithMark(game::liveMark), QList<int> { p.live });
                QList<int> moles = { p.live, p.dummy() };
                // The lists are compared in order, so the expected one is sorted: the second
                // placement has live 8 and dummy 0, and is expected as { 0, 8 }.
                std::sort(moles.begin(), moles.end());
                QCOMPARE(board.cellsShowing(CellPicture::Mole), moles);
                QCOMPARE(board.marks[p.dummy()], game::noMark);
            } else {
                QVERIFY2(board.allEmptyAndUnmarked(), qPrintable(QStringLiteral("tick %1").arg(tick)));
                QCOMPARE(game.model().dummyCell, MoguraGame::Model::noCell);
            }
        }
        QCOMPARE(placed, 10);
        // The script holds 27 fractions, 10 for live cells and 17 for dummies. Equal counts mean
        // that the game drew again on each repeat and made no extra draw on clearing ticks.
        QCOMPARE(fakes.random.draws, int(fakes.random.fractions.size()));
        QCOMPARE(game.tickCount(), qint16(21));

        QCOMPARE(fakes.boxes.shown.size(), 1);
        const platform::MessageBoxRequest& box = fakes.boxes.shown.first();
        QCOMPARE(box.text, gameOver);
        QCOMPARE(box.title, QStringLiteral("Pemtak"));
        QCOMPARE(box.icon, platform::MessageIcon::Information);
        QCOMPARE(box.buttons, platform::MessageButtons::Ok);
        QVERIFY(checkedWhileOpen);

        QCOMPARE(board.score, QStringLiteral("0"));
        QCOMPARE(board.bar, 0);
        QCOMPARE(processState().openedByMailCheck, qint16(0));
        QVERIFY(!board.timerFires());
    }

    void threeHits()
    {
        FakeServices fakes;
        fakes.random.fractions = script(tenMoles);
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();
        board.score = QStringLiteral("0");

        // Placements 0, 3 and 9 are ticks 1, 7 and 19, giving 10, 20 and 30 points. The last one
        // is hit right before the ending tick, so it must still reach the box text.
        const QList<int> hitOnPlacement = { 0, 3, 9 };
        int placed = 0;
        int hits = 0;
        for (int tick = 0; tick < 21; ++tick) {
            game.gameTick();
            if (tick % 2 == 0) {
                QVERIFY(board.cellsShowing(CellPicture::Hit).isEmpty());
                continue;
            }
            const Placement& p = tenMoles.at(placed);
            if (hitOnPlacement.contains(placed)) {
                board.log.clear();
                game.hitCell(qint16(p.live));
                ++hits;
                const QString score = QString::number(hits * 10);
                // The order is part of the check: the score is written first, so both bar updates
                // already use it. The cell goes through an unmarked EmptyHole before Hit, and each
                // picture change brings its own bar entry; the first hit logs score 10, cell 0
                // EmptyHole, bar 10, cell 0 Hit, bar 10.
                QCOMPARE(board.log,
                    (QStringList { QStringLiteral("score ") + score, QStringLiteral("cell %1 EmptyHole ×").arg(p.live),
                        QStringLiteral("bar ") + score, QStringLiteral("cell %1 Hit ×").arg(p.live),
                        QStringLiteral("bar ") + score }));
                // With no live cell left, another click on the same hole finds nothing to score.
                QCOMPARE(game.model().liveCell, MoguraGame::Model::noCell);
                QCOMPARE(game.model().hitCell, p.live);
                QVERIFY(board.showsModel(game.model()));
                QCOMPARE(fakes.beeper.beeps, hits);
                QCOMPARE(board.cellsShowing(CellPicture::Hit), QList<int> { p.live });
                QCOMPARE(board.cellsShowing(CellPicture::Mole), QList<int> { p.dummy() });
            }
            ++placed;
        }
        QCOMPARE(fakes.boxes.shown.size(), 1);
        QCOMPARE(fakes.boxes.shown.first().text, QStringLiteral("30") + gameOver);
        QCOMPARE(board.score, QStringLiteral("0"));
        QCOMPARE(board.bar, 0);
    }

    void tenHitsFillTheBar()
    {
        FakeServices fakes;
        fakes.random.fractions = script(tenMoles);
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();
        // Stops after tick 19, because tick 20 would reset the score and the bar before they can
        // be compared. Ten hits at 10 points each make 100, the top of the bar and not yet cut by
        // the cap.
        for (int tick = 0; tick < 20; ++tick) {
            game.gameTick();
            const QList<int> live = board.cellsWithMark(game::liveMark);
            if (!live.isEmpty())
                game.hitCell(qint16(live.first()));
        }
        QCOMPARE(board.score, QStringLiteral("100"));
        QCOMPARE(board.bar, 100);
        game.gameTick();
        QCOMPARE(fakes.boxes.shown.first().text, QStringLiteral("100") + gameOver);
    }

    void clicksThatScoreNothing_data()
    {
        QTest::addColumn<QList<int>>("earlier"); // clicks before, each a hit
        QTest::addColumn<QList<int>>("clicks");
        // The live mole is in cell 4, the dummy in cell 2.
        QTest::newRow("the dummy") << QList<int>() << QList<int> { 2 };
        QTest::newRow("an empty hole") << QList<int>() << QList<int> { 7 };
        // The earlier hit raises 20 to 30 and beeps once; the second click on cell 4 must leave
        // both there.
        QTest::newRow("the live cell a second time") << QList<int> { 4 } << QList<int> { 4 };
        QTest::newRow("a cell out of range") << QList<int>() << QList<int> { -1, 9 };
    }
    void clicksThatScoreNothing()
    {
        QFETCH(QList<int>, earlier);
        QFETCH(QList<int>, clicks);
        FakeServices fakes;
        fakes.random.fractions = script({ { 4, { 4, 2 } } });
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();
        board.score = QStringLiteral("20");
        game.gameTick();
        game.gameTick();
        QCOMPARE(board.cellsWithMark(game::liveMark), QList<int> { 4 });

        for (int cell : earlier)
            game.hitCell(qint16(cell));
        const int beepsBefore = int(earlier.size());
        const auto picturesBefore = board.pictures;
        const QString scoreBefore = board.score;
        // Cleared after the earlier clicks, so an empty log at the end proves that the clicks
        // under test did not even redraw a cell with the same picture.
        board.log.clear();

        for (int cell : clicks)
            game.hitCell(qint16(cell));

        QCOMPARE(board.score, scoreBefore);
        QCOMPARE(board.pictures, picturesBefore);
        QCOMPARE(board.log, QStringList());
        QCOMPARE(fakes.beeper.beeps, beepsBefore);
    }

    void restartDuringAGameKeepsTheScore()
    {
        FakeServices fakes;
        fakes.random.fractions = script(tenMoles);
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();
        for (int tick = 0; tick < 8; ++tick)
            game.gameTick();
        // The tick with TickCount 7 placed the fourth mole.
        game.hitCell(qint16(board.cellsWithMark(game::liveMark).value(0, -1)));
        QCOMPARE(board.score, QStringLiteral("10"));

        board.log.clear();
        game.startGame();
        QCOMPARE(game.tickCount(), qint16(0));
        // A restart sets the count to 0 and starts the timer again but draws nothing: the hit
        // picture and the 10 points stay. The grid is cleared by the following tick, which has
        // count 0.
        QCOMPARE(board.log, (QStringList { QStringLiteral("interval 600"), QStringLiteral("timer on") }));
        QCOMPARE(board.score, QStringLiteral("10"));
        QCOMPARE(board.cellsShowing(CellPicture::Hit).size(), 1);

        game.gameTick();
        QVERIFY(board.allEmptyAndUnmarked());
        for (int tick = 1; tick < 21; ++tick) {
            QVERIFY(fakes.boxes.shown.isEmpty());
            game.gameTick();
            // Tick 5 is the third placement of the new game; its hit adds to the kept 10 and makes
            // the 20 in the box.
            if (tick == 5)
                game.hitCell(qint16(board.cellsWithMark(game::liveMark).value(0, -1)));
        }
        QCOMPARE(fakes.boxes.shown.size(), 1);
        QCOMPARE(fakes.boxes.shown.first().text, QStringLiteral("20") + gameOver);
        QCOMPARE(game.tickCount(), qint16(21));
    }

    // The user may type anything into the score box; the next picture change
    // caps it or leaves it, and the bar stays inside 0..100.
    void typedScores_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<QString>("score");
        QTest::addColumn<int>("bar");
        QTest::newRow("above 100 is capped") << "250" << false << "100" << 100;
        QTest::newRow("101 is capped") << "101" << false << "100" << 100;
        QTest::newRow("exactly 100 stays") << "100" << false << "100" << 100;
        QTest::newRow("a plain value") << "55" << false << "55" << 55;
        QTest::newRow("not a number counts 0") << "abc" << false << "abc" << 0;
        QTest::newRow("empty counts 0") << "" << false << "" << 0;
        QTest::newRow("negative: text kept, bar at 0") << "-30" << false << "-30" << 0;
        QTest::newRow("the number a text begins with") << "15 points" << false << "15 points" << 15;
        QTest::newRow("an exponent above 100 is capped") << "1e3" << false << "100" << 100;
        // &H50 is 80, and the hit adds 10.
        QTest::newRow("a hit on a hexadecimal score") << "&H50" << true << "90" << 90;
        // 95 + 10 writes 105, and the picture change of the same hit cuts it to 100.
        QTest::newRow("a hit on 95 caps at the next picture") << "95" << true << "100" << 100;
        QTest::newRow("a hit on text that is no number") << "abc" << true << "10" << 10;
        // -30 + 10 gives -20, which stays in the box while the bar is held at 0.
        QTest::newRow("a hit on a negative score") << "-30" << true << "-20" << 0;
    }
    void typedScores()
    {
        QFETCH(QString, typed);
        QFETCH(bool, hit);
        QFETCH(QString, score);
        QFETCH(int, bar);
        FakeServices fakes;
        fakes.random.fractions = script({ { 3, { 5 } } });
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();
        game.gameTick();
        game.gameTick();
        // Typed after the placing tick, so that no picture change falls between the typing and the
        // hit or clearing tick that is to react to it.
        board.score = typed;
        if (hit) {
            game.hitCell(3);
        } else {
            // The next picture change is the clearing tick.
            game.gameTick();
        }
        QCOMPARE(board.score, score);
        QCOMPARE(board.bar, bar);
    }

    // A generator stuck on one value must not hold the thread: the live mole
    // is placed and the dummy left out.
    void stuckGeneratorPlacesNoDummy()
    {
        FakeServices fakes;
        // 0.75 maps to cell 6, so each dummy draw repeats the live cell.
        fakes.random.fractions = { fractionFor(6) };
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();
        game.gameTick();
        game.gameTick();
        QCOMPARE(board.cellsWithMark(game::liveMark), QList<int> { 6 });
        QCOMPARE(board.cellsShowing(CellPicture::Mole), QList<int> { 6 });
        QCOMPARE(game.tickCount(), qint16(2));
    }

    void noDummyUnlessEnabled()
    {
        FakeServices fakes;
        fakes.random.fractions = script({ { 1, { 2 } } });
        FakeMoguraBoard board;
        MoguraGame game(board);
        game.initGameWindow();
        // Comes after initGameWindow(), which leaves the flag at 1. The value 2 shows that being
        // nonzero is not enough to switch the dummy on.
        game.setDummyEnabled(2);
        game.gameTick();
        game.gameTick();
        QCOMPARE(board.cellsShowing(CellPicture::Mole), QList<int> { 1 });
        // One draw for the live cell; the second fraction stays unused, so the dummy is skipped
        // before drawing rather than drawn and dropped.
        QCOMPARE(fakes.random.draws, 1);
    }
};

QTEST_GUILESS_MAIN(TestMoguraGame)
#include "tst_moguragame.moc"

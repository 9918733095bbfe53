/*
 * Implements the MoguraBoard interface on plain public fields, so the rules can run without
 * widgets. Picture and mark of a cell arrive together in one drawCell() call, which stores both
 * and logs them as one line; the other setters also store first and log second. Tests read the
 * latest state from the fields and queries, the order of calls from the log, and can compare the
 * cells with the rules' model.
 */
#pragma once

#include "game/MoguraBoard.h"
#include "game/MoguraGame.h"

#include <QList>
#include <QStringList>
#include <array>

// A board without a window: remembers what the rules drew and set, and logs
// every call in order, so a test can see that each cell drawn updates the bar.
class FakeMoguraBoard final : public MoguraBoard {
public:
    static constexpr int noPicture = -1;

    std::array<QString, cellCount> marks {};
    std::array<int, cellCount> pictures { noPicture, noPicture, noPicture, noPicture, noPicture, noPicture, noPicture,
        noPicture, noPicture };
    QString score;
    int bar = 0;
    // Created on, with interval 0, as the window's timer is.
    bool timerOn = true;
    int interval = 0;
    QStringList log;

    // A new board has timerOn true but interval 0, and so does not fire until the rules set an
    // interval.
    bool timerFires() const { return timerOn && interval > 0; }

    QList<int> cellsWithMark(const QString& mark) const
    {
        QList<int> cells;
        for (int i = 0; i < cellCount; ++i)
            if (marks[i] == mark)
                cells.append(i);
        return cells;
    }
    QList<int> cellsShowing(CellPicture picture) const
    {
        QList<int> cells;
        for (int i = 0; i < cellCount; ++i)
            if (pictures[i] == int(picture))
                cells.append(i);
        return cells;
    }
    bool allEmptyAndUnmarked() const
    {
        // Both halves are needed: a cell can look empty and still carry a mark.
        return cellsWithMark(game::noMark).size() == cellCount
            && cellsShowing(CellPicture::EmptyHole).size() == cellCount;
    }

    // Every cell shows what the model holds.
    bool showsModel(const MoguraGame::Model& model) const
    {
        // A cell never drawn still holds noPicture and fails the comparison, so this also shows
        // that every cell was drawn.
        for (int i = 0; i < cellCount; ++i)
            if (pictures[i] != int(model.picture(i)) || marks[i] != model.mark(i))
                return false;
        return true;
    }

    void drawCell(int cell, CellPicture picture, bool live) override
    {
        pictures.at(cell) = int(picture);
        // A mole drawn with live false gets noMark: it looks like the live one, and only the mark
        // tells them apart.
        marks.at(cell) = live ? game::liveMark : game::noMark;
        // Indexed by the enum value, so the order must match CellPicture.
        static const char* names[] = { "EmptyHole", "Mole", "Hit" };
        log << QStringLiteral("cell %1 %2 %3").arg(cell).arg(QLatin1String(names[int(picture)]), marks.at(cell));
    }
    QString scoreText() const override { return score; }
    void setScoreText(const QString& text) override
    {
        score = text;
        log << QStringLiteral("score %1").arg(text);
    }
    void setScoreBar(int value) override
    {
        bar = value;
        log << QStringLiteral("bar %1").arg(value);
    }
    void setTimerInterval(int ms) override
    {
        interval = ms;
        log << QStringLiteral("interval %1").arg(ms);
    }
    void setTimerOn(bool on) override
    {
        timerOn = on;
        log << QStringLiteral("timer %1").arg(on ? "on" : "off");
    }
};

/*
 * Implements the GameBoard interface on plain public fields, so the rules can run without widgets.
 * Each overriding setter stores its value and then appends one line to the log, and the overriding
 * getters return what was stored. The fields and the query methods thus give the latest state,
 * while the log gives the order of calls. A test may also write a field directly, which leaves no
 * log line.
 */
#pragma once

#include "game/GameBoard.h"
#include "game/MoleGame.h"

#include <QList>
#include <QStringList>
#include <array>

// A board without a window: remembers what the rules set and logs every call
// in order, so a test can see that each picture change updates the bar.
class FakeBoard final : public GameBoard {
public:
    // Lies outside the CellPicture values, so a cell never drawn is not taken for an empty hole.
    static constexpr int NoPicture = -1;

    std::array<QString, CellCount> marks {};
    std::array<int, CellCount> pictures { NoPicture, NoPicture, NoPicture, NoPicture, NoPicture, NoPicture, NoPicture,
        NoPicture, NoPicture };
    QString score;
    int bar = 0;
    // Created on, with interval 0, as the window's timer is.
    bool timerOn = true;
    int interval = 0;
    QStringList log;

    // Interval 0 counts as stopped here, unlike in a QTimer, so a new board does not fire although
    // timerOn is true.
    bool timerFires() const { return timerOn && interval > 0; }

    QList<int> cellsWithMark(const QString& mark) const
    {
        QList<int> cells;
        for (int i = 0; i < CellCount; ++i)
            if (marks[i] == mark)
                cells.append(i);
        return cells;
    }
    QList<int> cellsShowing(CellPicture picture) const
    {
        QList<int> cells;
        for (int i = 0; i < CellCount; ++i)
            if (pictures[i] == int(picture))
                cells.append(i);
        return cells;
    }
    bool allEmptyAndUnmarked() const
    {
        return cellsWithMark(game::NoMark).size() == CellCount
            && cellsShowing(CellPicture::EmptyHole).size() == CellCount;
    }

    QString cellMark(int cell) const override { return marks.at(cell); }
    void setCellMark(int cell, const QString& mark) override
    {
        // at() throws on a cell outside the board instead of writing past the array.
        marks.at(cell) = mark;
        log << QStringLiteral("mark %1 %2").arg(cell).arg(mark);
    }
    void setCellPicture(int cell, CellPicture picture) override
    {
        pictures.at(cell) = int(picture);
        // Indexed by the enum value, so the order must match CellPicture. Mole in cell 4 logs
        // "picture 4 Mole".
        static const char* names[] = { "EmptyHole", "Mole", "Hit" };
        log << QStringLiteral("picture %1 %2").arg(cell).arg(QLatin1String(names[int(picture)]));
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

#pragma once

#include "game/MoguraBoard.h"

#include <QString>
#include <QtGlobal>

namespace game {
// The two marks a cell can hold: "○" on the live mole, "×" on every other cell.
inline const QString liveMark = QStringLiteral("○");
inline const QString noMark = QStringLiteral("×");
} // namespace game

// The cell for a uniform fraction 0 <= r < 1: r x 8 rounded to the nearest
// whole number, an exact half to the even one. Cells 0 and 8 come half as
// often as cells 1 to 7.
int randomCell(double r);
// A cell drawn with the process's random generator.
int randomCell();

// The whack-a-mole game as a state machine over the window's load, timer
// ticks and clicks. It keeps its own model of the grid and the game; the board
// draws every change of a cell, and holds the score, its bar and the timer.
class MoguraGame {
public:
    // What the grid holds between two events, and the game's counters. A
    // placing tick puts the live mole and the dummy in two cells; a hit turns
    // the live mole into the hit; every clearing tick empties the grid again.
    struct Model {
        static constexpr int noCell = -1;
        int liveCell = noCell; // the mole that can be hit, marked "○"
        int dummyCell = noCell; // the mole that cannot
        int hitCell = noCell; // the live mole once hit, until the next clearing tick
        // Ticks since the game started; the tick 2 x molesPerGame ends it.
        qint16 tickCount = 0;
        // Set by the load steps: ten moles a game, a tick every 600 ms, a dummy beside each mole.
        qint16 molesPerGame = 0;
        qint16 tickInterval = 0;
        // 1 places a dummy beside every live mole; any other value none.
        qint16 dummyEnabled = 0;

        CellPicture picture(int cell) const;
        bool isLive(int cell) const { return cell != noCell && cell == liveCell; }
        // The cell's mark, as the window's hidden buttons show it.
        const QString& mark(int cell) const { return isLive(cell) ? game::liveMark : game::noMark; }
    };

    explicit MoguraGame(MoguraBoard& board);

    // The load steps of the game window: nine empty holes, the settings, and a
    // game unless the mail check opened the window.
    void initGameWindow();
    // Starts (or restarts) the count of ticks; cells and score stay as they are.
    void startGame();
    // One tick of the game timer: odd ticks place the live mole and a dummy,
    // even ticks clear the grid, the tick 2 x molesPerGame() ends the game.
    void gameTick();
    // A click on a cell: only the live mole scores.
    void hitCell(qint16 index);
    // Caps the score text at 100 and copies it to the score bar.
    void updateScoreBar();

    const Model& model() const { return m_model; }
    qint16 molesPerGame() const { return m_model.molesPerGame; }
    qint16 tickInterval() const { return m_model.tickInterval; }
    qint16 dummyEnabled() const { return m_model.dummyEnabled; }
    void setDummyEnabled(qint16 value) { m_model.dummyEnabled = value; }
    qint16 tickCount() const { return m_model.tickCount; }

private:
    // Every change of a cell is drawn, and brings the score bar up to date.
    void cellChanged(int cell);
    void clearGrid();

    MoguraBoard& m_board;
    Model m_model;
};

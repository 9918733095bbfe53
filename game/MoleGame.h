#pragma once

#include "game/GameBoard.h"

#include <QString>
#include <QtGlobal>

namespace game {
// The two marks a cell can hold; the rules compare against these texts.
inline const QString LiveMark = QStringLiteral("○");
inline const QString NoMark = QStringLiteral("×");
} // namespace game

// The cell for a uniform fraction 0 <= r < 1: r x 8 rounded to the nearest
// whole number, an exact half to the even one. Cells 0 and 8 come half as
// often as cells 1 to 7.
int DrawCell(double r);
// A cell drawn with the process's random generator.
int DrawCell();

// The whack-a-mole game as a state machine over the window's load, timer
// ticks and clicks. Every state it keeps beyond the counters lives on the board.
class MoleGame {
public:
    explicit MoleGame(GameBoard& board);

    // The load steps of the game window: nine empty holes, the settings, and a
    // game unless the mail check opened the window.
    void InitGameWindow();
    // Starts (or restarts) the count of ticks; cells and score stay as they are.
    void StartGame();
    // One tick of the game timer: odd ticks place the live mole and a dummy,
    // even ticks clear the grid, the tick 2 x molesPerGame() ends the game.
    void GameTick();
    // A click on a cell: only the live mole scores.
    void HitCell(qint16 index);
    // Caps the score text at 100 and copies it to the score bar.
    void UpdateScoreBar();

    // Set by the load steps: ten moles a game, a tick every 600 ms, a dummy beside each mole.
    qint16 molesPerGame() const { return m_molesPerGame; }
    qint16 tickInterval() const { return m_tickInterval; }
    // 1 places a dummy beside every live mole; any other value none.
    qint16 dummyEnabled() const { return m_dummyEnabled; }
    void setDummyEnabled(qint16 value) { m_dummyEnabled = value; }
    // Ticks since the game started; the tick 2 x molesPerGame() ends it.
    qint16 tickCount() const { return m_tickCount; }

private:
    // Every picture change of a cell brings the score bar up to date.
    void setPicture(int cell, CellPicture picture);
    void clearGrid();

    GameBoard& m_board;
    qint16 m_molesPerGame = 0;
    qint16 m_tickInterval = 0;
    qint16 m_dummyEnabled = 0;
    qint16 m_tickCount = 0;
};

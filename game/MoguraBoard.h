#pragma once

#include <QString>

// The three pictures a hole can show.
enum class CellPicture { EmptyHole, Mole, Hit };

// What the game rules need of the window that carries them: nine cells that
// show what the rules' model holds, the score box, the score bar and the game
// timer. The game window implements it with its controls; tests fake it.
class MoguraBoard {
public:
    static constexpr int cellCount = 9;

    virtual ~MoguraBoard() = default;

    // A cell of the model changed: it now shows picture, and live tells
    // whether it holds the mole that can be hit.
    virtual void drawCell(int cell, CellPicture picture, bool live) = 0;

    // The score box holds free text: the user may type into it.
    virtual QString scoreText() const = 0;
    virtual void setScoreText(const QString& text) = 0;
    // The score bar, 0 to 100.
    virtual void setScoreBar(int value) = 0;

    // The game timer fires every interval while it is on and its interval is not 0.
    virtual void setTimerInterval(int milliseconds) = 0;
    virtual void setTimerOn(bool on) = 0;
};

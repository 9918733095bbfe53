#pragma once

#include "game/MoguraBoard.h"
#include "game/MoguraGame.h"
#include "ui/Form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <memory>

class MoguraCell;

// The game window: the new-mail count beside a 3 x 3 whack-a-mole game. It
// owns the rules with their model, made afresh in every Load, and draws the
// model: the pictures in the cells, the marks in the captions of the hidden
// Command1 buttons. The score lives in Text1, the bar in ProgressBar1 and the
// game timer in Timer1.
class MoguraForm : public Form, private MoguraBoard {
    Q_OBJECT

public:
    MoguraForm();

    // The new-mail box.
    QLineEdit* newMailBox() const { return m_newMailBox; }
    // The score box.
    QLineEdit* scoreBox() const { return m_scoreBox; }
    QProgressBar* scoreBar() const { return m_scoreBar; }
    MoguraCell* cell(int cell) const { return m_cells.at(cell); }
    // The hidden holder of a cell's mark.
    QPushButton* markHolder(int cell) const { return m_markHolders.at(cell); }
    // The Start button below the client area, reached only from the keyboard.
    QPushButton* startButton() const { return m_startButton; }
    QTimer* gameTimer() const { return m_gameTimer; }
    QLabel* scoreLabel() const { return m_scoreLabel; }
    QLabel* newMailLabel() const { return m_newMailLabel; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QWidget* line() const { return m_line; }

    // The rules of the game in this window; made by its Load.
    MoguraGame& game() { return *m_game; }

protected:
    void load() override;

private:
    void drawCell(int cell, CellPicture picture, bool live) override;
    QString scoreText() const override;
    void setScoreText(const QString& text) override;
    void setScoreBar(int value) override;
    void setTimerInterval(int milliseconds) override;
    void setTimerOn(bool on) override;

    // Timer1 fires while it is on and its interval is not 0.
    void applyTimer(bool restart);
    // Timer1's tick, held back while a mail check runs.
    Q_INVOKABLE void gameTimerFired();
    void busyChanged(bool busy);

    std::array<MoguraCell*, cellCount> m_cells {};
    std::array<QPushButton*, cellCount> m_markHolders {};
    QWidget* m_line;
    QProgressBar* m_scoreBar;
    QLabel* m_scoreLabel;
    QLineEdit* m_scoreBox;
    QLabel* m_newMailLabel;
    QLineEdit* m_newMailBox;
    QLabel* m_nameLabel;
    QPushButton* m_startButton;
    QTimer* m_gameTimer;
    bool m_timerOn = true;
    int m_timerInterval = 0;
    // A tick fell in a mail check and comes at its end.
    bool m_tickWaiting = false;

    // Picture1, Picture2 and Picture5: the empty hole, the mole and the hit.
    QPixmap m_emptyHole;
    QPixmap m_mole;
    QPixmap m_hit;

    std::unique_ptr<MoguraGame> m_game;
};

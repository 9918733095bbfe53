#pragma once

#include "ui/Form.h"
#include "game/GameBoard.h"
#include "game/MoleGame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>

class CellPictureBox;

// The game window: the new-mail count beside a 3 x 3 whack-a-mole game. The
// rules keep their state in its controls: the marks in the captions of the
// hidden Command1 buttons, the pictures in the cells, the score in Text1, the
// bar in ProgressBar1 and the game timer in Timer1.
class MoguraForm : public Form, private GameBoard {
    Q_OBJECT

public:
    MoguraForm();

    // The new-mail box.
    QLineEdit* text2() const { return m_text2; }
    // The score box.
    QLineEdit* text1() const { return m_text1; }
    QProgressBar* progressBar1() const { return m_progressBar1; }
    CellPictureBox* picture4(int cell) const { return m_picture4.at(cell); }
    // The hidden holder of a cell's mark.
    QPushButton* command1(int cell) const { return m_command1.at(cell); }
    // The Start button below the client area, reached only from the keyboard.
    QPushButton* command2() const { return m_command2; }
    QTimer* timer1() const { return m_timer1; }
    QLabel* label1() const { return m_label1; }
    QLabel* label2() const { return m_label2; }
    QLabel* label3() const { return m_label3; }
    QWidget* line1() const { return m_line1; }

    MoleGame& game() { return m_game; }

protected:
    void load() override;

private:
    QString cellMark(int cell) const override;
    void setCellMark(int cell, const QString& mark) override;
    void setCellPicture(int cell, CellPicture picture) override;
    QString scoreText() const override;
    void setScoreText(const QString& text) override;
    void setScoreBar(int value) override;
    void setTimerInterval(int milliseconds) override;
    void setTimerOn(bool on) override;

    // Timer1 fires while it is on and its interval is not 0.
    void applyTimer(bool restart);

    std::array<CellPictureBox*, CellCount> m_picture4 {};
    std::array<QPushButton*, CellCount> m_command1 {};
    QWidget* m_line1;
    QProgressBar* m_progressBar1;
    QLabel* m_label1;
    QLineEdit* m_text1;
    QLabel* m_label2;
    QLineEdit* m_text2;
    QLabel* m_label3;
    QPushButton* m_command2;
    QTimer* m_timer1;
    bool m_timerOn = true;
    int m_timerInterval = 0;

    // Picture1, Picture2 and Picture5: the empty hole, the mole and the hit.
    QPixmap m_picture1;
    QPixmap m_picture2;
    QPixmap m_picture5;

    MoleGame m_game { *this };
};

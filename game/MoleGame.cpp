#include "game/MoleGame.h"

#include "platform/Beeper.h"
#include "platform/MessageBoxes.h"
#include "platform/RandomSource.h"
#include "platform/Services.h"
#include "settings/NumericValue.h"
#include "settings/ProcessState.h"

#include <algorithm>
#include <cmath>

namespace {

// A generator that keeps giving the live cell would hold the user-interface
// thread forever; a sound one repeats a cell this often with odds of 8^-1000.
constexpr int MaxDummyDraws = 1000;

} // namespace

int DrawCell(double r)
{
    const double x = r * 8.0;
    double whole = std::floor(x);
    const double rest = x - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    // A fraction outside [0, 1) from a faulty source still names a cell.
    return static_cast<int>(std::clamp(whole, 0.0, 8.0));
}

int DrawCell() { return DrawCell(platform::random().nextFraction()); }

MoleGame::MoleGame(GameBoard& board)
    : m_board(board)
{
}

void MoleGame::InitGameWindow()
{
    clearGrid();
    m_molesPerGame = 10;
    m_tickInterval = 600;
    m_dummyEnabled = 1;
    if (processState().openedByMailCheck == 0)
        StartGame();
}

void MoleGame::StartGame()
{
    m_tickCount = 0;
    m_board.setTimerInterval(m_tickInterval);
    m_board.setTimerOn(true);
}

void MoleGame::GameTick()
{
    const double half = m_tickCount / 2.0;
    const bool odd = half != std::trunc(half);
    if (odd) {
        const qint16 a = static_cast<qint16>(DrawCell());
        m_board.setCellMark(a, game::LiveMark);
        setPicture(a, CellPicture::Mole);
        if (m_dummyEnabled == 1) {
            for (int draws = 0; draws < MaxDummyDraws; ++draws) {
                const qint16 b = static_cast<qint16>(DrawCell());
                if (b != a) {
                    setPicture(b, CellPicture::Mole);
                    break;
                }
            }
        }
    } else {
        clearGrid();
        if (m_tickCount == 2 * m_molesPerGame) {
            m_board.setTimerOn(false);
            platform::messageBoxes().show({ m_board.scoreText() + QStringLiteral("点    Game Over"),
                QStringLiteral("Pemtak"), platform::MessageIcon::Information, platform::MessageButtons::Ok });
            m_board.setScoreText(QStringLiteral("0"));
            m_board.setScoreBar(0);
            processState().openedByMailCheck = 0;
        }
    }
    m_tickCount = static_cast<qint16>(m_tickCount + 1);
}

void MoleGame::HitCell(qint16 index)
{
    if (index < 0 || index >= GameBoard::CellCount)
        return;
    if (m_board.cellMark(index) != game::LiveMark)
        return;
    m_board.setScoreText(NumberText(NumericValue(m_board.scoreText()) + 10));
    m_board.setCellMark(index, game::NoMark);
    setPicture(index, CellPicture::EmptyHole);
    setPicture(index, CellPicture::Hit);
    platform::beeper().beep();
}

void MoleGame::UpdateScoreBar()
{
    if (NumericValue(m_board.scoreText()) > 100)
        m_board.setScoreText(QStringLiteral("100"));
    const double score = NumericValue(m_board.scoreText());
    // The bar cannot show what lies below its range (a typed negative score,
    // or a text that is no number at all): it shows 0 and the text stays.
    m_board.setScoreBar(score > 0 ? static_cast<int>(score) : 0);
}

void MoleGame::setPicture(int cell, CellPicture picture)
{
    m_board.setCellPicture(cell, picture);
    UpdateScoreBar();
}

void MoleGame::clearGrid()
{
    for (int i = 0; i < GameBoard::CellCount; ++i) {
        m_board.setCellMark(i, game::NoMark);
        setPicture(i, CellPicture::EmptyHole);
    }
}

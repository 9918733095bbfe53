#include "game/MoguraGame.h"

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
constexpr int maxDummyDraws = 1000;

} // namespace

int randomCell(double r)
{
    const double x = r * 8.0;
    double whole = std::floor(x);
    const double rest = x - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    // A fraction outside [0, 1) from a faulty source still names a cell.
    return static_cast<int>(std::clamp(whole, 0.0, 8.0));
}

int randomCell() { return randomCell(platform::random().nextFraction()); }

CellPicture MoguraGame::Model::picture(int cell) const
{
    if (cell == noCell)
        return CellPicture::EmptyHole;
    if (cell == hitCell)
        return CellPicture::Hit;
    return cell == liveCell || cell == dummyCell ? CellPicture::Mole : CellPicture::EmptyHole;
}

MoguraGame::MoguraGame(MoguraBoard& board)
    : m_board(board)
{
}

void MoguraGame::initGameWindow()
{
    clearGrid();
    m_model.molesPerGame = 10;
    m_model.tickInterval = 600;
    m_model.dummyEnabled = 1;
    if (processState().openedByMailCheck == 0)
        startGame();
}

void MoguraGame::startGame()
{
    m_model.tickCount = 0;
    m_board.setTimerInterval(m_model.tickInterval);
    m_board.setTimerOn(true);
}

void MoguraGame::gameTick()
{
    const double half = m_model.tickCount / 2.0;
    const bool odd = half != std::trunc(half);
    if (odd) {
        const qint16 a = static_cast<qint16>(randomCell());
        m_model.liveCell = a;
        cellChanged(a);
        if (m_model.dummyEnabled == 1) {
            for (int draws = 0; draws < maxDummyDraws; ++draws) {
                const qint16 b = static_cast<qint16>(randomCell());
                if (b != a) {
                    m_model.dummyCell = b;
                    cellChanged(b);
                    break;
                }
            }
        }
    } else {
        clearGrid();
        if (m_model.tickCount == 2 * m_model.molesPerGame) {
            m_board.setTimerOn(false);
            platform::messageBoxes().show({ m_board.scoreText() + QStringLiteral("点    Game Over"),
                QStringLiteral("Pemtak"), platform::MessageIcon::Information, platform::MessageButtons::Ok });
            m_board.setScoreText(QStringLiteral("0"));
            m_board.setScoreBar(0);
            processState().openedByMailCheck = 0;
        }
    }
    m_model.tickCount = static_cast<qint16>(m_model.tickCount + 1);
}

void MoguraGame::hitCell(qint16 index)
{
    if (!m_model.isLive(index))
        return;
    m_board.setScoreText(numberText(numericValue(m_board.scoreText()) + 10));
    // The live mole leaves its hole, and the hit shows in its place.
    m_model.liveCell = Model::noCell;
    cellChanged(index);
    m_model.hitCell = index;
    cellChanged(index);
    platform::beeper().beep();
}

void MoguraGame::updateScoreBar()
{
    if (numericValue(m_board.scoreText()) > 100)
        m_board.setScoreText(QStringLiteral("100"));
    const double score = numericValue(m_board.scoreText());
    // The bar cannot show what lies below its range (a typed negative score,
    // or a text that is no number at all): it shows 0 and the text stays.
    m_board.setScoreBar(score > 0 ? static_cast<int>(score) : 0);
}

void MoguraGame::cellChanged(int cell)
{
    m_board.drawCell(cell, m_model.picture(cell), m_model.isLive(cell));
    updateScoreBar();
}

void MoguraGame::clearGrid()
{
    m_model.liveCell = Model::noCell;
    m_model.dummyCell = Model::noCell;
    m_model.hitCell = Model::noCell;
    for (int i = 0; i < MoguraBoard::cellCount; ++i)
        cellChanged(i);
}

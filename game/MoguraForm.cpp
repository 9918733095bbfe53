#include "game/MoguraForm.h"

#include "game/MoguraArt.h"
#include "game/MoguraCell.h"
#include "ui/Busy.h"
#include "ui/Line.h"
#include "ui/Twips.h"

#include <utility>

namespace {

const QColor green(0, 128, 0);

QLabel* whiteLabel(const QString& text, const QRect& at, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(at);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setAutoFillBackground(false);
    return label;
}

QLineEdit* numberBox(const QRect& at, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setGeometry(at);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

} // namespace

MoguraForm::MoguraForm()
    : Form(QStringLiteral("一匹はダミーだよ！"), twips::size(3855, 4890), TitleButtons::MinimizeAndClose)
    , m_emptyHole(QPixmap::fromImage(moguraart::emptyHole()))
    , m_mole(QPixmap::fromImage(moguraart::mole()))
    , m_hit(QPixmap::fromImage(moguraart::hit()))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, green);
    setPalette(pal);

    // Creation order is the focus order: the cells, Text1, Text2, Command2.
    for (int i = 0; i < cellCount; ++i) {
        auto* mark = new QPushButton(game::noMark, this);
        mark->setObjectName(QStringLiteral("Command1_%1").arg(i));
        mark->setFocusPolicy(Qt::NoFocus);
        mark->hide();
        // Never seen, so a screen reader must not tell the live mole by it either.
        mark->setAccessibleName(QStringLiteral("印"));
        m_markHolders[i] = mark;
    }
    static constexpr int columnLeft[] = { 0, 1320, 2640 };
    static constexpr int rowTop[] = { 0, 1200, 2400 };
    for (int i = 0; i < cellCount; ++i) {
        auto* cell = new MoguraCell(this, i);
        cell->setObjectName(QStringLiteral("Picture4_%1").arg(i));
        cell->setGeometry(twips::rect(columnLeft[i % 3], rowTop[i / 3], 1215, 1095));
        connect(cell, &MoguraCell::clicked, this, [this, i] { m_game->hitCell(static_cast<qint16>(i)); });
        m_cells[i] = cell;
    }

    // A line 5 pixels wide centred on its row, running past the right edge.
    m_line = new Line(QColor(255, 255, 0), this);
    m_line->setObjectName(QStringLiteral("Line1"));
    m_line->setGeometry(QRect(twips::point(0, 3720) - QPoint(0, 2), QSize(twips::px(4080), 5)));

    m_scoreBar = new QProgressBar(this);
    m_scoreBar->setGeometry(twips::rect(120, 3840, 3615, 255));
    m_scoreBar->setRange(0, 100);
    m_scoreBar->setValue(0);
    m_scoreBar->setTextVisible(false);

    m_scoreLabel = whiteLabel(QStringLiteral("得点"), twips::rect(120, 4245, 495, 255), this);
    m_scoreBox = numberBox(twips::rect(600, 4200, 495, 270), this);
    m_newMailLabel = whiteLabel(QStringLiteral("新着数"), twips::rect(2520, 4245, 615, 255), this);
    m_newMailBox = numberBox(twips::rect(3120, 4200, 495, 270), this);
    m_nameLabel = whiteLabel(QStringLiteral("ツバリコなメールチェッカー"), twips::rect(120, 4620, 3495, 255), this);
    QFont rounded(QStringLiteral("ＤＦまるもじ体"));
    rounded.setPointSizeF(9.75);
    rounded.setBold(true);
    m_nameLabel->setFont(rounded);

    // Below the client area: never seen, but Tab reaches it after Text2.
    m_startButton = new QPushButton(QStringLiteral("Start"), this);
    m_startButton->setGeometry(twips::rect(1320, 5280, 495, 300));
    m_startButton->setFocusPolicy(Qt::StrongFocus);
    m_startButton->setObjectName(QStringLiteral("Command2"));
    QPalette blue = m_startButton->palette();
    blue.setColor(QPalette::Button, QColor(128, 128, 255));
    m_startButton->setPalette(blue);
    connect(m_startButton, &QPushButton::clicked, this, [this] { m_game->startGame(); });

    QWidget::setTabOrder(m_cells[cellCount - 1], m_scoreBox);
    QWidget::setTabOrder(m_scoreBox, m_newMailBox);
    QWidget::setTabOrder(m_newMailBox, m_startButton);

    // A screen reader names the score bar and the two boxes by the labels beside them.
    m_scoreBar->setAccessibleName(m_scoreLabel->text());
    m_scoreBox->setAccessibleName(m_scoreLabel->text());
    m_newMailBox->setAccessibleName(m_newMailLabel->text());

    m_scoreBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_scoreLabel->setObjectName(QStringLiteral("Label1"));
    m_scoreBox->setObjectName(QStringLiteral("Text1"));
    m_newMailLabel->setObjectName(QStringLiteral("Label2"));
    m_newMailBox->setObjectName(QStringLiteral("Text2"));
    m_nameLabel->setObjectName(QStringLiteral("Label3"));

    m_gameTimer = new QTimer(this);
    m_gameTimer->setObjectName(QStringLiteral("Timer1"));
    connect(m_gameTimer, &QTimer::timeout, this, &MoguraForm::gameTimerFired);
    connect(&ui::busyNotifier(), &ui::BusyNotifier::busyChanged, this, &MoguraForm::busyChanged);
}

void MoguraForm::gameTimerFired()
{
    // A tick that falls in a mail check waits for its end, as it would if the
    // check held the thread: the game pauses, and no mole comes and goes unseen.
    if (ui::busy()) {
        m_tickWaiting = true;
        return;
    }
    m_game->gameTick();
}

void MoguraForm::busyChanged(bool busy)
{
    if (busy || !std::exchange(m_tickWaiting, false) || !m_gameTimer->isActive())
        return;
    // The waiting tick comes once the check has returned, and the next one a
    // whole interval later, as after an overdue timer.
    m_gameTimer->start();
    QMetaObject::invokeMethod(this, "gameTimerFired", Qt::QueuedConnection);
}

void MoguraForm::load()
{
    MoguraBoard& board = *this;
    m_game = std::make_unique<MoguraGame>(board);
    m_game->initGameWindow();
}

void MoguraForm::drawCell(int cell, CellPicture picture, bool live)
{
    // The hidden holder of the mark first, then the picture, as a screen reader hears them.
    m_markHolders.at(cell)->setText(live ? game::liveMark : game::noMark);
    const QPixmap& pixmap = picture == CellPicture::Mole ? m_mole : picture == CellPicture::Hit ? m_hit : m_emptyHole;
    m_cells.at(cell)->setPicture(picture, pixmap);
}

QString MoguraForm::scoreText() const { return m_scoreBox->text(); }

void MoguraForm::setScoreText(const QString& text) { m_scoreBox->setText(text); }

void MoguraForm::setScoreBar(int value) { m_scoreBar->setValue(value); }

void MoguraForm::setTimerInterval(int milliseconds)
{
    m_timerInterval = milliseconds;
    applyTimer(true);
}

void MoguraForm::setTimerOn(bool on)
{
    m_timerOn = on;
    applyTimer(false);
}

void MoguraForm::applyTimer(bool restart)
{
    if (!m_timerOn || m_timerInterval <= 0) {
        m_gameTimer->stop();
    } else if (restart || !m_gameTimer->isActive()) {
        m_gameTimer->start(m_timerInterval);
    }
}

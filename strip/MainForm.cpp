#include "strip/MainForm.h"

#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/WindowPlacement.h"
#include "settings/ProcessState.h"
#include "strip/AuthorPage.h"
#include "strip/StripIcons.h"
#include "ui/Busy.h"
#include "ui/Fonts.h"
#include "ui/PictureBox.h"
#include "ui/Twips.h"

#include <QEvent>
#include <QFontMetrics>

namespace {

const QColor stripBackground(64, 0, 0);

// What the pointer over an icon puts into the caption; a screen reader names the icon by it.
const QString alwaysOnTopCaption = QStringLiteral("常に手前表示");
const QString checkMailCaption = QStringLiteral("（チェック）受信");
const QString settingsCaption = QStringLiteral("設定");
const QString authorPageCaption = QStringLiteral("ヤムコ、HP");
const QString clockName = QStringLiteral("時計");

PictureBox* iconBox(QWidget* parent, const char* name, int left, const QPixmap& picture, const QString& caption)
{
    auto* box = new PictureBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(twips::rect(left, 0, 315, 315));
    box->setPicture(picture);
    box->setAccessibleName(caption);
    return box;
}

} // namespace

MainForm::MainForm()
    : Form(QStringLiteral("ツバリコなチェッカー"), twips::size(3105, 330), TitleButtons::MinimizeAndClose)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, stripBackground);
    setPalette(pal);

    QFont clockFont(installedFamily(QStringLiteral("ＭＳ Ｐゴシック")));
    clockFont.setPointSizeF(14.25);
    clockFont.setBold(true);
    // A new text box lays out its empty text in the font it inherits: lend it
    // the clock font for that moment, so that no other font is loaded for it.
    setFont(clockFont);

    // Created from the bottom of the stacking order up: a later sibling covers an earlier one.
    m_clockBox = new QLineEdit(this);
    m_clockBox->setObjectName(QStringLiteral("Text1"));
    m_clockBox->setFont(clockFont);
    setFont(QFont());
    m_clockBox->setGeometry(twips::rect(-960, 0, 2895, 495));
    m_clockBox->setFrame(false);
    // Top-aligned: the box reaches below the client area, its text must not.
    // Right-aligned whatever the text's direction, so that a right-to-left time
    // stays in the visible part too.
    m_clockBox->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
    QPalette textPal = m_clockBox->palette();
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        textPal.setColor(group, QPalette::Base, stripBackground);
        textPal.setColor(group, QPalette::Text, QColor(0, 255, 0));
    }
    m_clockBox->setPalette(textPal);
    m_clockBox->setMouseTracking(true);
    m_clockBox->installEventFilter(this);

    // Never seen, but enabled and in the focus order: Tab reaches it, Space presses it.
    m_disconnectButton = new QPushButton(QStringLiteral("切断"), this);
    m_disconnectButton->setObjectName(QStringLiteral("Command5"));
    m_disconnectButton->setGeometry(twips::rect(480, 1800, 1095, 375));
    m_disconnectButton->setFocusPolicy(Qt::StrongFocus);
    m_disconnectButton->setAutoDefault(false);

    m_authorPageIcon = iconBox(this, "Picture10", 2760, stripicons::authorPage(), authorPageCaption);
    m_checkMailIcon = iconBox(this, "Picture7", 2040, stripicons::checkMail(), checkMailCaption);
    m_settingsIcon = iconBox(this, "Picture1", 2400, stripicons::settings(), settingsCaption);
    m_alwaysOnTopIcon = iconBox(this, "Picture8", 0, stripicons::alwaysOnTop(), alwaysOnTopCaption);

    setTabOrder(m_clockBox, m_disconnectButton);
    m_clockBox->setFocus();

    auto caption = [this](const QString& text) { return [this, text] { setCaption(text); }; };
    connect(m_alwaysOnTopIcon, &PictureBox::mouseMoved, this, caption(alwaysOnTopCaption));
    connect(m_checkMailIcon, &PictureBox::mouseMoved, this, caption(checkMailCaption));
    connect(m_settingsIcon, &PictureBox::mouseMoved, this, caption(settingsCaption));
    connect(m_authorPageIcon, &PictureBox::mouseMoved, this, caption(authorPageCaption));

    connect(m_alwaysOnTopIcon, &PictureBox::clicked, this, &MainForm::toggleTopmost);
    connect(m_checkMailIcon, &PictureBox::clicked, this, &MainForm::checkMailRequested);
    connect(m_settingsIcon, &PictureBox::clicked, this, &MainForm::settingsRequested);
    connect(m_authorPageIcon, &PictureBox::clicked, this, &MainForm::openAuthorPage);
    connect(m_disconnectButton, &QPushButton::clicked, this, &MainForm::disconnectRequested);

    m_clockBox->setAccessibleName(clockName);
    connect(m_clockBox, &QLineEdit::textChanged, this, &MainForm::nameClockBox);
    connect(&ui::busyNotifier(), &ui::BusyNotifier::busyChanged, this, &MainForm::nameClockBox);

    m_clockTimer = new QTimer(this);
    m_clockTimer->setObjectName(QStringLiteral("Timer1"));
    m_clockTimer->setInterval(1000);
    // During a mail check the status text stays: the clock takes the box back at its first tick after the check.
    connect(m_clockTimer, &QTimer::timeout, this, [this] {
        if (!ui::busy())
            updateClock();
    });
    m_clockTimer->start();
}

bool MainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_clockBox && event->type() == QEvent::MouseMove)
        setCaption(QStringLiteral("ツバリコなチェッカー"));
    return Form::eventFilter(watched, event);
}

void MainForm::load() { emit loading(); }

void MainForm::unload() { emit unloading(); }

void MainForm::updateClock()
{
    platform::Clock& clock = platform::clock();
    m_clockText = clock.formatTimeOfDayToFit(clock.currentTime(), clockRoom());
    m_clockBox->setText(m_clockText);
}

void MainForm::nameClockBox()
{
    // While the windows are busy with a check, the box shows its status
    // instead of the time; what it shows then is what it is.
    const QString shown = m_clockBox->text();
    const QString name = ui::busy() && !shown.isEmpty() && shown != m_clockText ? shown : clockName;
    if (m_clockBox->accessibleName() != name)
        m_clockBox->setAccessibleName(name);
}

platform::TextRoom MainForm::clockRoom() const
{
    // A line edit keeps 2 pixels between its edge and its text, and the cursor
    // takes one more at the text's end; shaping may place a complex script a
    // pixel or two wider than its measured advance.
    const int textEnd = m_clockBox->geometry().right() + 1 - 3 - 2;
    // The always-on-top icon covers the box's left end: the text starts right of it.
    const int textStart = m_alwaysOnTopIcon->geometry().right() + 1;
    const QFontMetrics metrics(m_clockBox->font());
    return { textEnd - textStart, [metrics](const QString& text) { return metrics.horizontalAdvance(text); } };
}

void MainForm::toggleTopmost()
{
    qint16& count = processState().topmostToggleCount;
    const bool set = (count & 1) == 0;
    platform::MessageBoxRequest box;
    box.text
        = set ? QStringLiteral("常に手前表示が設定されました。") : QStringLiteral("常に手前表示が解除されました。");
    box.title = QStringLiteral("Pemtak");
    box.icon = platform::MessageIcon::Information;
    box.buttons = platform::MessageButtons::Ok;
    platform::messageBoxes().show(box);

    platform::placement().setAlwaysOnTop(this, set);
    // 32767 is odd and 0 even: wrapping there keeps the alternation going for ever.
    count = count == 32767 ? 0 : static_cast<qint16>(count + 1);
}

void MainForm::openAuthorPage()
{
    platform::MessageBoxRequest box;
    box.text = QStringLiteral("「ソルバ館」作者のホームページです。ちょっと見てみますか？");
    box.title = QStringLiteral("確認");
    box.icon = platform::MessageIcon::Question;
    box.buttons = platform::MessageButtons::YesNo;
    if (platform::messageBoxes().show(box) == platform::MessageAnswer::Yes)
        platform::browser().open(authorPageAddress());
}

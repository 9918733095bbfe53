/*
 * Builds the settings window, whose check box is the working copy of the stored disconnect option:
 * load() reads the option into it and unload() writes it back, so a click reaches the file when
 * the window unloads. The three buttons open nothing themselves; they emit request signals that
 * wireWindows() connects to the other windows.
 */
#include "dialogs/SetForm.h"

#include "settings/Profile.h"
#include "ui/ColourButton.h"
#include "ui/DialogLook.h"
#include "ui/Line.h"
#include "ui/Twips.h"

SetForm::SetForm()
    : Form(QStringLiteral("設定"), twips::size(3135, 1530), TitleButtons::CloseOnly)
{
    setFont(ui::uiFont());
    ui::fillBackground(this, QColor(192, 192, 192));

    m_idPassButton = new ColourButton(QStringLiteral("ID/PASS"), QColor(255, 128, 0), this);
    m_idPassButton->setObjectName(QStringLiteral("Command1"));
    m_idPassButton->setGeometry(twips::rect(120, 120, 1455, 375));

    m_serverButton = new ColourButton(QStringLiteral("POPサーバー"), QColor(128, 128, 255), this);
    m_serverButton->setObjectName(QStringLiteral("Command2"));
    m_serverButton->setGeometry(twips::rect(1560, 120, 1455, 375));

    m_disconnectBox = new QCheckBox(this);
    m_disconnectBox->setObjectName(QStringLiteral("Check1"));
    m_disconnectBox->setGeometry(twips::rect(120, 600, 255, 255));
    // The box paints the window's grey itself, so both colours must be changed together.
    ui::fillBackground(m_disconnectBox, QColor(192, 192, 192));

    // The check box's caption; a plain label, so a click on it changes nothing.
    m_disconnectLabel = new QLabel(QStringLiteral("新着がなければ接続を切断する。"), this);
    m_disconnectLabel->setObjectName(QStringLiteral("Label1"));
    m_disconnectLabel->setGeometry(twips::rect(480, 645, 2535, 255));
    m_disconnectLabel->setTextFormat(Qt::PlainText);
    m_disconnectLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui::setColour(m_disconnectLabel, QPalette::WindowText, QColor(0, 0, 255));
    // The box shows no caption of its own: a screen reader names it by the label.
    m_disconnectBox->setAccessibleName(m_disconnectLabel->text());

    // A 2-pixel line across the window, centred on its y.
    m_line = new Line(QColor(0, 0, 255), this);
    m_line->setObjectName(QStringLiteral("Line1"));
    const QPoint from = twips::point(0, 960);
    // Starting one pixel above y makes the two rows straddle it: for a y of 64 the line covers
    // rows 63 and 64. Subtracting from.x() turns the right end into a width.
    m_line->setGeometry(from.x(), from.y() - 1, twips::px(3120) - from.x(), 2);

    m_gameButton = new ColourButton(QStringLiteral("ツバリコ叩き"), QColor(255, 128, 255), this);
    m_gameButton->setObjectName(QStringLiteral("Command4"));
    m_gameButton->setGeometry(twips::rect(120, 1200, 2900, 255));

    // With no default or auto-default button, Enter is not routed to one of these three.
    for (QPushButton* b : { m_idPassButton, m_serverButton, m_gameButton }) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // The order starts at the right-hand server button, which also gets the initial focus, and
    // then goes back to the left one.
    QWidget::setTabOrder(m_serverButton, m_idPassButton);
    QWidget::setTabOrder(m_idPassButton, m_disconnectBox);
    QWidget::setTabOrder(m_disconnectBox, m_gameButton);
    m_serverButton->setFocus();

    connect(m_idPassButton, &QPushButton::clicked, this, &SetForm::idPassRequested);
    connect(m_serverButton, &QPushButton::clicked, this, &SetForm::serverSettingsRequested);
    connect(m_gameButton, &QPushButton::clicked, this, &SetForm::gameRequested);
}

void SetForm::load()
{
    // Any other stored value leaves the box as created, unchecked.
    const qint32 n = readProfileNumber(profile::optionFile, profile::disconnectKey);
    if (n == 1)
        m_disconnectBox->setChecked(true);
    else if (n == 0)
        m_disconnectBox->setChecked(false);
}

// Writes on each unload, changed or not, and knows just two values: a stored 2 loads as unchecked
// and, if the box is left alone, is replaced by 0.
void SetForm::unload()
{
    writeProfileText(profile::optionFile, profile::disconnectKey,
        m_disconnectBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

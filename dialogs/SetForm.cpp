#include "dialogs/SetForm.h"

#include "ui/Twips.h"
#include "ui/DialogLook.h"
#include "settings/Profile.h"

namespace {

const QString optionFile = QStringLiteral("ini.ini");
const QString optionKey = QStringLiteral("NUMBER");

QPushButton* colouredButton(const QString& caption, const QColor& colour, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    ui::setColour(b, QPalette::Button, colour);
    return b;
}

} // namespace

SetForm::SetForm()
    : Form(QStringLiteral("設定"), twips::size(3135, 1530), TitleButtons::CloseOnly)
{
    setFont(ui::uiFont());
    ui::fillBackground(this, QColor(192, 192, 192));

    m_command1 = colouredButton(QStringLiteral("ID/PASS"), QColor(255, 128, 0), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(twips::rect(120, 120, 1455, 375));

    m_command2 = colouredButton(QStringLiteral("POPサーバー"), QColor(128, 128, 255), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setGeometry(twips::rect(1560, 120, 1455, 375));

    m_check1 = new QCheckBox(this);
    m_check1->setObjectName(QStringLiteral("Check1"));
    m_check1->setGeometry(twips::rect(120, 600, 255, 255));
    ui::fillBackground(m_check1, QColor(192, 192, 192));

    // The check box's caption; a plain label, so a click on it changes nothing.
    m_label1 = new QLabel(QStringLiteral("新着がなければ接続を切断する。"), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(twips::rect(480, 645, 2535, 255));
    m_label1->setTextFormat(Qt::PlainText);
    m_label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui::setColour(m_label1, QPalette::WindowText, QColor(0, 0, 255));

    // A 2-pixel line across the window, centred on its y.
    m_line1 = new QWidget(this);
    m_line1->setObjectName(QStringLiteral("Line1"));
    const QPoint from = twips::point(0, 960);
    m_line1->setGeometry(from.x(), from.y() - 1, twips::px(3120) - from.x(), 2);
    ui::fillBackground(m_line1, QColor(0, 0, 255));

    m_command4 = colouredButton(QStringLiteral("ツバリコ叩き"), QColor(255, 128, 255), this);
    m_command4->setObjectName(QStringLiteral("Command4"));
    m_command4->setGeometry(twips::rect(120, 1200, 2900, 255));

    for (QPushButton* b : { m_command1, m_command2, m_command4 }) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    QWidget::setTabOrder(m_command2, m_command1);
    QWidget::setTabOrder(m_command1, m_check1);
    QWidget::setTabOrder(m_check1, m_command4);
    m_command2->setFocus();

    connect(m_command1, &QPushButton::clicked, this, &SetForm::idPassRequested);
    connect(m_command2, &QPushButton::clicked, this, &SetForm::serverSettingsRequested);
    connect(m_command4, &QPushButton::clicked, this, &SetForm::gameRequested);
}

void SetForm::load()
{
    // Any other stored value leaves the box as created, unchecked.
    const qint32 n = ReadProfileNumber(optionFile, optionKey);
    if (n == 1)
        m_check1->setChecked(true);
    else if (n == 0)
        m_check1->setChecked(false);
}

void SetForm::unload()
{
    WriteProfileText(optionFile, optionKey, m_check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

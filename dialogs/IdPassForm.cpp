#include "dialogs/IdPassForm.h"

#include "ui/Twips.h"
#include "ui/DialogLook.h"
#include "settings/Credentials.h"
#include "settings/Profile.h"

#include <QProxyStyle>

namespace {

const QString idFile = QStringLiteral("iniIdPass.ini");

// The password box shows "*" for every character, whatever the style prefers.
class AsteriskStyle final : public QProxyStyle {
public:
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

IdPassForm::IdPassForm()
    : Form(QStringLiteral("ID,PASS"), twips::size(2880, 1785), TitleButtons::CloseOnly)
{
    setFont(ui::uiFont());

    m_label1 = ui::label(QStringLiteral("ID"), "Label1", twips::rect(120, 180, 675, 255), this);
    m_idText = ui::oneLineBox("IdText", twips::rect(960, 120, 1632, 264), this);
    m_label2[0] = ui::label(QStringLiteral("Password"), "Label2_0", twips::rect(120, 600, 795, 255), this);
    m_passText = ui::oneLineBox("PassText", twips::rect(960, 600, 1632, 264), this);
    m_passText->setEchoMode(QLineEdit::Password);
    auto* asterisks = new AsteriskStyle;
    asterisks->setParent(m_passText);
    m_passText->setStyle(asterisks);

    m_check1 = new QCheckBox(this);
    m_check1->setObjectName(QStringLiteral("Check1"));
    m_check1->setGeometry(twips::rect(420, 1020, 255, 255));
    // The save box's caption; a plain label, so a click on it changes nothing.
    m_label2[1] = ui::label(QStringLiteral("IDパスワードを保存する"), "Label2_1", twips::rect(780, 1020, 1875, 255), this);
    ui::setColour(m_label2[1], QPalette::WindowText, QColor(0, 0, 255));

    m_okCommand = new QPushButton(QStringLiteral("OK"), this);
    m_okCommand->setObjectName(QStringLiteral("OKCommand"));
    m_okCommand->setGeometry(twips::rect(900, 1380, 852, 312));
    m_cancelCommand = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelCommand->setObjectName(QStringLiteral("CancelCommand"));
    m_cancelCommand->setGeometry(twips::rect(1860, 1380, 852, 312));
    m_okCommand->setDefault(true);
    // Enter on the focused Cancel button presses Cancel, not the default button.
    m_cancelCommand->setAutoDefault(true);
    setDefaultButton(m_okCommand);
    setCancelButton(m_cancelCommand);

    QWidget::setTabOrder(m_idText, m_passText);
    QWidget::setTabOrder(m_passText, m_okCommand);
    QWidget::setTabOrder(m_okCommand, m_cancelCommand);
    QWidget::setTabOrder(m_cancelCommand, m_check1);
    m_idText->setFocus();

    connect(m_okCommand, &QPushButton::clicked, this, &IdPassForm::okClicked);
    connect(m_cancelCommand, &QPushButton::clicked, this, &QWidget::close);
}

void IdPassForm::load()
{
    const QString userId = ReadProfileText(idFile, QStringLiteral("NAME"));
    const QString password = ReadStoredPassword();
    m_idText->setText(userId);
    m_passText->setText(password);
    // The save box starts unchecked whatever "NAME3" holds.
}

void IdPassForm::okClicked()
{
    Credentials.UserId = m_idText->text();
    Credentials.Password = m_passText->text();
    if (m_check1->isChecked()) {
        WriteProfileText(idFile, QStringLiteral("NAME"), m_idText->text());
        WriteStoredPassword(m_passText->text());
        WriteProfileText(idFile, QStringLiteral("NAME3"), QStringLiteral("1"));
    } else {
        WriteProfileText(idFile, QStringLiteral("NAME3"), QStringLiteral("0"));
    }
    close();
}

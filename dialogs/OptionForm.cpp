#include "dialogs/OptionForm.h"

#include "ui/Twips.h"
#include "ui/DialogLook.h"
#include "platform/Services.h"
#include "platform/WindowPlacement.h"
#include "settings/ServerSettings.h"

namespace {

const QColor blue(0, 0, 255);

QLabel* blueLabel(const QString& caption, const char* name, const QRect& where, QWidget* parent)
{
    QLabel* l = ui::label(caption, name, where, parent);
    ui::setColour(l, QPalette::WindowText, blue);
    return l;
}

} // namespace

OptionForm::OptionForm()
    : Form(QStringLiteral("サーバー設定"), twips::size(2895, 3015), TitleButtons::CloseOnly)
{
    setFont(ui::uiFont());

    m_label1 = blueLabel(QStringLiteral("SMTPサーバー名(&S)"), "Label1", twips::rect(120, 120, 1575, 195), this);
    m_smtpText = ui::oneLineBox("SmtpText", twips::rect(120, 360, 2652, 264), this);
    m_label2 = blueLabel(QStringLiteral("POP3サーバー名(&P)"), "Label2", twips::rect(120, 720, 1635, 195), this);
    m_pop3Text = ui::oneLineBox("Pop3Text", twips::rect(120, 960, 2652, 264), this);
    m_label3 = blueLabel(QStringLiteral("メールアドレス(&M)"), "Label3", twips::rect(120, 1320, 1635, 195), this);
    m_mailText = ui::oneLineBox("MailText", twips::rect(120, 1560, 2652, 264), this);

    m_apopCheck = new QCheckBox(QStringLiteral("APOP を使用する(&A)"), this);
    m_apopCheck->setObjectName(QStringLiteral("ApopCheck"));
    m_apopCheck->setGeometry(twips::rect(480, 2040, 2172, 252));
    ui::setColour(m_apopCheck, QPalette::WindowText, blue);

    m_okCommand = new QPushButton(QStringLiteral("設定"), this);
    m_okCommand->setObjectName(QStringLiteral("OkCommand"));
    m_okCommand->setGeometry(twips::rect(660, 2520, 972, 372));
    m_cancelCommand = new QPushButton(QStringLiteral("中止"), this);
    m_cancelCommand->setObjectName(QStringLiteral("CancelCommand"));
    m_cancelCommand->setGeometry(twips::rect(1860, 2520, 912, 372));
    // Enter presses nothing here, not even a focused button.
    for (QPushButton* b : { m_okCommand, m_cancelCommand }) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setCancelButton(m_cancelCommand);

    // The labels come last in the focus order, so each one's access key leads
    // to the first control of the order, the SMTP box.
    for (QLabel* l : { m_label1, m_label2, m_label3 })
        l->setBuddy(m_smtpText);
    QWidget::setTabOrder(m_smtpText, m_pop3Text);
    QWidget::setTabOrder(m_pop3Text, m_apopCheck);
    QWidget::setTabOrder(m_apopCheck, m_okCommand);
    QWidget::setTabOrder(m_okCommand, m_cancelCommand);
    QWidget::setTabOrder(m_cancelCommand, m_mailText);
    m_smtpText->setFocus();

    connect(m_okCommand, &QPushButton::clicked, this, &OptionForm::okClicked);
    connect(m_cancelCommand, &QPushButton::clicked, this, &QWidget::close);
}

void OptionForm::load()
{
    platform::placement().setAlwaysOnTop(this, true);
    show();
    m_smtpText->setText(ServerSettings.SmtpServer);
    m_pop3Text->setText(ServerSettings.Pop3Server);
    m_mailText->setText(ServerSettings.MailAddress);
    // The mail check logs in with APOP for every value but 0; the box shows the same.
    m_apopCheck->setChecked(ServerSettings.UseApop != 0);
}

void OptionForm::okClicked()
{
    ServerSettings.SmtpServer = m_smtpText->text();
    ServerSettings.Pop3Server = m_pop3Text->text();
    ServerSettings.MailAddress = m_mailText->text();
    ServerSettings.UseApop = m_apopCheck->isChecked() ? 1 : 0;
    SaveServerSettings();
    close();
}

#include "dialogs/OptionForm.h"

#include "platform/Services.h"
#include "platform/WindowPlacement.h"
#include "settings/ServerSettings.h"
#include "ui/Accessible.h"
#include "ui/DialogLook.h"
#include "ui/Twips.h"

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

    m_smtpLabel = blueLabel(QStringLiteral("SMTPサーバー名(&S)"), "Label1", twips::rect(120, 120, 1575, 195), this);
    m_smtpBox = ui::oneLineBox("SmtpText", twips::rect(120, 360, 2652, 264), this);
    m_pop3Label = blueLabel(QStringLiteral("POP3サーバー名(&P)"), "Label2", twips::rect(120, 720, 1635, 195), this);
    m_pop3Box = ui::oneLineBox("Pop3Text", twips::rect(120, 960, 2652, 264), this);
    m_mailLabel = blueLabel(QStringLiteral("メールアドレス(&M)"), "Label3", twips::rect(120, 1320, 1635, 195), this);
    m_mailAddressBox = ui::oneLineBox("MailText", twips::rect(120, 1560, 2652, 264), this);

    m_apopBox = new QCheckBox(QStringLiteral("APOP を使用する(&A)"), this);
    m_apopBox->setObjectName(QStringLiteral("ApopCheck"));
    m_apopBox->setGeometry(twips::rect(480, 2040, 2172, 252));
    ui::setColour(m_apopBox, QPalette::WindowText, blue);

    // A screen reader names each box by the label above it. The labels' access
    // keys all lead to the SMTP box, so the names leave them out.
    m_smtpBox->setAccessibleName(ui::withoutAccessKey(m_smtpLabel->text()));
    m_pop3Box->setAccessibleName(ui::withoutAccessKey(m_pop3Label->text()));
    m_mailAddressBox->setAccessibleName(ui::withoutAccessKey(m_mailLabel->text()));
    // Its key, Alt+A, is told apart from the name.
    m_apopBox->setAccessibleName(ui::withoutAccessKey(m_apopBox->text()));

    m_okButton = new QPushButton(QStringLiteral("設定"), this);
    m_okButton->setObjectName(QStringLiteral("OkCommand"));
    m_okButton->setGeometry(twips::rect(660, 2520, 972, 372));
    m_cancelButton = new QPushButton(QStringLiteral("中止"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelCommand"));
    m_cancelButton->setGeometry(twips::rect(1860, 2520, 912, 372));
    // Enter presses nothing here, not even a focused button.
    for (QPushButton* b : { m_okButton, m_cancelButton }) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setCancelButton(m_cancelButton);

    // The labels come last in the focus order, so each one's access key leads
    // to the first control of the order, the SMTP box.
    for (QLabel* l : { m_smtpLabel, m_pop3Label, m_mailLabel })
        l->setBuddy(m_smtpBox);
    QWidget::setTabOrder(m_smtpBox, m_pop3Box);
    QWidget::setTabOrder(m_pop3Box, m_apopBox);
    QWidget::setTabOrder(m_apopBox, m_okButton);
    QWidget::setTabOrder(m_okButton, m_cancelButton);
    QWidget::setTabOrder(m_cancelButton, m_mailAddressBox);
    m_smtpBox->setFocus();

    connect(m_okButton, &QPushButton::clicked, this, &OptionForm::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

void OptionForm::load()
{
    platform::placement().setAlwaysOnTop(this, true);
    show();
    m_smtpBox->setText(serverSettings().smtpServer);
    m_pop3Box->setText(serverSettings().pop3Server);
    m_mailAddressBox->setText(serverSettings().mailAddress);
    // The mail check logs in with APOP for every value but 0; the box shows the same.
    m_apopBox->setChecked(serverSettings().useApop != 0);
}

void OptionForm::okClicked()
{
    serverSettings().smtpServer = m_smtpBox->text();
    serverSettings().pop3Server = m_pop3Box->text();
    serverSettings().mailAddress = m_mailAddressBox->text();
    serverSettings().useApop = m_apopBox->isChecked() ? 1 : 0;
    saveServerSettings();
    close();
}

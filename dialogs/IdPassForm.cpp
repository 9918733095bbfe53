/*
 * Builds the ID and password dialog and decides where its boxes get their texts. load() normally
 * reads the ID file and the stored password, but while holdStoredPair() creates the dialog it
 * takes the caller's pair through a file-wide pointer instead. OK hands the texts and the save
 * choice to confirmCredentials() before closing, whereas Cancel closes without passing anything
 * on.
 */
#include "dialogs/IdPassForm.h"

#include "settings/ConfirmCredentials.h"
#include "settings/Profile.h"
#include "ui/DialogLook.h"
#include "ui/Twips.h"

#include <QProxyStyle>
#include <QScopedValueRollback>

namespace {

// The pair that holdStoredPair() lends to the Load it causes; null when Load reads the file.
const Credentials* storedPairRead = nullptr;

// The password box shows "*" for every character, whatever the style prefers.
class AsteriskStyle final : public QProxyStyle {
public:
    // Answers just the password character itself; other hints go on to the base style, so the box
    // otherwise looks like the rest.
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

    m_idLabel = ui::label(QStringLiteral("ID"), "Label1", twips::rect(120, 180, 675, 255), this);
    m_idBox = ui::oneLineBox("IdText", twips::rect(960, 120, 1632, 264), this);
    m_passwordLabel = ui::label(QStringLiteral("Password"), "Label2_0", twips::rect(120, 600, 795, 255), this);
    m_passwordBox = ui::oneLineBox("PassText", twips::rect(960, 600, 1632, 264), this);
    m_passwordBox->setEchoMode(QLineEdit::Password);
    auto* asterisks = new AsteriskStyle;
    // QWidget::setStyle() does not take ownership, so the box is made the parent and deletes the
    // style with itself.
    asterisks->setParent(m_passwordBox);
    m_passwordBox->setStyle(asterisks);

    m_saveBox = new QCheckBox(this);
    m_saveBox->setObjectName(QStringLiteral("Check1"));
    m_saveBox->setGeometry(twips::rect(420, 1020, 255, 255));
    // The save box's caption; a plain label, so a click on it changes nothing.
    m_saveLabel
        = ui::label(QStringLiteral("IDパスワードを保存する"), "Label2_1", twips::rect(780, 1020, 1875, 255), this);
    ui::setColour(m_saveLabel, QPalette::WindowText, QColor(0, 0, 255));

    // A screen reader names the boxes by their labels.
    m_idBox->setAccessibleName(m_idLabel->text());
    m_passwordBox->setAccessibleName(m_passwordLabel->text());
    m_saveBox->setAccessibleName(m_saveLabel->text());

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("OKCommand"));
    m_okButton->setGeometry(twips::rect(900, 1380, 852, 312));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelCommand"));
    m_cancelButton->setGeometry(twips::rect(1860, 1380, 852, 312));
    m_okButton->setDefault(true);
    // Enter on the focused Cancel button presses Cancel, not the default button.
    m_cancelButton->setAutoDefault(true);
    setDefaultButton(m_okButton);
    setCancelButton(m_cancelButton);

    QWidget::setTabOrder(m_idBox, m_passwordBox);
    QWidget::setTabOrder(m_passwordBox, m_okButton);
    QWidget::setTabOrder(m_okButton, m_cancelButton);
    // The save box comes last in the order although it sits above the buttons: Tab goes from the
    // password straight to OK.
    QWidget::setTabOrder(m_cancelButton, m_saveBox);
    m_idBox->setFocus();

    connect(m_okButton, &QPushButton::clicked, this, &IdPassForm::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

// An existing dialog is reused, and whatever its boxes held, typed text included, is overwritten
// with the stored pair.
IdPassForm* IdPassForm::holdStoredPair(const Credentials& stored)
{
    IdPassForm* dialog = existing<IdPassForm>();
    if (!dialog) {
        // The pointer must be set before use<IdPassForm>(), which runs load(). The rollback clears
        // it again at the end of this block, so a later load() cannot read through a pointer to
        // the caller's finished object.
        const QScopedValueRollback<const Credentials*> shared(storedPairRead, &stored);
        dialog = use<IdPassForm>();
    }
    // Needed for a dialog that already existed, since its load() does not run again; for a new one
    // it sets the same texts once more.
    dialog->m_idBox->setText(stored.userId);
    dialog->m_passwordBox->setText(stored.password);
    return dialog;
}

void IdPassForm::load()
{
    // Just the chosen branch is evaluated: with a lent pair, neither the file nor the stored
    // password is read here.
    const Credentials stored = storedPairRead
        ? *storedPairRead
        : Credentials { readProfileText(profile::idFile, profile::userIdKey), readStoredPassword() };
    m_idBox->setText(stored.userId);
    m_passwordBox->setText(stored.password);
    // The save box starts unchecked whatever "NAME3" holds.
}

void IdPassForm::okClicked()
{
    // The texts are passed on as they stand, empty ones included, and before close().
    confirmCredentials({ m_idBox->text(), m_passwordBox->text() }, m_saveBox->isChecked());
    close();
}

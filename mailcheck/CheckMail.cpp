#include "mailcheck/CheckMail.h"

#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "mail/MailClient.h"
#include "mailcheck/DisconnectDialUp.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"
#include "strip/MainForm.h"

#include <QScopedValueRollback>

#include <memory>

namespace {

// The mail client's text for a failure, in the "エラー" box.
void showMailError(const mail::Status& status)
{
    platform::MessageBoxRequest box;
    box.text = TrimAtNul(status.text());
    box.title = QStringLiteral("エラー");
    box.icon = platform::MessageIcon::None;
    box.buttons = platform::MessageButtons::Ok;
    platform::messageBoxes().show(box);
}

// The stored user ID and password, read afresh, go into the ID and password
// dialog's boxes; Credentials become the pair to log in with. False when there
// is none: the dialog must ask.
bool chooseCredentials()
{
    const Credentials stored { ReadProfileText(profile::idFile, profile::userIdKey), ReadStoredPassword() };
    IdPassForm* idPass = use<IdPassForm>();
    idPass->idBox()->setText(stored.userId);
    idPass->passwordBox()->setText(stored.password);
    const Credentials chosen = credentialsForLogin(stored);
    credentials() = chosen.userId.isEmpty() ? stored : chosen;
    return !chosen.userId.isEmpty();
}

// Asked after connecting (and after STLS was tried), before a login that would
// send the password unencrypted; a yes is remembered for the server. False
// when the user said no: nothing was sent, and the error box says so.
bool clearLoginAgreed(mail::MailSession& session, const QString& server)
{
    if (!session.clearLoginNeedsConsent())
        return true;
    platform::MessageBoxRequest question;
    question.text = mail::texts::clearLoginQuestion(server);
    question.title = QStringLiteral("確認");
    question.icon = platform::MessageIcon::Warning;
    question.buttons = platform::MessageButtons::YesNo;
    if (platform::messageBoxes().show(question) == platform::MessageAnswer::Yes) {
        (void)session.allowClearLogin();
        return true;
    }
    showMailError(mail::Status::failure(mail::texts::clearLoginNotSent()));
    return false;
}

} // namespace

QString TrimAtNul(const QString& text)
{
    const qsizetype p = text.indexOf(QChar(u'\0'));
    return p >= 0 ? text.left(p) : text;
}

void CheckMail()
{
    static bool running = false;
    if (running)
        return;
    const QScopedValueRollback<bool> guard(running, true);

    qint32 count = 0;

    if (serverSettings().pop3Server.isEmpty()) {
        // Nothing can be checked: say so rather than report an empty mailbox.
        showMailError(mail::Status::failure(QStringLiteral("POP3サーバーが設定されていません。")));
    } else {
        // The check keeps the thread until it ends, the connection included: say
        // why the windows freeze before it begins.
        QLineEdit* status = use<MainForm>()->clockBox();
        status->setText(QStringLiteral("メールのチェックをしています。"));
        status->repaint();

        const std::unique_ptr<mail::MailSession> session = mail::mailClient().newSession();
        const mail::Status connected = session->connect(serverSettings().pop3Server);

        if (!connected.ok()) {
            // A failed connection is a failure too: say why before the notice.
            showMailError(connected);
        } else {
            if (!chooseCredentials()) {
                showForm<IdPassForm>();
            } else if (serverSettings().useApop == 0 && !clearLoginAgreed(*session, serverSettings().pop3Server)) {
                // No login: the count stays 0 and the notice follows.
            } else {
                int waiting = 0;
                const mail::Status loggedIn = session->logIn(
                    credentials().userId, credentials().password, serverSettings().useApop != 0, waiting);
                if (!loggedIn.ok()) {
                    showMailError(loggedIn);
                } else {
                    count = waiting;
                }
            }
            session->close();
        }
    }

    if (count < 1) {
        showForm<MsgForm>();
    } else {
        // Writing the count creates the game window (and runs its load) before the flag is set.
        use<MoguraForm>()->newMailBox()->setText(QString::number(count));
        processState().openedByMailCheck = 1;
        showForm<MoguraForm>();
    }

    if (use<SetForm>()->disconnectBox()->isChecked())
        DisconnectDialUp();
}

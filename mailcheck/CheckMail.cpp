#include "mailcheck/CheckMail.h"

#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "mail/MailClient.h"
#include "mail/Texts.h"
#include "mailcheck/DisconnectDialUp.h"
#include "mailcheck/SessionThread.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"
#include "strip/MainForm.h"
#include "ui/Busy.h"

#include <QEventLoop>
#include <QScopedValueRollback>
#include <QThread>

#include <functional>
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

// The stored user ID and password, read afresh from the ID file. Runs on the
// session's thread: the keyring behind the password may wait for its unlock
// prompt, and the windows paint meanwhile.
Credentials readStoredPair() { return { ReadProfileText(profile::idFile, profile::userIdKey), ReadStoredPassword() }; }

// The stored pair goes into the ID and password dialog's boxes; Credentials
// become the pair to log in with. False when there is none: the dialog must
// ask. A dialog that this write creates shares the check's read.
bool chooseCredentials(const Credentials& stored)
{
    IdPassForm* idPass = existing<IdPassForm>();
    if (!idPass) {
        const IdPassForm::StoredPairRead shared(stored);
        idPass = use<IdPassForm>();
    }
    idPass->idBox()->setText(stored.userId);
    idPass->passwordBox()->setText(stored.password);
    const Credentials chosen = credentialsForLogin(stored);
    credentials() = chosen.userId.isEmpty() ? stored : chosen;
    return !chosen.userId.isEmpty();
}

// Asked after connecting (and after STLS was tried), before a login that would
// send the password unencrypted; a yes is remembered for the server. No is the
// default button: a key pressed in passing sends nothing. False when the user
// said no: nothing was sent, and the error box says so.
bool clearLoginAgreed(SessionThread& session, bool needsConsent, const QString& server)
{
    if (!needsConsent)
        return true;
    platform::MessageBoxRequest question;
    question.text = mail::texts::clearLoginQuestion(server);
    question.title = QStringLiteral("確認");
    question.icon = platform::MessageIcon::Warning;
    question.buttons = platform::MessageButtons::YesNo;
    question.defaultButton = platform::MessageAnswer::No;
    if (platform::messageBoxes().show(question) == platform::MessageAnswer::Yes) {
        session.run([](mail::MailSession& s) { (void)s.allowClearLogin(); });
        return true;
    }
    showMailError(mail::Status::failure(mail::texts::clearLoginNotSent()));
    return false;
}

// Runs work on a thread of its own while this thread runs its event loop.
void waitOffThread(const std::function<void()>& work)
{
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create(work));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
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
    // The windows paint, move and close meanwhile, and take no input.
    const ui::BusyScope busy;

    qint32 count = 0;

    if (serverSettings().pop3Server.isEmpty()) {
        // Nothing can be checked: say so rather than report an empty mailbox.
        showMailError(mail::Status::failure(QStringLiteral("POP3サーバーが設定されていません。")));
    } else {
        // Before the server is contacted: connecting alone may take a while.
        QLineEdit* status = use<MainForm>()->clockBox();
        status->setText(QStringLiteral("メールのチェックをしています。"));
        status->repaint();

        const QString server = serverSettings().pop3Server;
        SessionThread session(mail::mailClient());
        struct Connected {
            mail::Status status;
            bool askFirst;
        };
        const Connected connected = session.ask([server](mail::MailSession& s) {
            const mail::Status status = s.connect(server);
            return Connected { status, status.ok() && s.clearLoginNeedsConsent() };
        });

        if (!connected.status.ok()) {
            // A failed connection is a failure too: say why before the notice.
            showMailError(connected.status);
        } else {
            const Credentials stored = session.ask([](mail::MailSession&) { return readStoredPair(); });
            const bool apop = serverSettings().useApop != 0;
            if (!chooseCredentials(stored)) {
                showForm<IdPassForm>();
            } else if (!apop && !clearLoginAgreed(session, connected.askFirst, server)) {
                // No login: the count stays 0 and the notice follows.
            } else {
                struct LoggedIn {
                    mail::Status status;
                    int count;
                };
                const LoggedIn loggedIn = session.ask([login = credentials(), apop](mail::MailSession& s) {
                    int waiting = 0;
                    const mail::Status status = s.logIn(login.userId, login.password, apop, waiting);
                    return LoggedIn { status, waiting };
                });
                if (!loggedIn.status.ok())
                    showMailError(loggedIn.status);
                else
                    count = loggedIn.count;
            }
            // QUIT goes on the session's thread; the result does not wait for its reply.
            session.post([](mail::MailSession& s) { s.close(); });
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

    // NetworkManager may take seconds to answer: the windows paint meanwhile.
    if (use<SetForm>()->disconnectBox()->isChecked())
        waitOffThread(DisconnectDialUp);
}

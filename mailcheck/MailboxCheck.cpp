// The mail check on data: connect, log in, count, close, asking its prompts on the way.
#include "mailcheck/MailboxCheck.h"

#include "mail/MailClient.h"
#include "mail/Texts.h"
#include "mailcheck/CheckPrompts.h"
#include "mailcheck/SessionThread.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"

namespace {

// The stored user ID and password, read afresh from the ID file. Runs on the
// session's thread: the keyring behind the password may wait for its unlock
// prompt, and the windows paint meanwhile.
Credentials readStoredPair() { return { readProfileText(profile::idFile, profile::userIdKey), readStoredPassword() }; }

// The check ends in a failure that the "エラー" box tells.
CheckResult failed(CheckPrompts& prompts, CheckOutcome outcome, const QString& text)
{
    const QString shown = trimAtNul(text);
    prompts.showError(shown);
    return { outcome, 0, shown };
}

// The part of a check between connecting and closing.
CheckResult logInAndCount(SessionThread& session, CheckPrompts& prompts, const QString& server, bool askFirst)
{
    const Credentials stored = session.ask([](mail::MailSession&) { return readStoredPair(); });
    prompts.storedPairRead(stored);
    const Credentials chosen = credentialsForLogin(stored);
    credentials() = chosen.userId.isEmpty() ? stored : chosen;
    if (chosen.userId.isEmpty()) {
        prompts.askForCredentials();
        return { CheckOutcome::NoCredentials, 0, {} };
    }

    const bool apop = serverSettings().useApop != 0;
    // Asked after connecting (and after STLS was tried); a yes is remembered
    // for the server.
    if (!apop && askFirst) {
        if (!prompts.clearLoginAgreed(mail::texts::clearLoginQuestion(server)))
            return failed(prompts, CheckOutcome::ClearLoginDeclined, mail::texts::clearLoginNotSent());
        session.run([](mail::MailSession& s) { (void)s.allowClearLogin(); });
    }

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
        return failed(prompts, CheckOutcome::LoginFailed, loggedIn.status.text());
    return { CheckOutcome::Counted, loggedIn.count, {} };
}

} // namespace

QString trimAtNul(const QString& text)
{
    const qsizetype p = text.indexOf(QChar(u'\0'));
    return p >= 0 ? text.left(p) : text;
}

CheckResult checkMailbox(CheckPrompts& prompts)
{
    const QString server = serverSettings().pop3Server;
    // Nothing can be checked: say so rather than report an empty mailbox.
    if (server.isEmpty())
        return failed(prompts, CheckOutcome::NoServer, QStringLiteral("POP3サーバーが設定されていません。"));

    // Before the server is contacted: connecting alone may take a while.
    prompts.contacting();
    SessionThread session(mail::mailClient());
    struct Connected {
        mail::Status status;
        bool askFirst;
    };
    const Connected connected = session.ask([server](mail::MailSession& s) {
        const mail::Status status = s.connect(server);
        return Connected { status, status.ok() && s.clearLoginNeedsConsent() };
    });
    // A failed connection is a failure too: say why before the notice.
    if (!connected.status.ok())
        return failed(prompts, CheckOutcome::NotConnected, connected.status.text());

    CheckResult result = logInAndCount(session, prompts, server, connected.askFirst);
    // QUIT goes on the session's thread; the result does not wait for its reply.
    session.post([](mail::MailSession& s) { s.close(); });
    return result;
}

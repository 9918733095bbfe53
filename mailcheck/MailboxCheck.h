// The mail check on data: from the settings and the stored pair to an outcome and a count.
#pragma once

#include <QString>
#include <QtGlobal>

class CheckPrompts;

// How a mail check ended.
enum class CheckOutcome {
    NoServer, // no POP3 server is set: nothing was contacted
    NotConnected, // the connection (or TLS, or the greeting) failed
    NoCredentials, // no pair to log in with: the ID and password dialog asks
    ClearLoginDeclined, // the user would not send the password unencrypted
    LoginFailed, // the server refused the login, or the session failed in it
    Counted, // logged in and counted
};

// What a check hands back to the windows: how it ended, the number of messages
// in the mailbox (0 unless it counted), and the text of the "エラー" box it
// showed (empty when none).
struct CheckResult {
    CheckOutcome outcome = CheckOutcome::NoServer;
    qint32 count = 0;
    QString error;
};

// One mail check on the process state: the POP3 server and APOP of the server
// settings, the stored user ID and password (read afresh from the ID file) or
// the pair confirmed in this run; Credentials become the pair logged in with.
// It connects, logs in and counts the messages (none retrieved or deleted),
// then closes without waiting for QUIT's reply. What it must ask or show
// meanwhile goes to prompts, in the order it happens; an error box comes
// before the session closes. Runs to its end on the windows' thread, whose
// event loop runs meanwhile: the session waits on a thread of its own.
CheckResult checkMailbox(CheckPrompts& prompts);

// The part of text before its first NUL character; the text itself when it has none.
QString trimAtNul(const QString& text);

#pragma once

// What the program sees of the mail library: a conversation with a server, and its maker.

#include "mail/Status.h"

#include <QString>

#include <memory>

namespace mail {

// One conversation with a POP3 server, in the order a mail check holds it.
// Every call blocks its caller with bounded waits and runs no event loop. A
// session is made, used and destroyed on one thread, which need not be the
// windows' thread.
class MailSession {
public:
    virtual ~MailSession() = default;

    // Connects to the server named as the user wrote it, reads the greeting and
    // the capabilities, switches to TLS where offered (then asks the
    // capabilities again). A failure carries the text the user sees.
    virtual Status connect(const QString& server) = 0;
    // USER and PASS, or APOP, then STAT (QUIT may go with it): count gets the number
    // of messages. A failure carries the user's text and leaves count at -1.
    // Nothing is retrieved, marked or deleted.
    virtual Status logIn(const QString& userId, const QString& password, bool apop, int& count) = 0;
    // After connect: true when a login without APOP would send the password
    // unencrypted and the user has not allowed that for this server.
    virtual bool clearLoginNeedsConsent() const { return false; }
    // The user allowed the clear-text login for this server; remembered, so
    // that later checks do not ask again. False when it could not be stored.
    virtual bool allowClearLogin() { return true; }
    // QUIT unless it went already, its reply awaited within the reply bound,
    // then the connection is closed. Nothing that shows a result waits for it.
    virtual void close() = 0;
};

// Where sessions come from: our POP3 client in the program, a fake in tests.
class MailClient {
public:
    virtual ~MailClient() = default;

    // A session not yet connected; safe to call from any thread.
    virtual std::unique_ptr<MailSession> newSession() = 0;
    // At shutdown, from any thread, while sessions may be waiting on others:
    // every wait of every open session ends at once, a session between calls
    // that may say QUIT without waiting says it, and nothing more is sent;
    // sessions made later refuse to connect. Returns within about 0.3 s
    // whatever any server does.
    virtual void end() = 0;
};

// The client installed for the process (platform::seam: refuses when none is).
MailClient& mailClient();

} // namespace mail

#pragma once

#include "mail/Status.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace mail {

// One conversation with a POP3 server, in the order a mail check holds it.
// Every call blocks its caller with bounded waits and runs no event loop.
class MailSession {
public:
    virtual ~MailSession() = default;

    // Connects to the server named as the user wrote it, reads the greeting and
    // capabilities, switches to TLS where offered. A failure carries the text the user sees.
    virtual Status connect(const QString& server) = 0;
    // Logs in (APOP when apop) and learns how many messages wait; a failure
    // carries the text the user sees and leaves count at -1.
    virtual Status logIn(const QString& userId, const QString& password, bool apop, int& count) = 0;
    // Retrieves message number (1 to count) in full into message; nothing is
    // deleted. A failure leaves message empty and carries the reason.
    virtual Status fetch(int number, QByteArray& message) = 0;
    // Retrieves message number in full as fetch does and drops it as it
    // arrives; size gets its length. A failure carries the reason.
    virtual Status retrieve(int number, qint64& size)
    {
        QByteArray message;
        Status status = fetch(number, message);
        size = message.size();
        return status;
    }
    // After connect: true when a login without APOP would send the password
    // unencrypted and the user has not allowed that for this server.
    virtual bool clearLoginNeedsConsent() const { return false; }
    // The user allowed the clear-text login for this server; remembered, so
    // that later checks do not ask again. False when it could not be stored.
    virtual bool allowClearLogin() { return true; }
    // QUIT after whatever is still in flight, then the connection is closed.
    virtual void close() = 0;
};

// Where sessions come from: our POP3 client in the program, a fake in tests.
class MailClient {
public:
    virtual ~MailClient() = default;

    // A session not yet connected; it fails every call once end() has run.
    virtual std::unique_ptr<MailSession> newSession() = 0;
    // At shutdown: closes every session still open; nothing is asked of a server after it.
    virtual void end() = 0;
};

// The client installed for the process (platform::seam: refuses when none is).
MailClient& mailClient();

// What fetchEveryMessage hands over for each message; message is empty when status failed.
using EachMessage = std::function<void(int number, const Status& status, const QByteArray& message)>;

// The one fetch loop: asks for messages 1 to count in full, hands each to
// `each` when given and drops it (without `each`, as it arrives); a failure is
// no reason to stop.
void fetchEveryMessage(MailSession& session, int count, const EachMessage& each = {});

} // namespace mail

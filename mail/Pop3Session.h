#pragma once

// One POP3 session: RFC 1939 (greeting, USER/PASS, APOP, LIST, RETR, QUIT),
// RFC 2449 (CAPA before and after login, response codes, PIPELINING, EXPIRE,
// LOGIN-DELAY) and RFC 2595 / RFC 8314 (STLS, implicit TLS) over the Channel.

#include "mail/Channel.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <deque>
#include <vector>

namespace mail {

// The raw fields of one message, taken from its header.
struct MessageFields {
    QByteArray subject, date, from, header;
};

class Session {
public:
    explicit Session(const Options& options);

    // Connect, greeting, CAPA, STLS when offered (then CAPA again).
    Status open(const QByteArray& server);
    // USER/PASS or APOP, CAPA again, LIST: the message count on success.
    Status login(const QByteArray& userId, const QByteArray& password, bool apop, int& count);
    // Size announced by LIST, or -1 when unknown, negative or above the limit.
    qint64 size(int number) const;
    // Retrieves the message (one RETR serves fields and body) and keeps it
    // until another one is asked for.
    Status retrieve(int number);
    const QByteArray& message() const { return m_message; }
    MessageFields fields() const;
    // QUIT (after the replies still in flight), then the connection is closed.
    void close();

    bool encrypted() const { return m_channel.encrypted(); }
    const QSet<QByteArray>& capabilities() const { return m_capabilities; }

    // Computes the APOP digest: lower-case hex MD5 of timestamp + password.
    static QByteArray apopDigest(const QByteArray& timestamp, const QByteArray& password);
    // The greeting's timestamp when it is a valid message id "<...@...>", else empty.
    static QByteArray apopTimestamp(const QByteArray& greeting);

private:
    enum class State { Idle, Greeting, Capabilities, StartTls, Authorization, Transaction, Closed, Failed };

    Status readGreeting();
    Status askCapabilities(bool& supported, QSet<QByteArray>& caps, QByteArray& expire);
    Status startTls();
    Status performLogin(const QList<QByteArray>& commands, int& count);
    Status handleListReply(const QByteArray& reply);
    Status handleCapaReply(const QByteArray& reply, bool& supported, QSet<QByteArray>& caps, QByteArray& expire);
    Status readRetrReply(int number, QByteArray& into);
    Status refillWindow();
    Status drainWindow();

    // The one place that changes state; a failure breaks the connection.
    void setState(State state) { m_state = state; }
    Status broken(Status status);

    const Options& m_options;
    Channel m_channel;
    State m_state = State::Idle;
    QString m_failure;
    QByteArray m_greeting;
    QSet<QByteArray> m_capabilities;
    QByteArray m_expireBeforeLogin;
    bool m_expireBlocks = false;
    QByteArray m_expireValue;
    std::vector<qint64> m_sizes;
    std::deque<int> m_inFlight;
    qint64 m_inFlightBytes = 0;
    int m_nextToSend = 1;
    int m_current = 0;
    QByteArray m_message;
};

} // namespace mail

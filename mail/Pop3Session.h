#pragma once

// One POP3 session: RFC 1939 (greeting, USER/PASS, APOP, LIST, RETR, QUIT),
// RFC 2449 (CAPA before and after login, response codes, PIPELINING, EXPIRE,
// LOGIN-DELAY) and RFC 2595 / RFC 8314 (STLS, implicit TLS) over the Channel.

#include "mail/Channel.h"
#include "mail/MailClient.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <deque>
#include <vector>

namespace mail {

// Our POP3 client's session: a session above the line channel over the socket.
class Pop3Session final : public MailSession {
public:
    explicit Pop3Session(Options options);
    ~Pop3Session() override;
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // Connect, greeting, CAPA, STLS when offered (then CAPA again). A session
    // connects once; connecting again fails.
    Status connect(const QString& server) override;
    // USER/PASS or APOP, CAPA again, LIST: the message count on success.
    Status logIn(const QString& userId, const QString& password, bool apop, int& count) override;
    // RETR within the pipelined window; a message whose announced size is
    // unusable (not a number, negative, above the limit) fails without a RETR.
    Status fetch(int number, QByteArray& message) override;
    // As fetch, with the message dropped as it arrives: memory stays flat.
    Status retrieve(int number, qint64& size) override;
    bool clearLoginNeedsConsent() const override;
    bool allowClearLogin() override;
    // QUIT (after the replies still in flight), then the connection is closed.
    void close() override;
    // Drops the connection without a word to the server; every later call fails.
    void abandon();

    bool encrypted() const { return m_channel.encrypted(); }
    const QSet<QByteArray>& capabilities() const { return m_capabilities; }

    // Computes the APOP digest: lower-case hex MD5 of timestamp + password.
    static QByteArray apopDigest(const QByteArray& timestamp, const QByteArray& password);
    // The greeting's timestamp when it is a valid message id "<...@...>", else empty.
    static QByteArray apopTimestamp(const QByteArray& greeting);

private:
    using Clock = Channel::Clock;
    class Turn;
    struct InFlight {
        int number;
        Clock::time_point sent;
    };

    enum class State { Idle, Greeting, Capabilities, StartTls, Authorization, Transaction, Closed, Failed };

    Status readGreeting(Clock::time_point sent);
    Status askCapabilities(bool& supported, QSet<QByteArray>& caps, QByteArray& expire);
    Status startTls();
    Status performLogin(const QList<QByteArray>& commands, int& count);
    Status handleListReply(const QByteArray& reply);
    Status handleCapaReply(const QByteArray& reply, bool& supported, QSet<QByteArray>& caps, QByteArray& expire);
    Status take(int number, QByteArray* message, qint64& size);
    Status readRetrReply(const InFlight& entry, QByteArray* into, qint64& size);
    // A reply line is due replyTimeout after its command or the reply before it.
    Clock::time_point dueBy(Clock::time_point sent) const;
    void replyEnded() { m_lastReplyEnd = Clock::now(); }
    // The whole check's bound for the call in progress.
    void armCheckDeadline();
    void allowFor(qint64 announcedSize);
    Status refillWindow();
    Status drainWindow();

    // The one place that changes state; a failure breaks the connection.
    void setState(State state) { m_state = state; }
    Status broken(Status status);

    const Options m_options; // before m_channel, which refers to it
    Channel m_channel;
    State m_state = State::Idle;
    QString m_failure;
    QByteArray m_greeting;
    QSet<QByteArray> m_capabilities;
    QByteArray m_expireBeforeLogin;
    bool m_expireBlocks = false;
    QByteArray m_expireValue;
    std::vector<qint64> m_sizes;
    std::deque<InFlight> m_inFlight;
    qint64 m_inFlightBytes = 0;
    int m_nextToSend = 1;
    QString m_host; // lower case, the key of the server memory
    bool m_tlsExpected = false;
    Clock::time_point m_lastReplyEnd;
    // The whole check's time: allowed so far, and spent inside calls.
    Clock::duration m_budget;
    Clock::duration m_used {};
    Clock::time_point m_turnStart;
};

} // namespace mail

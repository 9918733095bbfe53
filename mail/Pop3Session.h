#pragma once

// One POP3 session that counts the mailbox: RFC 1939 (greeting, USER/PASS,
// APOP, STAT, QUIT), RFC 2449 (CAPA, response codes, PIPELINING for STAT and
// QUIT together) and RFC 2595 / RFC 8314 (STLS, implicit TLS) over the
// Channel. Nothing is retrieved.

#include "mail/Channel.h"
#include "mail/MailClient.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <memory>

namespace mail {

// Our POP3 client's session: a session above the line channel over the socket.
class Pop3Session final : public MailSession {
public:
    explicit Pop3Session(Options options, std::shared_ptr<const WakeUp> wakeUp = {});
    ~Pop3Session() override;
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // Connect, greeting, CAPA, STLS when offered (then CAPA again). A session
    // connects once; connecting again fails.
    Status connect(const QString& server) override;
    // The login (USER, then PASS, or APOP); after its reply STAT, with QUIT in
    // the same packet where PIPELINING was announced; STAT's reply is the
    // count. After a refused login only QUIT goes out.
    Status logIn(const QString& userId, const QString& password, bool apop, int& count) override;
    bool clearLoginNeedsConsent() const override;
    bool allowClearLogin() override;
    // QUIT unless it went with STAT or after a refused login, its reply read
    // within the reply bound; then the connection is closed.
    void close() override;
    // From another thread, while none of this session's calls runs: a session
    // between calls that has not said QUIT says it where that needs no wait
    // (plain POP3); then nothing more is sent and every later call fails.
    void end();
    // Drops the connection without a word to the server; every later call fails.
    void abandon();

    bool encrypted() const { return m_channel.encrypted(); }
    const QSet<QByteArray>& capabilities() const { return m_capabilities; }
    // What remains of the whole check's bound; the time between calls does not count.
    Channel::Clock::duration checkTimeLeft() const { return m_budget - m_used; }

    // Computes the APOP digest: lower-case hex MD5 of timestamp + password.
    static QByteArray apopDigest(const QByteArray& timestamp, const QByteArray& password);
    // The greeting's timestamp when it is a valid message id "<...@...>", else empty.
    static QByteArray apopTimestamp(const QByteArray& greeting);

private:
    using Clock = Channel::Clock;
    class Turn;

    // Transaction: counted, QUIT not yet sent. Quitting: QUIT went out (with
    // STAT, or after a refused login), its reply not yet read.
    enum class State {
        Idle,
        Greeting,
        Capabilities,
        StartTls,
        Authorization,
        LoggingIn,
        Transaction,
        Quitting,
        Closed,
        Failed
    };

    Status readGreeting(Clock::time_point sent);
    Status askCapabilities();
    Status handleCapaReply(const QByteArray& reply);
    Status startTls();
    Status authenticate(const QList<QByteArray>& commands);
    Status askCount(int& count);
    // A reply line is due replyTimeout after its command or the reply before it.
    Clock::time_point dueBy(Clock::time_point sent) const;
    void replyEnded() { m_lastReplyEnd = Clock::now(); }
    // The whole check's bound for the call in progress.
    void armCheckDeadline();

    // The one place that changes state; a failure breaks the connection.
    void setState(State state) { m_state = state; }
    Status broken(Status status);

    const Options m_options; // before m_channel, which refers to it
    Channel m_channel;
    State m_state = State::Idle;
    QString m_failure;
    QByteArray m_greeting;
    QSet<QByteArray> m_capabilities;
    QString m_host; // lower case, the key of the server memory
    bool m_tlsExpected = false;
    Clock::time_point m_lastReplyEnd;
    Clock::time_point m_quitSent;
    // The whole check's time: its bound, and what calls spent of it so far.
    const Clock::duration m_budget;
    Clock::duration m_used {};
    Clock::time_point m_turnStart;
};

} // namespace mail

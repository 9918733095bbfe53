#pragma once

// One POP3 session that counts the mailbox and retrieves nothing.
//
// RFC 1939 (greeting, USER/PASS, APOP, STAT, QUIT), RFC 2449 (CAPA, response codes,
// PIPELINING for STAT and QUIT together) and RFC 2595 / RFC 8314 (STLS, implicit TLS), over
// the line channel.

#include "mail/Capabilities.h"
#include "mail/Deadline.h"
#include "mail/LineChannel.h"
#include "mail/MailClient.h"
#include "mail/Options.h"

#include <QByteArray>
#include <QList>

#include <initializer_list>
#include <memory>

namespace mail {

class WakeUp;

class Pop3Session final : public MailSession {
public:
    // Without a wake-up the session makes its own, which nothing raises.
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
    const Capabilities& capabilities() const { return m_capabilities; }
    // What remains of the whole check's bound; the time between calls does not count.
    Clock::duration checkTimeLeft() const { return m_budget - m_used; }

    // Computes the APOP digest: lower-case hex MD5 of timestamp + password.
    static QByteArray apopDigest(const QByteArray& timestamp, const QByteArray& password);
    // The greeting's timestamp when it is a valid message id "<...@...>", else empty.
    static QByteArray apopTimestamp(const QByteArray& greeting);

private:
    class Turn;

    // The states that decide what a call may do. Authorization: connected,
    // not logged in. Transaction: counted, QUIT not yet sent. Quitting: QUIT
    // went out (with STAT, or after a refused login), its reply not yet read.
    // Closed by close() or abandon(); Failed by a failure or end().
    enum class State { Idle, Authorization, Transaction, Quitting, Closed, Failed };

    // What the session says, and the greeting, whose reply is read like theirs.
    enum class Command { Greeting, Capa, Stls, User, Pass, Apop, Stat, Quit };
    struct Request {
        Command command;
        QByteArray argument; // USER's, PASS's and APOP's
    };
    // A reply line and its status indicator: +OK, else -ERR.
    struct Reply {
        bool ok = false;
        QByteArray line;
    };
    // A command on the wire whose reply has not been read.
    struct Awaited {
        Command command;
        Clock::time_point sent;
    };

    // Each command and what its reply means; a failure that leaves the
    // session unusable breaks it.
    Status readGreeting();
    Result<Capabilities> askCapabilities();
    // STLS, and the capabilities asked again inside TLS.
    Result<Capabilities> startTls();
    Status authenticate(const Request& login);
    Result<int> askCount();

    static const char* wordOf(Command command);
    // Sends the requests in one write; their replies are awaited in order.
    Status send(std::initializer_list<Request> requests);
    // Sends one request and reads its reply.
    Result<Reply> exchange(const Request& request);
    // Reads the reply to the oldest awaited command, due a reply's time after
    // it went or after the reply before it. Anything but +OK or -ERR breaks
    // the session, except after QUIT, whose reply changes nothing.
    Result<Reply> nextReply();
    void replyEnded() { m_lastReplyEnd = Clock::now(); }
    // The whole check's bound for the call in progress.
    void armCheckDeadline();

    // The one place that changes state.
    void enter(State state) { m_state = state; }
    // A failure breaks the connection; the first failure's text is what every later call says.
    Status broken(Status status);

    const Options m_options; // before m_channel, which refers to it
    LineChannel m_channel;
    State m_state = State::Idle;
    QString m_failure;
    QByteArray m_greeting;
    Capabilities m_capabilities;
    QString m_host; // lower case, the key of the server memory
    bool m_tlsExpected = false;
    QList<Awaited> m_awaited;
    Clock::time_point m_lastReplyEnd;
    // The whole check's time: its bound, and what calls spent of it so far.
    const Clock::duration m_budget;
    Clock::duration m_used {};
    Clock::time_point m_turnStart;
};

} // namespace mail

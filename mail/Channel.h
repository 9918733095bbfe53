#pragma once

#include "mail/Options.h"
#include "mail/ServerName.h"
#include "mail/Status.h"

#include <QByteArray>
#include <QList>
#include <QSslSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace mail {

// What ends every wait of the channels that share it, at once and for good:
// a descriptor that every poll of those channels includes. Raised from any thread.
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    void raise();
    bool raised() const { return m_raised.load(); }
    // Readable once raised; -1 when none could be made (then raised() still holds).
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    std::atomic<bool> m_raised { false };
};

// The line layer under the POP3 session: connects (lookup, TCP, the port race,
// TLS), frames lines, enforces the size limits and bounds every wait. All waits
// happen on the calling thread, in poll on the socket and the wake-up
// together; Qt's TLS socket only processes what arrived, without waiting. No
// event loop runs.
class Channel {
public:
    explicit Channel(const Options& options, std::shared_ptr<const WakeUp> wakeUp = {});
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Connects as the target says; implicit TLS is handshaken and verified
    // here. With tlsExpected a bare host waits for TLS on its port for the
    // whole connect bound before it tries the plain port.
    Status connect(const Target& target, bool tlsExpected = false);
    bool encrypted() const;
    // STLS: starts TLS on the open connection. Fails when the server already
    // sent data beyond its "+OK" (it would be read as if it came encrypted).
    Status startTls();

    using Clock = std::chrono::steady_clock;

    // The latest moment any wait may reach (the whole check's bound); a wait
    // cut by it fails with the text that says the check took too long.
    void setCheckDeadline(Clock::time_point deadline) { m_checkDeadline = deadline; }

    Status send(const QByteArray& lines);
    // One reply line without its line end, complete by replyDeadline; bytes
    // that trickle in do not extend it. Longer than kMaxLine is an error.
    Status readLine(QByteArray& line, Clock::time_point replyDeadline);
    // Dot-terminated lines (CAPA) handed to each without line ends as they
    // arrive; more than maxBytes in all, or too slow a flow, fails. A failure
    // from each ends the reading with it.
    Status readLines(const std::function<Status(const QByteArray&)>& each, qint64 maxBytes);

    // Whether the wake-up was raised: every wait fails at once, nothing is sent.
    bool woken() const { return m_wakeUp && m_wakeUp->raised(); }
    // From another thread while no call of this channel runs: lines go out on
    // a plain connection if the socket takes them whole at once (false when
    // they did not, or the connection is TLS, whose socket belongs to its own
    // thread); then nothing more can be sent or received.
    bool sayWithoutWaiting(const QByteArray& lines);
    void shutDown();

    void abort();

    // The outcome of a non-blocking connect on fd that poll reported: 0 when
    // connected, else the error (the error of the query itself when that fails).
    static int connectOutcome(int fd);

    // Longest reply line accepted, line end not counted.
    static constexpr int kMaxLine = 8192;
    static constexpr qint64 kReadBuffer = 256 << 10;

private:
    enum class Ready { Yes, TimedOut, Woken, Failed };
    // Waits in poll until fd has one of events, until the time is up or the wake-up.
    Ready await(int fd, short events, Clock::time_point until) const;
    // Waits until more bytes arrive or until (then fails with timeoutText).
    Status fill(Clock::time_point until, const QString& timeoutText);
    // fill() for a reply line: bounded by its deadline and the check's.
    Status fillBy(Clock::time_point replyDeadline);
    // fill() for the body of a multi-line reply: it must keep moving.
    struct Pace {
        Clock::time_point stretchStart;
        qint64 base = 0;
    };
    Status fillPaced(Pace& pace);
    // A complete line at the read position: true and the line, false when more must come.
    bool takeLine(QByteArray& line, Status& status);
    Status handshake(QSslSocket& socket, Clock::time_point until);
    void adopt(std::unique_ptr<QSslSocket> socket, int fd);
    void adoptPlain(int fd);
    Status sendPlain(const QByteArray& lines);
    Status sendTls(const QByteArray& lines);
    Status receivePlain();
    std::unique_ptr<QSslSocket> wrap(int fd);
    int wakeDescriptor() const { return m_wakeUp ? m_wakeUp->descriptor() : -1; }

    const Options& m_options;
    const std::shared_ptr<const WakeUp> m_wakeUp;
    QString m_host;
    UserAuthorities m_userAuthorities; // as the settings gave them at connect
    // Plain POP3 runs on the bare socket m_fd; TLS (implicit or after STLS) on
    // Qt's socket over m_tlsFd, which it owns.
    int m_fd = -1;
    std::unique_ptr<QSslSocket> m_socket;
    int m_tlsFd = -1;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // Every byte received on this connection, for the minimum rate.
    qint64 m_received = 0;
    Clock::time_point m_checkDeadline = Clock::time_point::max();
};

} // namespace mail

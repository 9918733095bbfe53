#pragma once

#include "mail/Options.h"
#include "mail/ServerName.h"
#include "mail/Status.h"

#include <QByteArray>
#include <QList>
#include <QSslSocket>

#include <chrono>
#include <functional>
#include <memory>

namespace mail {

// The line layer under the POP3 session: connects (lookup, TCP, the port race,
// TLS), frames lines and dot-terminated data, enforces the size limits and
// bounds every wait. All waits happen on the calling thread directly on the
// socket; no event loop runs, so no input or timer reaches the windows.
class Channel {
public:
    explicit Channel(const Options& options);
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
    // Dot-terminated data (unstuffed, line ends kept), appended to out or
    // dropped when out is null; size counts its bytes. More than limit bytes,
    // or too slow a flow, fails.
    Status readData(QByteArray* out, qint64 limit, qint64& size);
    // Dot-terminated lines (CAPA, LIST) handed to each without line ends as
    // they arrive; more than maxBytes in all, or too slow a flow, fails. A
    // failure from each ends the reading with it.
    Status readLines(const std::function<Status(const QByteArray&)>& each, qint64 maxBytes);

    void abort();

    // Longest reply line accepted, line end not counted.
    static constexpr int kMaxLine = 8192;
    static constexpr qint64 kReadBuffer = 256 << 10;

private:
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
    Status handshake(QSslSocket& socket, std::chrono::milliseconds budget);
    void adopt(std::unique_ptr<QSslSocket> socket);
    void adoptPlain(int fd);
    Status sendPlain(const QByteArray& lines);
    Status receivePlain();
    std::unique_ptr<QSslSocket> wrap(int fd);

    const Options& m_options;
    QString m_host;
    UserAuthorities m_userAuthorities; // as the settings gave them at connect
    // Plain POP3 runs on the bare socket; TLS (implicit or after STLS) on Qt's.
    int m_fd = -1;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // Every byte received on this connection, for the minimum rate.
    qint64 m_received = 0;
    Clock::time_point m_checkDeadline = Clock::time_point::max();
};

} // namespace mail

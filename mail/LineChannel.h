#pragma once

// POP3's lines over a transport, every wait held to its reply's deadline and the whole check's.
//
// Reply lines framed and bounded; a multi-line reply read as it arrives, at a minimum rate.

#include "mail/Deadline.h"
#include "mail/Options.h"
#include "mail/ServerName.h"
#include "mail/Status.h"
#include "mail/TlsTransport.h"
#include "mail/Transport.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace mail {

class WakeUp;

class LineChannel {
public:
    LineChannel(const Options& options, std::shared_ptr<const WakeUp> wakeUp);
    ~LineChannel();
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;

    // Connects as the target says, within the connect bound (implicit TLS
    // is handshaken and verified here). With tlsExpected a bare host waits
    // for TLS on its port for the whole connect bound before it tries the
    // plain port.
    Status connect(const Target& target, bool tlsExpected = false);
    bool encrypted() const;
    // STLS: TLS on the open plain connection, handshaken within the reply
    // bound. Fails when the server sent anything beyond the reply to STLS (it
    // would be read as if it had come encrypted).
    Status startTls();

    // The latest moment any wait may reach (the whole check's bound); a wait
    // cut by it fails with the text that says the check took too long.
    void setCheckDeadline(Clock::time_point deadline) { m_checkDeadline = deadline; }

    // Sends lines within the reply bound.
    Status send(const QByteArray& lines);
    // One reply line without its line end, complete by replyDeadline; bytes
    // that trickle in do not extend it. Longer than maxLine is an error.
    Result<QByteArray> readLine(Clock::time_point replyDeadline);
    // The rest of a multi-line reply (CAPA), dot-unstuffed, handed to each
    // without line ends as it arrives, up to its terminating ".". More than
    // maxBytes in all, or a flow slower than the options' minimum, fails.
    Status readLines(const std::function<void(const QByteArray&)>& each, qint64 maxBytes);

    // From another thread while no call of this channel runs: lines go out if
    // the connection takes them at once without waiting (never over TLS);
    // then nothing more can be sent or received.
    bool sayWithoutWaiting(const QByteArray& lines);
    void shutDown();
    // Drops the connection and whatever was received.
    void abort();

    // Longest reply line accepted, line end not counted.
    static constexpr int maxLine = 8192;

private:
    bool woken() const;
    Deadline checkDeadline() const;
    // Waits until more bytes arrive, by the deadline.
    Status fill(const Deadline& deadline);
    // The complete line at the read position, or none yet; a line too long fails.
    Result<std::optional<QByteArray>> takeLine();

    const Options& m_options;
    const std::shared_ptr<const WakeUp> m_wakeUp;
    TlsSettings m_tls; // as found at connect, for STLS
    std::unique_ptr<Transport> m_transport;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // Every byte received on this connection, for the minimum rate.
    qint64 m_received = 0;
    Clock::time_point m_checkDeadline = Clock::time_point::max();
};

} // namespace mail

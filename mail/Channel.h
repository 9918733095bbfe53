#pragma once

#include "mail/Options.h"
#include "mail/ServerName.h"
#include "mail/Status.h"

#include <QByteArray>
#include <QList>
#include <QSslSocket>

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

    // Connects as the target says; implicit TLS is handshaken and verified here.
    Status connect(const Target& target);
    bool encrypted() const;
    // STLS: starts TLS on the open connection. Fails when the server already
    // sent data beyond its "+OK" (it would be read as if it came encrypted).
    Status startTls();

    Status send(const QByteArray& lines);
    // One reply line without its line end; longer than kMaxLine is an error.
    Status readLine(QByteArray& line);
    // Dot-terminated data into out (unstuffed, line ends kept), at most limit bytes.
    Status readData(QByteArray& out, qint64 limit);
    // Dot-terminated short lines (CAPA, LIST) without line ends, at most maxLines.
    Status readLines(QList<QByteArray>& lines, int maxLines);

    void abort();

    // Longest reply line accepted, line end not counted.
    static constexpr int kMaxLine = 8192;
    static constexpr qint64 kReadBuffer = 256 << 10;

private:
    Status fill();
    Status handshake(QSslSocket& socket, std::chrono::milliseconds budget);
    void adopt(std::unique_ptr<QSslSocket> socket);
    void adoptPlain(int fd);
    Status sendPlain(const QByteArray& lines);
    Status receivePlain();
    std::unique_ptr<QSslSocket> wrap(int fd);

    const Options& m_options;
    QString m_host;
    // Plain POP3 runs on the bare socket; TLS (implicit or after STLS) on Qt's.
    int m_fd = -1;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

} // namespace mail

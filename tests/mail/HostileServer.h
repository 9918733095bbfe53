#pragma once

// A POP3 server on loopback that logs anyone in and then misbehaves on the
// replies a case names, producing them as it sends them: a reply of
// gigabytes or one without end costs it no memory. One connection at a
// time, on a thread of its own; it stops sending when the client goes away.
#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class HostileServer {
public:
    // Sends bytes; false once the client has gone or the server stops.
    using Send = std::function<bool(const QByteArray& bytes)>;
    // The reply to one command (the whole line, e.g. "STAT"; the empty line
    // for the greeting); sending nothing means the ordinary one. It may send
    // for as long as it likes.
    using Reply = std::function<void(const QByteArray& command, const Send& send)>;

    explicit HostileServer(Reply reply, int messages = 2)
        : m_reply(std::move(reply))
        , m_messages(messages)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listener, 4) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~HostileServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    quint16 port() const { return m_port; }

    // The ordinary STAT reply: the mailbox holds `messages` messages of 24 bytes.
    QByteArray statReply() const
    {
        return "+OK " + QByteArray::number(m_messages) + ' ' + QByteArray::number(24 * m_messages) + "\r\n";
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p { m_listener, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            serve(fd);
            ::close(fd);
        }
    }

    bool sendAll(int fd, const QByteArray& bytes) const
    {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0 && !m_stop) {
            pollfd w { fd, POLLOUT, 0 };
            if (::poll(&w, 1, 20) <= 0)
                continue;
            const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            left -= n;
        }
        return left == 0 && !m_stop;
    }

    void serve(int fd)
    {
        const Send send = [this, fd](const QByteArray& bytes) { return sendAll(fd, bytes); };
        bool greeted = false;
        m_reply({}, [&](const QByteArray& bytes) {
            greeted = true;
            return send(bytes);
        });
        if (!greeted && !send("+OK hostile\r\n"))
            return;
        QByteArray buffer;
        while (!m_stop) {
            const qsizetype nl = buffer.indexOf('\n');
            if (nl < 0) {
                pollfd r { fd, POLLIN, 0 };
                if (::poll(&r, 1, 20) <= 0)
                    continue;
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return;
                buffer.append(chunk, n);
                continue;
            }
            const QByteArray command = buffer.left(nl).trimmed();
            buffer.remove(0, nl + 1);
            bool replied = false;
            const Send mark = [&](const QByteArray& bytes) {
                replied = true;
                return send(bytes);
            };
            m_reply(command, mark);
            if (!replied && !send(ordinary(command)))
                return;
            if (command == "QUIT")
                return;
        }
    }

    QByteArray ordinary(const QByteArray& command) const
    {
        if (command == "CAPA")
            return "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n";
        if (command == "STAT")
            return statReply();
        return "+OK\r\n";
    }

    Reply m_reply;
    int m_messages;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Non-blocking TCP connects on one port, and what their outcome tells the user.
#include "mail/PortAttempt.h"

#include "mail/Texts.h"
#include "mail/WakeUp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>

namespace mail {

// Each address gets its own socket, and a failure on one only records its error and moves on to
// the next. The error kept is the last one seen, which failureText later turns into words.
void PortAttempt::start(const std::vector<Address>& addresses)
{
    for (const Address& a : addresses) {
        Address target = a;
        if (target.storage.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&target.storage)->sin_port = htons(m_port);
        else
            reinterpret_cast<sockaddr_in6*>(&target.storage)->sin6_port = htons(m_port);
        const int fd = ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_lastError = errno;
            continue;
        }
        // A connect that succeeds at once is queued as pending too: poll then reports it writable
        // and settle reads error 0, so settle stays the one place that sets m_connected.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&target.storage), target.length) == 0 || errno == EINPROGRESS) {
            m_pending.push_back(fd);
        } else {
            // Saved before close, which may overwrite errno.
            m_lastError = errno;
            ::close(fd);
        }
    }
}

int PortAttempt::take()
{
    const int fd = m_connected;
    // Giving up the descriptor here keeps closeAll, which the destructor runs, from closing what
    // the caller now owns.
    m_connected = -1;
    return fd;
}

void PortAttempt::closeAll()
{
    for (int fd : m_pending)
        ::close(fd);
    m_pending.clear();
    if (m_connected >= 0)
        ::close(m_connected);
    m_connected = -1;
}

QString PortAttempt::failureText(const QString& host) const
{
    // A connect still pending, or no error recorded at all, means that no address gave an answer
    // in time.
    if (!m_pending.empty() || m_lastError == ETIMEDOUT || m_lastError == 0)
        return texts::connectTimedOut(host);
    if (m_lastError == ECONNREFUSED)
        return texts::connectionRefused(host, m_port);
    return texts::unreachable(host, m_port, QString::fromLocal8Bit(std::strerror(m_lastError)));
}

int PortAttempt::connectOutcome(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno != 0 ? errno : EIO;
    return error;
}

// The descriptor leaves m_pending first, so it has one owner: it either becomes m_connected or is
// closed here. When two addresses connect in the same round, the second is closed.
void PortAttempt::settle(int fd)
{
    const int error = connectOutcome(fd);
    std::erase(m_pending, fd);
    if (error == 0 && m_connected < 0) {
        m_connected = fd;
        m_connectedAt = Clock::now();
        return;
    }
    if (error)
        m_lastError = error;
    ::close(fd);
}

bool PortAttempt::awaitAny(const std::vector<PortAttempt*>& attempts, Clock::time_point until, const WakeUp& wakeUp)
{
    for (;;) {
        // Rebuilt each round because settling changes m_pending; owner[i] is the attempt that
        // fds[i] belongs to.
        std::vector<pollfd> fds;
        std::vector<PortAttempt*> owner;
        for (PortAttempt* a : attempts) {
            if (a->connected())
                continue;
            for (int fd : a->m_pending) {
                fds.push_back({ fd, POLLOUT, 0 });
                owner.push_back(a);
            }
        }
        if (fds.empty())
            return true;
        switch (wakeUp.poll(fds, until)) {
        case WakeUp::Wait::Woken:
            return false;
        // Also true when time ran out or poll failed, so the caller has to ask the attempts
        // themselves whether one connected.
        case WakeUp::Wait::TimedOut:
        case WakeUp::Wait::Failed:
            return true;
        case WakeUp::Wait::Ready:
            break;
        }
        bool any = false;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents) {
                owner[i]->settle(fds[i].fd);
                any = any || owner[i]->connected();
            }
        }
        // A port that connected needs none of its other addresses.
        for (PortAttempt* a : attempts) {
            // Done only after the whole round is settled: fds still lists these descriptors, and
            // settle must not be handed one that is already closed.
            if (a->connected()) {
                for (int fd : a->m_pending)
                    ::close(fd);
                a->m_pending.clear();
            }
        }
        // If the round brought only failures, the loop waits again for the connects that remain.
        if (any)
            return true;
    }
}

} // namespace mail

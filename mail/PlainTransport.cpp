// Plain POP3's sends and receives on the bare descriptor.
#include "mail/PlainTransport.h"

#include "mail/Texts.h"
#include "mail/WakeUp.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace mail {

PlainTransport::PlainTransport(int fd, const WakeUp& wakeUp)
    : m_fd(fd)
    , m_wakeUp(wakeUp)
{
    sendWithoutDelay(fd);
}

PlainTransport::~PlainTransport()
{
    // The descriptor is -1 after release(), and then its new owner closes it.
    if (m_fd >= 0)
        ::close(m_fd);
}

// Takes in whatever arrives while it waits for room to write, so a server blocked on its own
// output cannot stall both sides. The EAGAIN path relies on the descriptor being non-blocking. On
// failure part of the bytes may already have gone out.
Status PlainTransport::send(const QByteArray& bytes, QByteArray& inbox, const Deadline& deadline)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(m_fd, p, left, MSG_NOSIGNAL);
        if (n > 0) {
            // The kernel may take only a part: of 10 bytes with 4 accepted, the next round sends
            // the remaining 6.
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Status::failure(texts::connectionClosed());
        pollfd fd { m_fd, POLLOUT | POLLIN, 0 };
        switch (m_wakeUp.poll({ &fd, 1 }, deadline.at)) {
        case WakeUp::Wait::Ready:
            break;
        case WakeUp::Wait::TimedOut:
            return Status::failure(deadline.passedText);
        case WakeUp::Wait::Woken:
            return Status::failure(texts::checkEnded());
        case WakeUp::Wait::Failed:
            return Status::failure(texts::connectionClosed());
        }
        if (fd.revents & POLLIN)
            if (Status s = takeIn(inbox); !s.ok())
                return s;
    }
    return Status::success();
}

Status PlainTransport::takeIn(QByteArray& inbox)
{
    const qsizetype old = inbox.size();
    // Grows the inbox first and trims it to what came: with 100 bytes held and 20 received it ends
    // at 120. Each way out restores a true size, or unwritten bytes would pass for input.
    inbox.resize(old + readChunk);
    for (;;) {
        const ssize_t n = ::recv(m_fd, inbox.data() + old, readChunk, 0);
        if (n > 0) {
            inbox.resize(old + n);
            return Status::success();
        }
        if (n < 0 && errno == EINTR)
            continue;
        inbox.resize(old);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Status::success();
        // Reached on a receive error and also when recv returns 0, which means the peer has closed
        // its side.
        return Status::failure(texts::connectionClosed());
    }
}

Status PlainTransport::receive(QByteArray& inbox, const Deadline& deadline)
{
    const qsizetype before = inbox.size();
    // A ready descriptor may still yield nothing, so success is returned only once the inbox has
    // grown.
    while (inbox.size() == before) {
        if (Status s = m_wakeUp.await(m_fd, POLLIN, deadline); !s.ok())
            return s;
        if (Status s = takeIn(inbox); !s.ok())
            return s;
    }
    return Status::success();
}

// A partial send counts as false, and the rest is not retried.
bool PlainTransport::sayWithoutWaiting(const QByteArray& bytes)
{
    return m_fd >= 0 && ::send(m_fd, bytes.constData(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == bytes.size();
}

// Only ends the traffic; the descriptor stays open until the destructor, so its number cannot be
// reused under a call still using it.
void PlainTransport::shutDown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

bool PlainTransport::inputWaiting() const
{
    char probe;
    // MSG_PEEK leaves the byte for the next receive. A closed connection or an error gives false
    // as well.
    return ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

int PlainTransport::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

} // namespace mail

/*
 * Carries POP3 lines between a mail check and its server, over a plain socket or over TLS done by
 * Qt. connect() leaves the channel in one of two states: a plain descriptor in m_fd, or a
 * QSslSocket in m_socket with its descriptor noted in m_tlsFd; startTls() moves it from the first
 * to the second. send() picks its path by that state, while bytes received either way collect in
 * m_buffer, where m_pos marks how far the line readers have got. Waits are polls with a deadline
 * that also watch the wake-up descriptor. abort() returns the channel to the empty state.
 */
#include "mail/Channel.h"
#include "mail/Authorities.h"

#include <QSslConfiguration>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mail {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The time left as a poll timeout, never negative, since poll takes a negative one as "wait for
// ever". Part milliseconds are cut off, so 0.9 ms left counts as 0. The cap of 2^30 ms, about 12
// days, keeps the value within an int.
int remainingMs(SteadyClock::time_point until)
{
    const auto left = std::chrono::duration_cast<milliseconds>(until - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(qMin<qint64>(left, 1 << 30));
}

// One address of the host in the form connect() takes. The port stays 0 here, because the same
// list serves both ports of a race; PortAttempt::start() fills it in.
struct Address {
    sockaddr_storage storage {};
    socklen_t length = 0;
};

// getaddrinfo cannot be given a deadline, so it runs on a helper thread that
// the caller stops waiting for when the time is up or the wake-up comes. The
// helper says it is done through a descriptor, so that the wait is a poll.
struct Lookup {
    std::mutex mutex;
    bool finished = false;
    int result = 0;
    std::vector<Address> addresses;
    // Becomes readable when the helper thread writes to it. The destructor closes it, which
    // happens when the later of the two owners, caller or helper, lets go of the Lookup.
    const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Lookup() = default;
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
    ~Lookup()
    {
        if (done >= 0)
            ::close(done);
    }
};

enum class Looked { Found, NotFound, TimedOut, Woken };

// Fills out only when it returns Found; a failed lookup and an empty list both give NotFound. On
// TimedOut and Woken the helper thread runs on by itself and its result is dropped.
Looked lookUp(const QString& host, const Options::Resolver& resolver, SteadyClock::time_point deadline, int wakeFd,
    std::vector<Address>& out)
{
    QByteArray name = host.toUtf8();
    bool ascii = true;
    for (char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // A name beyond ASCII goes to the resolver in its ACE form, so "bücher.example" is asked for
    // as "xn--bcher-kva.example". toAce gives an empty name for one it cannot convert, which ends
    // as NotFound below.
    if (!ascii)
        name = QUrl::toAce(host);
    if (name.isEmpty())
        return Looked::NotFound;

    // Shared with the detached thread, which may finish long after this function has returned; a
    // local on the stack would be gone by then.
    auto lookup = std::make_shared<Lookup>();
    if (lookup->done < 0)
        return Looked::NotFound;
    // A copy for the same reason: the reference may not outlive the caller, but the thread can.
    auto resolve = resolver;
    std::thread([lookup, name, resolve] {
        std::vector<Address> found;
        int rc = 0;
        if (resolve) {
            QList<QHostAddress> list;
            rc = resolve(name, list) ? 0 : EAI_NONAME;
            for (const QHostAddress& h : list) {
                Address a;
                if (h.protocol() == QAbstractSocket::IPv4Protocol) {
                    auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
                    in->sin_family = AF_INET;
                    // toIPv4Address() gives the number in host byte order and the socket address
                    // needs network order. The IPv6 bytes below are in network order already and
                    // are copied as they are.
                    in->sin_addr.s_addr = htonl(h.toIPv4Address());
                    a.length = sizeof(sockaddr_in);
                } else {
                    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
                    in6->sin6_family = AF_INET6;
                    const Q_IPV6ADDR v6 = h.toIPv6Address();
                    std::memcpy(&in6->sin6_addr, &v6, 16);
                    a.length = sizeof(sockaddr_in6);
                }
                found.push_back(a);
            }
        } else {
            addrinfo hints {};
            hints.ai_family = AF_UNSPEC;
            // Asking for stream sockets gives one entry per address; without it the same address
            // would come back once for every socket type.
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            rc = getaddrinfo(name.constData(), nullptr, &hints, &list);
            for (addrinfo* ai = list; rc == 0 && ai; ai = ai->ai_next) {
                if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
                    || ai->ai_addrlen > sizeof(sockaddr_storage))
                    continue;
                Address a;
                std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
                a.length = ai->ai_addrlen;
                found.push_back(a);
            }
            if (list)
                freeaddrinfo(list);
        }
        // Results are stored under the lock and before the descriptor is written, so a caller
        // roused by the descriptor finds them complete.
        std::lock_guard lock(lookup->mutex);
        lookup->result = rc;
        lookup->addresses = std::move(found);
        lookup->finished = true;
        const std::uint64_t one = 1;
        (void)!::write(lookup->done, &one, sizeof one);
    }).detach();

    for (;;) {
        pollfd fds[2] = { { lookup->done, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        const int rc = ::poll(fds, 2, remainingMs(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        // The wake-up is looked at first, so that it wins even when the lookup finished or the
        // time ran out in the same moment.
        if (fds[1].revents)
            return Looked::Woken;
        if (rc <= 0)
            return Looked::TimedOut;
        break;
    }
    std::lock_guard lock(lookup->mutex);
    if (!lookup->finished || lookup->result != 0 || lookup->addresses.empty())
        return Looked::NotFound;
    out = lookup->addresses;
    return Looked::Found;
}

// Non-blocking TCP connects to every address on one port; the first to
// succeed wins.
struct PortAttempt {
    quint16 port = 0;
    // Sockets whose connect is still under way. They belong to this struct, as does the connected
    // one until take() hands it over; closeAll() closes what is left.
    std::vector<int> pending;
    int connected = -1;
    int lastError = 0;
    // When the connect was noticed. The race in connect() counts its grace period for TLS from
    // this moment of the plain attempt.
    SteadyClock::time_point connectedAt;

    // Needs port to be set first. An address that fails at once only leaves its error in
    // lastError; the others go on.
    void start(const std::vector<Address>& addresses)
    {
        for (const Address& a : addresses) {
            Address target = a;
            if (target.storage.ss_family == AF_INET)
                reinterpret_cast<sockaddr_in*>(&target.storage)->sin_port = htons(port);
            else
                reinterpret_cast<sockaddr_in6*>(&target.storage)->sin6_port = htons(port);
            const int fd = ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                lastError = errno;
                continue;
            }
            // A connect that succeeds at once joins the pending ones too: its socket is writable
            // straight away, so pollAttempts() picks it up in its first round and there is one
            // path for success.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&target.storage), target.length) == 0
                || errno == EINPROGRESS) {
                pending.push_back(fd);
            } else {
                lastError = errno;
                ::close(fd);
            }
        }
    }
    // No address has connected and none can any more. Also true before start(), and after it when
    // the list held no usable address.
    bool exhausted() const { return connected < 0 && pending.empty(); }
    void closeAll()
    {
        for (int fd : pending)
            ::close(fd);
        pending.clear();
        if (connected >= 0)
            ::close(connected);
        connected = -1;
    }
    // Hands the descriptor to the caller, who must close it from now on. Clearing connected keeps
    // the destructor from closing it a second time.
    int take()
    {
        const int fd = connected;
        connected = -1;
        return fd;
    }
    ~PortAttempt() { closeAll(); }
};

// Waits until one attempt connects, every pending connect has failed, the
// time is up or the wake-up comes (then false).
bool pollAttempts(const std::vector<PortAttempt*>& attempts, SteadyClock::time_point until, int wakeFd)
{
    for (;;) {
        std::vector<pollfd> fds { { wakeFd, POLLIN, 0 } };
        // Runs parallel to fds: owner[i] is the attempt that fds[i] belongs to. The empty first
        // entry stands beside the wake-up descriptor, so both lists share their indexes.
        std::vector<PortAttempt*> owner { nullptr };
        for (PortAttempt* a : attempts) {
            if (a->connected >= 0)
                continue;
            for (int fd : a->pending) {
                fds.push_back({ fd, POLLOUT, 0 });
                owner.push_back(a);
            }
        }
        // Just the wake-up descriptor is left, so nothing is pending and waiting would bring no
        // change.
        if (fds.size() == 1)
            return true;
        const int rc = ::poll(fds.data(), fds.size(), remainingMs(until));
        if (rc < 0 && errno == EINTR)
            continue;
        if (fds[0].revents)
            return false;
        // True covers the timeout as well, so callers have to look at connected and pending to
        // learn what happened.
        if (rc <= 0)
            return true;
        bool any = false;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            PortAttempt* a = owner[i];
            const int fd = fds[i].fd;
            // A writable socket says that the connect is over, not that it worked; the outcome has
            // to be asked for.
            const int error = Channel::connectOutcome(fd);
            std::erase(a->pending, fd);
            if (error == 0 && a->connected < 0) {
                a->connected = fd;
                a->connectedAt = SteadyClock::now();
                any = true;
            } else {
                // Two addresses can succeed in the same round. The later one comes here with error
                // 0 and is closed as a spare, without touching lastError.
                if (error)
                    a->lastError = error;
                ::close(fd);
            }
        }
        // An attempt needs one connection, so its slower addresses are dropped as soon as one is
        // through. Attempts on the other port keep theirs.
        for (PortAttempt* a : attempts) {
            if (a->connected >= 0) {
                for (int fd : a->pending)
                    ::close(fd);
                a->pending.clear();
            }
        }
        if (any)
            return true;
    }
}

// A socket still pending means that the time ran out before an answer, whatever error another
// address left behind. That is why pending is checked before lastError is put into words.
QString failureText(const QString& host, const PortAttempt& a)
{
    if (!a.pending.empty() || a.lastError == ETIMEDOUT || a.lastError == 0)
        return texts::connectTimedOut(host);
    if (a.lastError == ECONNREFUSED)
        return texts::connectionRefused(host, a.port);
    return texts::unreachable(host, a.port, QString::fromLocal8Bit(std::strerror(a.lastError)));
}

bool isCertificateFailure(const QSslSocket& socket) { return !socket.sslHandshakeErrors().isEmpty(); }

// Commands go out at once: a pipelined batch never waits for an acknowledgement.
void sendWithoutDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

Channel::Channel(const Options& options, std::shared_ptr<const WakeUp> wakeUp)
    : m_options(options)
    , m_wakeUp(std::move(wakeUp))
{
}

Channel::~Channel() { abort(); }

// The result of a finished non-blocking connect: 0 when connected, otherwise an errno value. If
// the query itself fails, EIO stands in for a missing errno, so that a failure never reads as 0.
int Channel::connectOutcome(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno != 0 ? errno : EIO;
    return error;
}

// startTls() stores the socket before its handshake, so having a socket is not enough and the
// socket itself is asked.
bool Channel::encrypted() const { return m_socket && m_socket->isEncrypted(); }

// Takes ownership of fd. abort() comes first because it closes the old m_fd and clears the buffer;
// after the assignment it would close the new descriptor.
void Channel::adoptPlain(int fd)
{
    abort();
    sendWithoutDelay(fd);
    m_fd = fd;
}

// Takes ownership of fd in either case: on success the returned socket holds it, on failure it is
// closed here and the caller must not use it again. The socket is connected but not yet encrypted.
std::unique_ptr<QSslSocket> Channel::wrap(int fd)
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = trustingConfiguration(m_userAuthorities.certificates);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    // Authorities given in the options replace the whole list, the system's and the user's
    // included.
    if (!m_options.caCertificates.isEmpty())
        config.setCaCertificates(m_options.caCertificates);
    socket->setSslConfiguration(config);
    // The socket is handed a finished connection and never learns the host name from Qt, so the
    // name to match against the certificate is set here. connect() must have filled in m_host by
    // then.
    socket->setPeerVerifyName(m_host);
    sendWithoutDelay(fd);
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState)) {
        ::close(fd);
        return nullptr;
    }
    // Replies we have not asked to read yet wait in the kernel, not in memory.
    socket->setReadBufferSize(kReadBuffer);
    return socket;
}

// Keeps fd just for polling; the socket owns it and closes it. Unlike adoptPlain() this drops no
// earlier connection, which connect() has done at its start.
void Channel::adopt(std::unique_ptr<QSslSocket> socket, int fd)
{
    m_socket = std::move(socket);
    m_tlsFd = fd;
    m_buffer.clear();
    m_pos = 0;
}

// Waits for events on fd. Yes means "go and look", not that data is there: it also covers errors
// and hang-ups on fd, which the following read or write reports. Callers therefore loop.
Channel::Ready Channel::await(int fd, short events, SteadyClock::time_point until) const
{
    for (;;) {
        pollfd fds[2] = { { fd, events, 0 }, { wakeDescriptor(), POLLIN, 0 } };
        const int rc = ::poll(fds, 2, remainingMs(until));
        if (rc < 0 && errno == EINTR)
            continue;
        if (fds[1].revents || woken())
            return Ready::Woken;
        if (rc < 0)
            return Ready::Failed;
        // A zero from poll with time still left can come from the cap in remainingMs(); the
        // caller's next round then waits on.
        if (rc == 0)
            return remainingMs(until) == 0 ? Ready::TimedOut : Ready::Yes;
        return Ready::Yes;
    }
}

// The caller keeps the socket, also on failure. Both a closed connection and a certificate error
// end it as a TLS failure, with the handshake errors deciding the text.
Status Channel::handshake(QSslSocket& socket, SteadyClock::time_point until)
{
    // Qt's socket does the TLS; the waits are ours, on its descriptor and the
    // wake-up, and it only processes what arrived.
    const int fd = int(socket.socketDescriptor());
    socket.startClientEncryption();
    for (;;) {
        socket.flush();
        if (socket.isEncrypted())
            return Status::success();
        if (socket.state() != QAbstractSocket::ConnectedState || isCertificateFailure(socket))
            return Status::failure(
                texts::tlsFailed(socket.sslHandshakeErrors(), m_host, texts::tlsNotOffered(), m_userAuthorities));
        switch (await(fd, POLLIN, until)) {
        case Ready::Yes:
            break;
        case Ready::TimedOut:
            return Status::failure(until == m_checkDeadline ? texts::checkTooLong() : texts::connectTimedOut(m_host));
        case Ready::Woken:
            return Status::failure(texts::checkEnded());
        case Ready::Failed:
            return Status::failure(texts::connectionClosed());
        }
        // A timeout of zero lets Qt process the bytes that have arrived without blocking in a wait
        // that the wake-up could not end.
        socket.waitForEncrypted(0);
    }
}

// Drops any earlier connection first, so after a failure the channel is left unconnected.
// tlsExpected matters only in a race, where it lets TLS use the whole deadline instead of the
// grace period.
Status Channel::connect(const Target& target, bool tlsExpected)
{
    abort();
    if (woken())
        return Status::failure(texts::checkEnded());
    m_host = target.host;
    // Read at every check, so that a change counts from the next one.
    m_userAuthorities = m_options.userAuthorities ? m_options.userAuthorities() : UserAuthorities {};
    // The nearer of two limits. With a connect timeout of 10 s and 4 s left of the check, the
    // deadline is the check's, and timedOut() tells which one it was by comparing them.
    const auto deadline = std::min(SteadyClock::now() + m_options.connectTimeout, m_checkDeadline);
    auto timedOut = [&] {
        return Status::failure(deadline == m_checkDeadline ? texts::checkTooLong() : texts::connectTimedOut(m_host));
    };
    std::vector<Address> addresses;
    switch (lookUp(target.host, m_options.resolve, deadline, wakeDescriptor(), addresses)) {
    case Looked::Found:
        break;
    case Looked::NotFound:
        return Status::failure(texts::hostNotFound(target.host));
    case Looked::TimedOut:
        return timedOut();
    case Looked::Woken:
        return Status::failure(texts::checkEnded());
    }

    if (target.mode != Target::Mode::Race) {
        PortAttempt attempt;
        attempt.port = target.port;
        attempt.start(addresses);
        if (!pollAttempts({ &attempt }, deadline, wakeDescriptor()))
            return Status::failure(texts::checkEnded());
        // Sockets still pending mean that the deadline passed; with none left, every address gave
        // its own error and the last one is reported.
        if (attempt.connected < 0)
            return attempt.pending.empty() ? Status::failure(failureText(m_host, attempt)) : timedOut();
        if (target.mode == Target::Mode::Plain) {
            adoptPlain(attempt.take());
            return Status::success();
        }
        const int fd = attempt.take();
        auto socket = wrap(fd);
        if (!socket)
            return Status::failure(texts::connectionClosed());
        if (Status s = handshake(*socket, deadline); !s.ok())
            return s;
        adopt(std::move(socket), fd);
        return Status::success();
    }

    // A bare host: implicit TLS and plain side by side. TLS wins when its
    // handshake succeeds; plain is used only when TLS is refused, unreachable,
    // not spoken, or later than plain by more than the grace period.
    PortAttempt tls, plain;
    tls.port = m_options.implicitTlsPort;
    plain.port = m_options.plainPort;
    tls.start(addresses);
    plain.start(addresses);
    // A function rather than a value, because the limit shrinks once plain connects. With a grace
    // of 2 s and plain connected 1 s into the race, TLS has until 3 s in, or until the deadline if
    // that is sooner.
    auto tlsLimit = [&] {
        if (plain.connected >= 0 && !tlsExpected)
            return std::min(deadline, plain.connectedAt + m_options.raceGrace);
        return deadline;
    };

    // pollAttempts() also returns when plain connects or the limit passes, so the loop goes round
    // with the new limit. It ends when TLS is connected, has run out of addresses or is out of
    // time.
    while (tls.connected < 0 && !tls.exhausted() && remainingMs(tlsLimit()) > 0)
        if (!pollAttempts({ &tls, &plain }, tlsLimit(), wakeDescriptor()))
            return Status::failure(texts::checkEnded());

    QString tlsReason;
    if (tls.connected >= 0) {
        const int fd = tls.take();
        auto socket = wrap(fd);
        if (socket) {
            socket->startClientEncryption();
            for (;;) {
                socket->flush();
                if (socket->isEncrypted()) {
                    plain.closeAll();
                    adopt(std::move(socket), fd);
                    return Status::success();
                }
                // A rejected certificate ends the whole connect. TLS is spoken here, so plain is
                // no substitute and is not tried.
                if (isCertificateFailure(*socket))
                    return Status::failure(
                        texts::tlsFailed(socket->sslHandshakeErrors(), m_host, {}, m_userAuthorities));
                // Closed during the handshake without a certificate error: the port does not speak
                // usable TLS, which leaves the plain attempt its chance.
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    tlsReason = texts::tlsNotOffered();
                    break;
                }
                if (remainingMs(tlsLimit()) == 0) {
                    tlsReason = texts::connectTimedOut(m_host);
                    break;
                }
                // The handshake and the plain attempts, in short turns.
                const auto slice = std::min(SteadyClock::now() + milliseconds(50), tlsLimit());
                // The slice ends after 50 ms at most, and its timeout is no failure: the loop goes
                // on and checks the real limit at the top.
                if (await(fd, POLLIN, slice) == Ready::Woken)
                    return Status::failure(texts::checkEnded());
                socket->waitForEncrypted(0);
                // A deadline of now makes this a look without waiting. It has to happen in every
                // round, since plain.connectedAt, and with it the limit for TLS, is set in there.
                if (plain.connected < 0 && !plain.exhausted()
                    && !pollAttempts({ &plain }, SteadyClock::now(), wakeDescriptor()))
                    return Status::failure(texts::checkEnded());
            }
        }
    }
    // Drops TLS connects still in flight when the limit cut them off. From here on plain has the
    // rest of the deadline to itself.
    tls.closeAll();

    if (plain.connected < 0 && !pollAttempts({ &plain }, deadline, wakeDescriptor()))
        return Status::failure(texts::checkEnded());
    if (plain.connected < 0) {
        // Name the most useful reason: a server that answered beats one that did not.
        if (!tlsReason.isEmpty() && plain.lastError == ECONNREFUSED)
            return Status::failure(tlsReason + QStringLiteral("\n") + failureText(m_host, plain));
        // Plain was refused but the TLS port failed in another way, for example by timing out, so
        // the TLS port's failure is the one told.
        if (tlsReason.isEmpty() && tls.lastError != ECONNREFUSED && plain.lastError == ECONNREFUSED)
            return Status::failure(failureText(m_host, tls));
        return Status::failure(failureText(m_host, plain));
    }
    adoptPlain(plain.take());
    return Status::success();
}

// Turns the plain connection into a TLS one. The server must have agreed already and its reply
// must have been read to the end, since a single unread byte makes this fail.
Status Channel::startTls()
{
    if (m_fd < 0)
        return Status::failure(texts::notConnected());
    // Anything already received was sent in the clear and must not be taken
    // as part of the encrypted session.
    char probe;
    if (m_pos < m_buffer.size() || ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
        return Status::failure(texts::startTlsInjection());
    m_buffer.clear();
    m_pos = 0;
    const int fd = m_fd;
    // Given up before wrap(), which closes the descriptor when it fails; a value left in m_fd
    // would be closed again by abort().
    m_fd = -1;
    auto socket = wrap(fd);
    if (!socket)
        return Status::failure(texts::connectionClosed());
    // Stored before the handshake, so after a failed one the channel still holds the socket until
    // abort() or the next connect().
    m_socket = std::move(socket);
    m_tlsFd = fd;
    return handshake(*m_socket, std::min(SteadyClock::now() + m_options.replyTimeout, m_checkDeadline));
}

Status Channel::sendPlain(const QByteArray& lines)
{
    // Reads while it waits to write, so a server busy answering earlier
    // commands can never stall both sides.
    const char* p = lines.constData();
    qsizetype left = lines.size();
    const auto until = std::min(SteadyClock::now() + m_options.replyTimeout, m_checkDeadline);
    while (left > 0) {
        // The kernel may take a part of the lines, and the loop sends the rest. MSG_NOSIGNAL turns
        // a write to a closed connection into an error instead of a SIGPIPE that ends the process.
        const ssize_t n = ::send(m_fd, p, left, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Status::failure(texts::connectionClosed());
        pollfd fds[2] = { { m_fd, POLLOUT | POLLIN, 0 }, { wakeDescriptor(), POLLIN, 0 } };
        const int rc = ::poll(fds, 2, remainingMs(until));
        if (fds[1].revents)
            return Status::failure(texts::checkEnded());
        if (rc == 0)
            return Status::failure(until == m_checkDeadline ? texts::checkTooLong() : texts::replyTimedOut());
        // What arrives meanwhile goes to the end of m_buffer, where the line readers find it later
        // in its order.
        if (rc > 0 && (fds[0].revents & POLLIN))
            if (Status s = receivePlain(); !s.ok())
                return s;
    }
    return Status::success();
}

Status Channel::sendTls(const QByteArray& lines)
{
    // This just queues the bytes inside Qt; flush() below encrypts them and passes them to the
    // kernel.
    if (m_socket->write(lines) != lines.size())
        return Status::failure(texts::connectionClosed());
    // Encrypted and handed to the kernel; a command is small, so waiting to
    // write is rare.
    const auto until = std::min(SteadyClock::now() + m_options.replyTimeout, m_checkDeadline);
    for (;;) {
        m_socket->flush();
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return Status::failure(texts::connectionClosed());
        // Two queues have to be empty: the bytes not yet encrypted and the encrypted ones the
        // kernel has not taken.
        if (m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0)
            return Status::success();
        switch (await(m_tlsFd, POLLOUT, until)) {
        case Ready::Yes:
            break;
        case Ready::TimedOut:
            return Status::failure(until == m_checkDeadline ? texts::checkTooLong() : texts::replyTimedOut());
        case Ready::Woken:
            return Status::failure(texts::checkEnded());
        case Ready::Failed:
            return Status::failure(texts::connectionClosed());
        }
    }
}

// Appends what one read gives. Success can mean that nothing had arrived, so fill() compares
// buffer sizes. A read of 0 bytes is the server's end of the connection and counts as closed.
Status Channel::receivePlain()
{
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + kReadBuffer);
    for (;;) {
        const ssize_t n = ::recv(m_fd, m_buffer.data() + old, kReadBuffer, 0);
        if (n > 0) {
            m_buffer.resize(old + n);
            m_received += n;
            return Status::success();
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Takes back the room made for the read, or its filler bytes would pass for received data.
        m_buffer.resize(old);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Status::success();
        return Status::failure(texts::connectionClosed());
    }
}

Status Channel::send(const QByteArray& lines)
{
    if (woken())
        return Status::failure(texts::checkEnded());
    if (m_fd >= 0)
        return sendPlain(lines);
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return Status::failure(texts::connectionClosed());
    return sendTls(lines);
}

// True only when the kernel took all the bytes at once. A TLS channel has no m_fd and gets false.
bool Channel::sayWithoutWaiting(const QByteArray& lines)
{
    if (m_fd < 0)
        return false;
    return ::send(m_fd, lines.constData(), lines.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == lines.size();
}

// Ends the connection in both directions, which rouses a poll on it. Closing here instead could
// let the system reuse the number for another file while the channel's thread still polls it.
void Channel::shutDown()
{
    // Not close: the descriptor is released on the channel's own thread.
    for (int fd : { m_fd, m_tlsFd })
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
}

// Returns success only after adding at least one byte to m_buffer. The caller supplies the text
// for a timeout, since it knows which limit it passed as until.
Status Channel::fill(SteadyClock::time_point until, const QString& timeoutText)
{
    // Keep the buffer compact: drop what was consumed before reading more.
    if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos > (64 << 10))) {
        // Moving the rest forward costs time, so it waits until everything is consumed or more
        // than 65536 bytes are. Positions in the buffer kept from before a fill are no longer
        // valid after it.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    if (m_fd >= 0) {
        // Plain POP3 straight from the socket into our buffer.
        const qsizetype before = m_buffer.size();
        while (m_buffer.size() == before) {
            switch (await(m_fd, POLLIN, until)) {
            case Ready::Yes:
                break;
            case Ready::TimedOut:
                return Status::failure(timeoutText);
            case Ready::Woken:
                return Status::failure(texts::checkEnded());
            case Ready::Failed:
                return Status::failure(texts::connectionClosed());
            }
            if (Status s = receivePlain(); !s.ok())
                return s;
        }
        return Status::success();
    }
    if (!m_socket)
        return Status::failure(texts::notConnected());
    for (;;) {
        // Decrypts what Qt holds already, before waiting for more.
        m_socket->flush();
        if (m_socket->bytesAvailable() > 0)
            break;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return Status::failure(texts::connectionClosed());
        switch (await(m_tlsFd, POLLIN, until)) {
        case Ready::Yes:
            break;
        case Ready::TimedOut:
            return Status::failure(timeoutText);
        case Ready::Woken:
            return Status::failure(texts::checkEnded());
        case Ready::Failed:
            return Status::failure(texts::connectionClosed());
        }
        m_socket->waitForReadyRead(0);
    }
    // One call takes at most kReadBuffer bytes; the rest stays with Qt and is found by the next
    // call before any wait.
    const qint64 available = qMin<qint64>(m_socket->bytesAvailable(), kReadBuffer);
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + available);
    const qint64 got = m_socket->read(m_buffer.data() + old, available);
    m_buffer.resize(old + qMax<qint64>(got, 0));
    if (got <= 0)
        return Status::failure(texts::connectionClosed());
    m_received += got;
    return Status::success();
}

// Waits up to the nearer of the reply's and the check's deadline, with the text that fits it.
Status Channel::fillBy(SteadyClock::time_point replyDeadline)
{
    if (replyDeadline < m_checkDeadline)
        return fill(replyDeadline, texts::replyTimedOut());
    return fill(m_checkDeadline, texts::checkTooLong());
}

Status Channel::fillPaced(Pace& pace)
{
    // Like curl's low-speed limit: each stretch must bring its share of bytes.
    const auto now = SteadyClock::now();
    // With a share of 1000 bytes per 30 s, 1000 bytes after 12 s start a new stretch of 30 s from
    // now. 999 bytes leave the old end in place, so a trickle does not extend it.
    if (m_received - pace.base >= m_options.lowSpeedBytes) {
        pace.stretchStart = now;
        pace.base = m_received;
    }
    const auto stretchEnd = pace.stretchStart + m_options.lowSpeedTime;
    if (stretchEnd < m_checkDeadline)
        return fill(stretchEnd, texts::tooSlow());
    return fill(m_checkDeadline, texts::checkTooLong());
}

// Takes the next line out of the buffer without its line end. False with status still a success
// means that the line is not complete yet; an overlong line sets status to a failure.
bool Channel::takeLine(QByteArray& line, Status& status)
{
    const qsizetype nl = m_buffer.indexOf('\n', m_pos);
    if (nl < 0) {
        // Checked without a line end too, or a server that never sends one could make the buffer
        // grow without limit.
        if (m_buffer.size() - m_pos > kMaxLine)
            status = Status::failure(texts::lineTooLong());
        return false;
    }
    if (nl - m_pos > kMaxLine) {
        status = Status::failure(texts::lineTooLong());
        return false;
    }
    // For "+OK\r\n" at position 0, nl is 4 and end becomes 3, so the line is "+OK" and m_pos moves
    // to 5. A bare "\n" is accepted as well.
    qsizetype end = nl;
    if (end > m_pos && m_buffer[end - 1] == '\r')
        --end;
    line = m_buffer.mid(m_pos, end - m_pos);
    m_pos = nl + 1;
    return true;
}

// The deadline is a fixed moment, so single bytes dribbling in do not prolong it. Bytes after the
// line stay buffered, which is how the replies to a pipelined batch are read one by one.
Status Channel::readLine(QByteArray& line, SteadyClock::time_point replyDeadline)
{
    for (;;) {
        Status status = Status::success();
        if (takeLine(line, status))
            return Status::success();
        if (!status.ok())
            return status;
        if (Status s = fillBy(replyDeadline); !s.ok())
            return s;
    }
}

// Reads a multi-line reply up to its closing "." line and passes on the lines before it. When it
// fails early, through each or the size limit, the rest of the reply is still unread and would be
// mistaken for the next one.
Status Channel::readLines(const std::function<Status(const QByteArray&)>& each, qint64 maxBytes)
{
    Pace pace { SteadyClock::now(), m_received };
    qint64 total = 0;
    for (;;) {
        QByteArray line;
        Status status = Status::success();
        // Noted anew in every round, because filling may move m_pos back to 0. The difference
        // counts the line end too: "abc\r\n" adds 5.
        const qsizetype before = m_pos;
        if (!takeLine(line, status)) {
            if (!status.ok())
                return status;
            if (Status s = fillPaced(pace); !s.ok())
                return s;
            continue;
        }
        total += m_pos - before;
        if (line == ".")
            return Status::success();
        if (total > maxBytes)
            return Status::failure(texts::replyTooLarge());
        // A server doubles the dot of a line that starts with one, so "..a" stands for ".a". This
        // has to follow the test for the closing ".", which would otherwise match a line of two
        // dots.
        if (line.startsWith('.'))
            line.remove(0, 1);
        if (Status s = each(line); !s.ok())
            return s;
    }
}

// Closes at once and drops unsent and unread data. It can be called in any state, repeatedly too,
// as the descriptors and the socket are cleared along with it.
void Channel::abort()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_tlsFd = -1;
    m_buffer.clear();
    m_pos = 0;
    m_received = 0;
}

WakeUp::WakeUp()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

WakeUp::~WakeUp()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeUp::raise()
{
    // Raised before the write, so the flag is up when the descriptor rouses a waiter. Without a
    // descriptor the flag is the only sign.
    m_raised = true;
    // Never read: it stays readable, so later waits end at once too.
    const std::uint64_t one = 1;
    if (m_fd >= 0)
        (void)!::write(m_fd, &one, sizeof one);
}

} // namespace mail

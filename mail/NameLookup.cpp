// The name lookup on its helper thread: the resolver given in the options, or getaddrinfo.
#include "mail/NameLookup.h"

#include "mail/WakeUp.h"

#include <QHostAddress>
#include <QUrl>

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace mail {

namespace {

// The name as the resolver takes it: ASCII, an international name in its ACE form.
QByteArray asciiName(const QString& host)
{
    QByteArray name = host.toUtf8();
    // A plain ASCII name goes through untouched; one byte of 0x80 or above sends the whole name
    // through toAce. The cast matters because char may be signed, and such a byte would then
    // compare as negative. An empty result ends in of() as NotFound.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QUrl::toAce(host);
    return name;
}

Address toAddress(const QHostAddress& host)
{
    Address a;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(host.toIPv4Address());
        a.length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        in6->sin6_family = AF_INET6;
        const Q_IPV6ADDR v6 = host.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &v6, 16);
        a.length = sizeof(sockaddr_in6);
    }
    return a;
}

// The resolver's answer: 0 and the addresses, or EAI_NONAME.
int resolveWith(const Options::Resolver& resolve, const QByteArray& name, std::vector<Address>& found)
{
    QList<QHostAddress> list;
    const int rc = resolve(name, list) ? 0 : EAI_NONAME;
    // Addresses are copied even when the resolver returned false; of() looks at the result code
    // first, so they are not used then.
    for (const QHostAddress& h : list)
        found.push_back(toAddress(h));
    return rc;
}

// getaddrinfo's answer: its result and the IPv4 and IPv6 addresses.
int resolveWithSystem(const QByteArray& name, std::vector<Address>& found)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once per type, and each would be
    // tried as a separate one.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(name.constData(), nullptr, &hints, &list);
    for (addrinfo* ai = list; rc == 0 && ai; ai = ai->ai_next) {
        // The length check keeps the memcpy below within a.storage.
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Address a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        found.push_back(a);
    }
    if (list)
        freeaddrinfo(list);
    return rc;
}

// What the helper thread and the waiting caller share; the helper says it is
// done through a descriptor, so that the wait is a poll.
struct Shared {
    // Guards finished, result and addresses. The descriptor is const and set before the thread
    // starts, so it is read without the lock.
    std::mutex mutex;
    bool finished = false;
    int result = 0;
    std::vector<Address> addresses;
    // Nothing reads the counter back, so once written the descriptor stays readable and the news
    // cannot be missed, even if the write comes before the poll.
    const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    // Runs when the last shared_ptr goes, so a helper that outlives its caller still writes to an
    // open descriptor.
    ~Shared()
    {
        if (done >= 0)
            ::close(done);
    }
};

} // namespace

NameLookup NameLookup::of(
    const QString& host, const Options::Resolver& resolver, Clock::time_point until, const WakeUp& wakeUp)
{
    const QByteArray name = asciiName(host);
    auto shared = std::make_shared<Shared>();
    if (name.isEmpty() || shared->done < 0)
        return {};
    // Everything is captured by value: the thread is detached and may run on after of() has
    // returned and its arguments are gone.
    std::thread([shared, name, resolver] {
        std::vector<Address> found;
        const int rc = resolver ? resolveWith(resolver, name, found) : resolveWithSystem(name, found);
        // Taken only after the lookup, so a slow resolver never holds the lock. The answer is
        // stored before the write that announces it, and a caller woken by the write waits here
        // for the lock.
        const std::lock_guard lock(shared->mutex);
        shared->result = rc;
        shared->addresses = std::move(found);
        shared->finished = true;
        const std::uint64_t one = 1;
        (void)!::write(shared->done, &one, sizeof one);
    }).detach();

    for (;;) {
        pollfd done { shared->done, POLLIN, 0 };
        switch (wakeUp.poll({ &done, 1 }, until)) {
        case WakeUp::Wait::Ready:
            // Leaves the switch, not the loop; the finished flag below decides whether the answer
            // is really there.
            break;
        case WakeUp::Wait::Woken:
            return { Outcome::Woken, {} };
        case WakeUp::Wait::TimedOut:
        case WakeUp::Wait::Failed:
            return { Outcome::TimedOut, {} };
        }
        const std::lock_guard lock(shared->mutex);
        if (!shared->finished)
            continue;
        // Success with an empty list also counts as NotFound, which keeps the promise that Found
        // comes with at least one address.
        if (shared->result != 0 || shared->addresses.empty())
            return {};
        return { Outcome::Found, shared->addresses };
    }
}

} // namespace mail

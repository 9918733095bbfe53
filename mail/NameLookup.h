#pragma once

// A host's addresses, looked up on a helper thread within a deadline and the wake-up.
//
// getaddrinfo itself cannot be given a deadline.

#include "mail/Deadline.h"
#include "mail/Options.h"

#include <QString>

#include <sys/socket.h>
#include <vector>

namespace mail {

class WakeUp;

// An IPv4 or IPv6 address to connect to, without a port yet.
struct Address {
    sockaddr_storage storage {};
    socklen_t length = 0;
};

struct NameLookup {
    enum class Outcome { Found, NotFound, TimedOut, Woken };
    Outcome outcome = Outcome::NotFound;
    std::vector<Address> addresses; // not empty when found

    // Looks up host (an international name in its ACE form) with resolver, or
    // the system's when that is null, until `until` or the wake-up. A lookup
    // given up on finishes on its own thread and is dropped.
    static NameLookup of(
        const QString& host, const Options::Resolver& resolver, Clock::time_point until, const WakeUp& wakeUp);
};

} // namespace mail

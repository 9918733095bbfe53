#pragma once

// Makes the connection a server name asks for, within one connect deadline.
//
// The name lookup, TCP to every address, a bare host's race of the implicit TLS port
// against the plain one, and the implicit TLS handshake.

#include "mail/Deadline.h"
#include "mail/NameLookup.h"
#include "mail/Options.h"
#include "mail/ServerName.h"
#include "mail/Status.h"
#include "mail/TlsTransport.h"
#include "mail/Transport.h"

#include <functional>
#include <memory>
#include <vector>

namespace mail {

class PortAttempt;
class WakeUp;

class Connector {
public:
    Connector(const Options& options, const WakeUp& wakeUp);

    // A transport connected as the target's mode says, TLS handshaken and
    // verified as tls says; a failure carries the user's text. With
    // tlsExpected a bare host gives the TLS port the whole deadline before
    // it falls back to the plain port.
    Result<std::unique_ptr<Transport>> connect(
        const Target& target, const TlsSettings& tls, bool tlsExpected, const Deadline& deadline);

private:
    using Connected = Result<std::unique_ptr<Transport>>;
    // One port: plain, or TLS from the start.
    Connected connectPort(
        const Target& target, const std::vector<Address>& addresses, const TlsSettings& tls, const Deadline& deadline);
    // A bare host: TLS on its port and plain on the other, side by side.
    Connected race(const Target& target, const std::vector<Address>& addresses, const TlsSettings& tls,
        bool tlsExpected, const Deadline& deadline);
    // The TLS side of the race over fd, in turns with the plain attempts, until
    // limit(): the transport, or null and why the plain port may be used.
    Connected raceHandshake(int fd, PortAttempt& plain, const TlsSettings& tls,
        const std::function<Clock::time_point()>& limit, QString& plainBecause);
    // The most useful reason when neither side of the race connected.
    static QString raceFailure(
        const QString& host, const PortAttempt& tls, const PortAttempt& plain, const QString& tlsReason);

    const Options& m_options;
    const WakeUp& m_wakeUp;
};

} // namespace mail

// Connecting: one port, or a bare host's race, and the implicit TLS handshake.
#include "mail/Connector.h"

#include "mail/NameLookup.h"
#include "mail/PlainTransport.h"
#include "mail/PortAttempt.h"
#include "mail/Texts.h"
#include "mail/WakeUp.h"

#include <algorithm>
#include <cerrno>

namespace mail {

using std::chrono::milliseconds;

namespace {
Status ended() { return Status::failure(texts::checkEnded()); }
} // namespace

// Both arguments are kept as references, so the options and the wake-up must outlive this object.
Connector::Connector(const Options& options, const WakeUp& wakeUp)
    : m_options(options)
    , m_wakeUp(wakeUp)
{
}

// The name is looked up first because both ports of a race use the same addresses. Lookup, TCP and
// handshake share one deadline: time spent on one step is gone for the next.
Result<std::unique_ptr<Transport>> Connector::connect(
    const Target& target, const TlsSettings& tls, bool tlsExpected, const Deadline& deadline)
{
    const NameLookup found = NameLookup::of(target.host, m_options.resolve, deadline.at, m_wakeUp);
    switch (found.outcome) {
    case NameLookup::Outcome::Found:
        break;
    case NameLookup::Outcome::NotFound:
        return Status::failure(texts::hostNotFound(target.host));
    case NameLookup::Outcome::TimedOut:
        return Status::failure(deadline.passedText);
    case NameLookup::Outcome::Woken:
        return ended();
    }
    // From here on the mode is a single port, and connectPort tells plain from implicit TLS
    // itself.
    if (target.mode == Target::Mode::Race)
        return race(target, found.addresses, tls, tlsExpected, deadline);
    return connectPort(target, found.addresses, tls, deadline);
}

Connector::Connected Connector::connectPort(
    const Target& target, const std::vector<Address>& addresses, const TlsSettings& tls, const Deadline& deadline)
{
    PortAttempt attempt(target.port);
    attempt.start(addresses);
    // False means the wake-up was raised. A passed deadline comes back as true with the attempt
    // still pending, which the next test turns into the deadline's own text.
    if (!PortAttempt::awaitAny({ &attempt }, deadline.at, m_wakeUp))
        return ended();
    if (!attempt.connected())
        return Status::failure(attempt.pending() ? deadline.passedText : attempt.failureText(target.host));
    if (target.mode == Target::Mode::Plain)
        return std::unique_ptr<Transport>(std::make_unique<PlainTransport>(attempt.take(), m_wakeUp));
    std::unique_ptr<TlsTransport> transport = TlsTransport::over(attempt.take(), tls, m_wakeUp);
    if (!transport)
        return Status::failure(texts::connectionClosed());
    // On failure the local transport is destroyed with the return, so no half-made session reaches
    // the caller.
    if (Status s = transport->handshake(deadline); !s.ok())
        return s;
    return std::unique_ptr<Transport>(std::move(transport));
}

Connector::Connected Connector::race(const Target& target, const std::vector<Address>& addresses,
    const TlsSettings& tls, bool tlsExpected, const Deadline& deadline)
{
    // TLS wins when its handshake succeeds; plain is used only when TLS is
    // refused, unreachable, not spoken, or later than plain by more than the
    // grace period (for a server that spoke TLS before, never by lateness).
    PortAttempt tlsPort(m_options.implicitTlsPort);
    PortAttempt plainPort(m_options.plainPort);
    tlsPort.start(addresses);
    plainPort.start(addresses);
    // A function rather than a fixed moment, because the limit moves once plain connects: with a
    // grace of 1 s and plain connected at 0.2 s, TLS has until 1.2 s, or until the deadline if
    // that is earlier. It refers to locals of this call and must not outlive it.
    const std::function<Clock::time_point()> tlsLimit = [&] {
        if (plainPort.connected() && !tlsExpected)
            return std::min(deadline.at, plainPort.connectedAt() + m_options.raceGrace);
        return deadline.at;
    };

    // Both ports are polled, but the loop ends on the TLS port's state or the limit alone. The
    // limit is worked out anew on each turn, since plain may have connected in the last one.
    while (!tlsPort.connected() && !tlsPort.exhausted() && WakeUp::millisecondsLeft(tlsLimit()) > 0)
        if (!PortAttempt::awaitAny({ &tlsPort, &plainPort }, tlsLimit(), m_wakeUp))
            return ended();

    QString tlsReason;
    if (tlsPort.connected()) {
        Connected encrypted = raceHandshake(tlsPort.take(), plainPort, tls, tlsLimit, tlsReason);
        // Three outcomes: an error ends the race, a transport wins it, and a null transport
        // without an error lets the plain port go on.
        if (!encrypted.ok() || *encrypted)
            return encrypted;
    }
    // The attempt object stays in use after this: raceFailure still reads its last error.
    tlsPort.closeAll();

    // Plain may still be connecting when TLS drops out; it then has the rest of the whole
    // deadline, not the shorter TLS limit.
    if (!plainPort.connected() && !PortAttempt::awaitAny({ &plainPort }, deadline.at, m_wakeUp))
        return ended();
    if (!plainPort.connected())
        return Status::failure(raceFailure(target.host, tlsPort, plainPort, tlsReason));
    return std::unique_ptr<Transport>(std::make_unique<PlainTransport>(plainPort.take(), m_wakeUp));
}

Connector::Connected Connector::raceHandshake(int fd, PortAttempt& plain, const TlsSettings& tls,
    const std::function<Clock::time_point()>& limit, QString& plainBecause)
{
    std::unique_ptr<TlsTransport> transport = TlsTransport::over(fd, tls, m_wakeUp);
    if (!transport)
        return std::unique_ptr<Transport>();
    transport->startHandshake();
    for (;;) {
        // Progress is looked at before the limit, so a handshake that completed during the last
        // wait still wins.
        switch (transport->progress()) {
        case TlsTransport::Progress::Encrypted:
            plain.closeAll();
            return std::unique_ptr<Transport>(std::move(transport));
        case TlsTransport::Progress::CertificateRefused:
            // Never a reason to try the other way.
            return Status::failure(transport->failureText());
        case TlsTransport::Progress::NotSpoken:
            plainBecause = texts::tlsNotOffered();
            return std::unique_ptr<Transport>();
        case TlsTransport::Progress::Pending:
            break;
        }
        if (WakeUp::millisecondsLeft(limit()) == 0) {
            plainBecause = texts::connectTimedOut(tls.host);
            return std::unique_ptr<Transport>();
        }
        // The handshake and the plain attempts, in short turns.
        pollfd in { transport->descriptor(), POLLIN, 0 };
        // The wait covers the TLS descriptor alone, so it is cut to 50 ms at most; otherwise a
        // silent TLS server would keep the plain attempts from being looked at.
        const auto slice = std::min(Clock::now() + milliseconds(50), limit());
        if (m_wakeUp.poll({ &in, 1 }, slice) == WakeUp::Wait::Woken)
            return ended();
        transport->takeIn();
        // A deadline of now collects what has already happened without waiting. Once this marks
        // plain as connected, limit() can shorten on the next turn.
        if (!plain.connected() && !plain.exhausted() && !PortAttempt::awaitAny({ &plain }, Clock::now(), m_wakeUp))
            return ended();
    }
}

QString Connector::raceFailure(
    const QString& host, const PortAttempt& tls, const PortAttempt& plain, const QString& tlsReason)
{
    // A server that answered beats one that did not.
    if (!tlsReason.isEmpty() && plain.lastError() == ECONNREFUSED)
        return tlsReason + QStringLiteral("\n") + plain.failureText(host);
    // With no reason from the handshake, a refusal on the plain port says less than another kind
    // of TLS failure. If TLS timed out and plain was refused, the TLS text is shown; if both were
    // refused, the plain one.
    if (tlsReason.isEmpty() && tls.lastError() != ECONNREFUSED && plain.lastError() == ECONNREFUSED)
        return tls.failureText(host);
    return plain.failureText(host);
}

} // namespace mail

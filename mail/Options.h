#pragma once

// The POP3 client's tunables: bounds, default ports, resolver, trust and server memory.

#include "mail/Authorities.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace mail {

class ServerMemory;

// Tunables of the POP3 client. The program uses the defaults; tests hand in
// short waits, loopback ports for the default ports and their own CA.
struct Options {
    // Host-name lookup plus TCP connect plus implicit TLS handshake.
    std::chrono::milliseconds connectTimeout { 15000 };
    // A reply line (and the STLS handshake) must be complete this long after
    // its command was sent or the reply before it ended, whichever is later.
    std::chrono::milliseconds replyTimeout { 30000 };
    // A multi-line reply (CAPA) must bring lowSpeedBytes in every stretch of
    // lowSpeedTime until it ends: 1 KiB/s, a fifth of the slowest dial-up
    // line, over a stretch as long as the reply bound.
    std::chrono::milliseconds lowSpeedTime { 30000 };
    qint64 lowSpeedBytes = 30 << 10;
    // The whole check, from connecting to the reply to QUIT, over every call of
    // the session. Time spent between calls (a question to the user) does not count.
    std::chrono::milliseconds checkTimeout { 60000 };
    // A bare host waits at most this much longer for port 995 than port 110 needed.
    std::chrono::milliseconds raceGrace { 3000 };
    // The default ports: a bare host races these two.
    std::uint16_t implicitTlsPort = 995;
    std::uint16_t plainPort = 110;
    // Host-name lookup; null uses the system resolver. May run on a helper
    // thread; false means the name is unknown.
    using Resolver = std::function<bool(const QByteArray& asciiName, QList<QHostAddress>& addresses)>;
    Resolver resolve;
    // When not empty, these replace the system's trust store (tests only).
    QList<QSslCertificate> caCertificates;
    // The user's own authorities, asked for afresh at every connection and
    // trusted beside the system's; null trusts none of the user's own.
    std::function<UserAuthorities()> userAuthorities;
    // Which servers spoke TLS before; null remembers nothing.
    std::shared_ptr<ServerMemory> memory;
};

} // namespace mail

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <cstdint>
#include <functional>

namespace mail {

// Tunables of the POP3 client. The program uses the defaults; tests hand in
// short waits, loopback ports for the default ports and their own CA.
struct Options {
    // Host-name lookup plus TCP connect plus implicit TLS handshake.
    std::chrono::milliseconds connectTimeout { 15000 };
    // Every wait for server data (and the STLS handshake).
    std::chrono::milliseconds replyTimeout { 30000 };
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
    // Bounded RETR pipelining window: commands and announced bytes in flight.
    int windowCommands = 64;
    qint64 windowBytes = 1 << 20;
    // Largest message (and largest announced size) the client accepts.
    qint64 maxMessageSize = qint64(256) << 20;
};

} // namespace mail

#pragma once

// Bytes to and from the server over one connected socket, plain or TLS.
//
// What the line channel reads and writes through; every wait bounded by a deadline and
// ended by the wake-up.

#include "mail/Deadline.h"
#include "mail/Status.h"

#include <QByteArray>

namespace mail {

class Transport {
public:
    virtual ~Transport() = default;
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    virtual bool encrypted() const = 0;
    // Sends all of bytes by the deadline. What arrives meanwhile may be
    // appended to inbox, so that a server busy answering earlier commands can
    // never stall both sides.
    virtual Status send(const QByteArray& bytes, QByteArray& inbox, const Deadline& deadline) = 0;
    // Waits for more bytes by the deadline and appends what arrived, at most
    // readChunk of it, to inbox.
    virtual Status receive(QByteArray& inbox, const Deadline& deadline) = 0;

    // From another thread while no other call runs: bytes go out if the socket
    // takes them whole at once; false when they did not, or could not without
    // touching an object of the owner's thread (TLS).
    virtual bool sayWithoutWaiting(const QByteArray& bytes) = 0;
    // From another thread: nothing more can be sent or received. The
    // descriptor itself is closed on the owner's thread, by the destructor.
    virtual void shutDown() = 0;

    // Most bytes taken in by one receive; replies not asked for yet wait in the kernel.
    static constexpr qint64 readChunk = 256 << 10;

protected:
    // Commands go out at once: a pipelined batch never waits for an acknowledgement.
    static void sendWithoutDelay(int fd);
};

} // namespace mail

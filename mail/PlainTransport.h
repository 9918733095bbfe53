#pragma once

// Plain POP3 on the bare socket descriptor.
//
// Bytes straight between the descriptor and the caller's buffer; every wait a poll on
// the descriptor and the wake-up.

#include "mail/Transport.h"

namespace mail {

class WakeUp;

class PlainTransport final : public Transport {
public:
    // Takes the connected descriptor fd.
    PlainTransport(int fd, const WakeUp& wakeUp);
    ~PlainTransport() override;

    bool encrypted() const override { return false; }
    Status send(const QByteArray& bytes, QByteArray& inbox, const Deadline& deadline) override;
    Status receive(QByteArray& inbox, const Deadline& deadline) override;
    bool sayWithoutWaiting(const QByteArray& bytes) override;
    void shutDown() override;

    // Whether bytes the caller has not received wait in the kernel.
    bool inputWaiting() const;
    // Gives up the descriptor, for TLS over it (STLS); nothing works after.
    int release();

private:
    // Takes in what the kernel holds, without waiting; no bytes is no failure.
    Status takeIn(QByteArray& inbox);

    int m_fd;
    const WakeUp& m_wakeUp;
};

} // namespace mail

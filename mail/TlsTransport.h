#pragma once

// POP3 over TLS: Qt's TLS socket on a connected descriptor, with our own waits.
//
// Qt does the handshake, verification and records, only ever processing what arrived; the
// waits are polls on the descriptor and the wake-up, and no event loop runs.

#include "mail/Authorities.h"
#include "mail/Transport.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>

class QSslSocket;

namespace mail {

class WakeUp;

// Whom a TLS connection trusts, and whose name its certificate must bear.
struct TlsSettings {
    QString host; // as the user wrote it, for the name check and the texts
    UserAuthorities authorities; // the user's own, as found for this connection
    QList<QSslCertificate> caCertificates; // when not empty, instead of the system's (tests only)
};

class TlsTransport final : public Transport {
public:
    // A TLS client over fd, which it takes; null (fd closed) when Qt refuses
    // the descriptor. The handshake is still to come.
    static std::unique_ptr<TlsTransport> over(int fd, const TlsSettings& settings, const WakeUp& wakeUp);
    ~TlsTransport() override;

    // The whole handshake by the deadline; a failure says whether the
    // certificate or the server was at fault.
    Status handshake(const Deadline& deadline);

    // The handshake in steps, for a caller that waits on other things too:
    // start, then after each wait on descriptor() take in what arrived and
    // look at progress().
    enum class Progress { Encrypted, Pending, CertificateRefused, NotSpoken };
    void startHandshake();
    void takeIn();
    Progress progress();
    // Why the handshake failed, for the user.
    QString failureText() const;
    int descriptor() const { return m_fd; }

    bool encrypted() const override;
    Status send(const QByteArray& bytes, QByteArray& inbox, const Deadline& deadline) override;
    Status receive(QByteArray& inbox, const Deadline& deadline) override;
    bool sayWithoutWaiting(const QByteArray&) override { return false; }
    void shutDown() override;

private:
    TlsTransport(std::unique_ptr<QSslSocket> socket, int fd, TlsSettings settings, const WakeUp& wakeUp);

    std::unique_ptr<QSslSocket> m_socket; // owns m_fd
    int m_fd;
    TlsSettings m_settings;
    const WakeUp& m_wakeUp;
};

} // namespace mail

// The TLS transport: Qt's socket set up to verify, driven without an event loop.
#include "mail/TlsTransport.h"

#include "mail/Texts.h"
#include "mail/WakeUp.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace mail {

// Wraps a connected descriptor in Qt's TLS socket and moves bytes through it under a deadline.
// over() sets up verification and takes the descriptor. The handshake comes next, either whole
// through handshake() or in steps, and has to reach Encrypted first, since send() and receive()
// look only at the connection state. Both repeat one round: flush, look at the socket, then poll
// m_fd through m_wakeUp.
std::unique_ptr<TlsTransport> TlsTransport::over(int fd, const TlsSettings& settings, const WakeUp& wakeUp)
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = trustingConfiguration(settings.authorities.certificates);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    if (!settings.caCertificates.isEmpty())
        config.setCaCertificates(settings.caCertificates);
    socket->setSslConfiguration(config);
    // The descriptor arrives already connected, so Qt has no host name of its own to match the
    // certificate against.
    socket->setPeerVerifyName(settings.host);
    sendWithoutDelay(fd);
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState)) {
        ::close(fd);
        return nullptr;
    }
    // Replies we have not asked to read yet wait in the kernel, not in memory.
    socket->setReadBufferSize(readChunk);
    return std::unique_ptr<TlsTransport>(new TlsTransport(std::move(socket), fd, settings, wakeUp));
}

TlsTransport::TlsTransport(std::unique_ptr<QSslSocket> socket, int fd, TlsSettings settings, const WakeUp& wakeUp)
    : m_socket(std::move(socket))
    , m_fd(fd)
    , m_settings(std::move(settings))
    , m_wakeUp(wakeUp)
{
}

// abort() drops unsent data and closes at once, so destruction does not wait for the server.
TlsTransport::~TlsTransport() { m_socket->abort(); }

bool TlsTransport::encrypted() const { return m_socket->isEncrypted(); }

void TlsTransport::startHandshake() { m_socket->startClientEncryption(); }

// A timeout of 0 lets Qt process what has arrived without blocking; the result is dropped because
// progress() reads the outcome from the socket.
void TlsTransport::takeIn() { m_socket->waitForEncrypted(0); }

TlsTransport::Progress TlsTransport::progress()
{
    m_socket->flush();
    if (m_socket->isEncrypted())
        return Progress::Encrypted;
    // Looked at before the state: a refused certificate also ends the connection, which would
    // otherwise read as NotSpoken.
    if (!m_socket->sslHandshakeErrors().isEmpty())
        return Progress::CertificateRefused;
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return Progress::NotSpoken;
    return Progress::Pending;
}

QString TlsTransport::failureText() const
{
    return texts::tlsFailed(
        m_socket->sslHandshakeErrors(), m_settings.host, texts::tlsNotOffered(), m_settings.authorities);
}

Status TlsTransport::handshake(const Deadline& deadline)
{
    startHandshake();
    for (;;) {
        // Looked at before the first wait, so that the flush in progress() pushes out what the
        // server has to answer.
        switch (progress()) {
        case Progress::Encrypted:
            return Status::success();
        case Progress::CertificateRefused:
        case Progress::NotSpoken:
            return Status::failure(failureText());
        case Progress::Pending:
            break;
        }
        if (Status s = m_wakeUp.await(m_fd, POLLIN, deadline); !s.ok())
            return s;
        takeIn();
    }
}

Status TlsTransport::send(const QByteArray& bytes, QByteArray&, const Deadline& deadline)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->write(bytes) != bytes.size())
        return Status::failure(texts::connectionClosed());
    // Encrypted and handed to the kernel; a command is small, so waiting to
    // write is rare.
    for (;;) {
        m_socket->flush();
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return Status::failure(texts::connectionClosed());
        if (m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0)
            return Status::success();
        if (Status s = m_wakeUp.await(m_fd, POLLOUT, deadline); !s.ok())
            return s;
    }
}

Status TlsTransport::receive(QByteArray& inbox, const Deadline& deadline)
{
    for (;;) {
        // Decrypts what Qt holds already, before waiting for more.
        m_socket->flush();
        // Checked before the state, so bytes that came ahead of a close are still delivered.
        if (m_socket->bytesAvailable() > 0)
            break;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return Status::failure(texts::connectionClosed());
        if (Status s = m_wakeUp.await(m_fd, POLLIN, deadline); !s.ok())
            return s;
        m_socket->waitForReadyRead(0);
    }
    const qint64 available = qMin<qint64>(m_socket->bytesAvailable(), readChunk);
    const qsizetype old = inbox.size();
    // Grown first so that read() writes straight into inbox, then cut to what came: 100 bytes held
    // and 500 available make 600, and a read of -1 goes back to 100.
    inbox.resize(old + available);
    const qint64 got = m_socket->read(inbox.data() + old, available);
    inbox.resize(old + qMax<qint64>(got, 0));
    if (got <= 0)
        return Status::failure(texts::connectionClosed());
    return Status::success();
}

// Shutting both directions ends a poll on m_fd, and the owner's thread then finds the connection
// closed.
void TlsTransport::shutDown()
{
    // Not close: the descriptor is Qt's socket's, released on its own thread.
    ::shutdown(m_fd, SHUT_RDWR);
}

} // namespace mail

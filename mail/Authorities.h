#pragma once

// The certificate authorities that a TLS connection trusts beside the system's.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace mail {

// The user's own file of extra certificate authorities as the settings layer
// found it for one connection.
struct UserAuthorities {
    // Where the user may add authorities; empty when no such file is known.
    QString file;
    QList<QSslCertificate> certificates;
    // Why the file was not used, in a few words for the user; empty when it was
    // used, is missing or holds no certificate.
    QString unusedBecause;
};

// The authorities trusted beside the system's: those in the file named by
// SSL_CERT_FILE and in the folders named by SSL_CERT_DIR (colon-separated), as
// OpenSSL reads them, and the user's own; a file is parsed again only when it
// changed. A file that is missing, unreadable or holds no certificate adds
// nothing, and neither does a variable that names the system's own store.
QList<QSslCertificate> extraAuthorities(const QList<QSslCertificate>& user = {});

// Qt's default TLS configuration, trusting the system's authorities and the
// extra ones. With no extra ones it is the default itself, whose system
// authorities Qt loads when it needs them.
QSslConfiguration trustingConfiguration(const QList<QSslCertificate>& user = {});

} // namespace mail

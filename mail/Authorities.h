#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace mail {

// The user's own file of extra certificate authorities (PEM), in the XDG config
// folder: $XDG_CONFIG_HOME/pemtak/authorities.pem. It need not exist.
QString userAuthoritiesFile();

// The authorities trusted beside the system's: those in the file named by
// SSL_CERT_FILE, in the folders named by SSL_CERT_DIR (colon-separated) and in
// the user's own file; a file is parsed again only when it changed. A file that
// is missing, unreadable or holds no certificate adds nothing, and neither does
// a variable that names the system's own store.
QList<QSslCertificate> extraAuthorities();

// Qt's default TLS configuration, trusting the system's authorities and the
// extra ones. With no extra ones it is the default itself, whose system
// authorities Qt loads when it needs them.
QSslConfiguration trustingConfiguration();

} // namespace mail

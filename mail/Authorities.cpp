#include "mail/Authorities.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mail {

namespace {

QList<QSslCertificate> fromFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    return QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
}

// Every certificate file in the folder, under its hashed name or any other.
QList<QSslCertificate> fromFolder(const QString& path)
{
    QList<QSslCertificate> found;
    if (path.isEmpty())
        return found;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& f : entries)
        found += fromFile(f.filePath());
    return found;
}

} // namespace

QString userAuthoritiesFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/pemtak/authorities.pem");
}

QList<QSslCertificate> extraAuthorities()
{
    QList<QSslCertificate> found = fromFile(qEnvironmentVariable("SSL_CERT_FILE"));
    for (const QString& folder : qEnvironmentVariable("SSL_CERT_DIR").split(':', Qt::SkipEmptyParts))
        found += fromFolder(folder);
    found += fromFile(userAuthoritiesFile());
    return found;
}

QSslConfiguration trustingConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> extra = extraAuthorities();
    if (extra.isEmpty())
        return config;
    // Setting any authorities ends Qt's loading of the system's on demand, so
    // the system's go into the list explicitly. They are read once per process.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    config.setCaCertificates(config.caCertificates() + system + extra);
    return config;
}

} // namespace mail

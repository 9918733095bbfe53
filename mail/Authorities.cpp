#include "mail/Authorities.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace mail {

namespace {

// The system's own store, which Qt already trusts: SSL_CERT_FILE and
// SSL_CERT_DIR often name it, and reading it again would only cost time.
bool isSystemStore(const QFileInfo& f)
{
    static const QStringList folders = [] {
        QStringList found;
        for (const char* d : { "/etc/ssl/certs", "/usr/lib/ssl/certs" })
            if (const QString c = QFileInfo(QString::fromLatin1(d)).canonicalFilePath(); !c.isEmpty())
                found << c;
        return found;
    }();
    const QString path = f.canonicalFilePath();
    if (f.isDir())
        return folders.contains(path);
    for (const QString& folder : folders)
        if (path == folder + QStringLiteral("/ca-certificates.crt"))
            return true;
    return false;
}

// A file's certificates, parsed again only when the file changed.
QList<QSslCertificate> fromFile(const QFileInfo& f)
{
    struct Parsed {
        QDateTime modified;
        qint64 size = -1;
        QList<QSslCertificate> certificates;
    };
    static std::mutex lock;
    static QHash<QString, Parsed> cache;
    const QString path = f.canonicalFilePath();
    if (path.isEmpty() || !f.isFile() || !f.isReadable())
        return {};
    const std::lock_guard<std::mutex> guard(lock);
    Parsed& p = cache[path];
    if (p.size != f.size() || p.modified != f.lastModified()) {
        p.modified = f.lastModified();
        p.size = f.size();
        p.certificates = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    }
    return p.certificates;
}

QList<QSslCertificate> fromNamedFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo f(path);
    return isSystemStore(f) ? QList<QSslCertificate>() : fromFile(f);
}

// Every certificate file in the folder, under its hashed name or any other.
QList<QSslCertificate> fromFolder(const QString& path)
{
    const QFileInfo folder(path);
    if (!folder.isDir() || isSystemStore(folder))
        return {};
    QList<QSslCertificate> found;
    for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files | QDir::Readable, QDir::Name))
        found += fromFile(f);
    return found;
}

} // namespace

QList<QSslCertificate> extraAuthorities(const QList<QSslCertificate>& user)
{
    QList<QSslCertificate> found = fromNamedFile(qEnvironmentVariable("SSL_CERT_FILE"));
    for (const QString& folder : qEnvironmentVariable("SSL_CERT_DIR").split(':', Qt::SkipEmptyParts))
        found += fromFolder(folder);
    found += user;
    return found;
}

QSslConfiguration trustingConfiguration(const QList<QSslCertificate>& user)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> extra = extraAuthorities(user);
    if (extra.isEmpty())
        return config;
    // Setting any authorities ends Qt's loading of the system's on demand, so
    // the system's go into the list explicitly. They are read once per process.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    config.setCaCertificates(config.caCertificates() + system + extra);
    return config;
}

} // namespace mail

#include "settings/ServerMemoryFile.h"

#include "settings/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace settings {

namespace {

const QByteArray tlsKind = "tls";
const QByteArray clearLoginKind = "clear-login";

QString stateFolder()
{
    // Qt 6.4 names no location for state: the XDG rule itself.
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        const QString user = QDir::homePath();
        if (user.isEmpty())
            return {};
        home = user + QStringLiteral("/.local/state");
    }
    return home + QStringLiteral("/pemtak");
}

QByteArray lineFor(const QByteArray& kind, const QString& host)
{
    return kind + ' ' + QUrl::toPercentEncoding(host.toLower());
}

} // namespace

ServerMemoryFile::ServerMemoryFile(QString folder)
    : m_folder(std::move(folder))
{
}

QString ServerMemoryFile::path() const
{
    const QString folder = m_folder.isEmpty() ? stateFolder() : m_folder;
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/servers");
}

bool ServerMemoryFile::knows(const QByteArray& kind, const QString& host) const
{
    const QString file = path();
    if (file.isEmpty())
        return false;
    const std::optional<QByteArray> content = readRegularFile(file);
    if (!content)
        return false;
    const QByteArray want = lineFor(kind, host);
    for (const QByteArray& line : content->split('\n'))
        if (line.trimmed() == want)
            return true;
    return false;
}

bool ServerMemoryFile::remember(const QByteArray& kind, const QString& host)
{
    if (knows(kind, host))
        return true;
    const QString file = path();
    if (file.isEmpty())
        return false;
    const QString folder = QFileInfo(file).absolutePath();
    // Only the user may look into it; folders above it are made 0755 at most.
    if (!makeFolders(folder, NewFileAccess::OwnerOnly))
        return false;
    QByteArray content = readRegularFile(file).value_or(QByteArray());
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    content += lineFor(kind, host) + '\n';
    return replaceFileContents(file, content, NewFileAccess::OwnerOnly);
}

bool ServerMemoryFile::spokeTls(const QString& host) { return knows(tlsKind, host); }

bool ServerMemoryFile::rememberTls(const QString& host) { return remember(tlsKind, host); }

bool ServerMemoryFile::clearLoginAllowed(const QString& host) { return knows(clearLoginKind, host); }

bool ServerMemoryFile::allowClearLogin(const QString& host) { return remember(clearLoginKind, host); }

} // namespace settings

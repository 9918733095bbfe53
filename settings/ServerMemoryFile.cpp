#include "settings/ServerMemoryFile.h"

#include "settings/CanonicalHost.h"
#include "settings/FileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QUrl>

#include <utility>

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

QByteArray lineFor(const QByteArray& kind, const QString& key) { return kind + ' ' + QUrl::toPercentEncoding(key); }

// A fact of a line: its kind and the key of its host; nothing for a line of another kind.
struct Fact {
    QByteArray kind;
    QString key;
};

std::optional<Fact> factOf(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    const qsizetype blank = text.indexOf(' ');
    if (blank < 0)
        return std::nullopt;
    const QByteArray kind = text.left(blank);
    if (kind != tlsKind && kind != clearLoginKind)
        return std::nullopt;
    // Lines of earlier versions hold the name as typed, in lower case: the same key.
    return Fact { kind, canonicalHost(QString::fromUtf8(QByteArray::fromPercentEncoding(text.mid(blank + 1)))) };
}

// The file's lines with every fact in canonical form, each once, and the new fact
// at the end; lines of other kinds stay as they are.
QByteArray withFact(const QByteArray& content, const QByteArray& kind, const QString& key)
{
    QByteArray out;
    QSet<QByteArray> written;
    const auto add = [&](const QByteArray& line) {
        out += line;
        out += '\n';
    };
    for (const QByteArray& line : content.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const std::optional<Fact> fact = factOf(line);
        if (!fact) {
            add(line);
            continue;
        }
        const QByteArray canonical = lineFor(fact->kind, fact->key);
        if (!written.contains(canonical)) {
            written.insert(canonical);
            add(canonical);
        }
    }
    const QByteArray added = lineFor(kind, key);
    if (!written.contains(added))
        add(added);
    return out;
}

} // namespace

ServerMemoryFile::ServerMemoryFile(QString folder, Writer writer)
    : m_folder(std::move(folder))
    , m_write(std::move(writer))
{
    if (!m_write)
        m_write = [](const QString& path, const QByteArray& content) {
            return replaceFileContents(path, content, NewFileAccess::OwnerOnly);
        };
}

QString ServerMemoryFile::path() const
{
    const QString folder = m_folder.isEmpty() ? stateFolder() : m_folder;
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/servers");
}

bool ServerMemoryFile::knows(const QByteArray& kind, const QString& key) const
{
    const QString file = path();
    if (file.isEmpty())
        return false;
    const std::optional<QByteArray> content = readRegularFile(file);
    if (!content)
        return false;
    for (const QByteArray& line : content->split('\n')) {
        const std::optional<Fact> fact = factOf(line);
        if (fact && fact->kind == kind && fact->key == key)
            return true;
    }
    return false;
}

bool ServerMemoryFile::remember(const QByteArray& kind, const QString& host)
{
    const QString key = canonicalHost(host);
    if (knows(kind, key))
        return true;
    const QString file = path();
    if (file.isEmpty())
        return false;
    // Only the user may look into it; folders above it are made 0755 at most.
    if (!makeFolders(QFileInfo(file).absolutePath(), NewFileAccess::OwnerOnly))
        return false;
    const std::optional<FileLock> lock = FileLock::beside(file, lockWait);
    if (!lock)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FileContent now = readSettingsFile(file);
        // A file that others may write is not believed, and is replaced; any other
        // that cannot be read might hold what was remembered, and is kept.
        if (now.refusal != Refusal::None && now.refusal != Refusal::Missing && now.refusal != Refusal::Writable)
            return false;
        // Written and read back: a writer that takes no lock may have replaced it meanwhile.
        if (m_write(file, withFact(now.bytes.value_or(QByteArray()), kind, key)) && knows(kind, key))
            return true;
    }
    return false;
}

bool ServerMemoryFile::spokeTls(const QString& host) { return knows(tlsKind, canonicalHost(host)); }

bool ServerMemoryFile::rememberTls(const QString& host) { return remember(tlsKind, host); }

bool ServerMemoryFile::clearLoginAllowed(const QString& host) { return knows(clearLoginKind, canonicalHost(host)); }

bool ServerMemoryFile::allowClearLogin(const QString& host) { return remember(clearLoginKind, host); }

} // namespace settings

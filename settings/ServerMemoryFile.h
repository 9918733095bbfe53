#pragma once

#include "mail/ServerMemory.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace settings {

// The server memory in a file of the user's own: "servers" in the folder
// "pemtak" of the XDG state home ($XDG_STATE_HOME, default ~/.local/state),
// mode 0600, one line per fact: "tls HOST" or "clear-login HOST", the host in
// the one spelling canonicalHost gives it, percent-encoded. Lines are read in
// that spelling whatever they were written in, so every spelling of a
// remembered address is known. Deleting the file (or a line of it) forgets.
//
// Remembering reads, changes and replaces the file under a lock on
// "servers.lock" beside it, so that programs remembering at the same time
// keep each other's lines; a remember that did not stick is tried once more.
class ServerMemoryFile final : public mail::ServerMemory {
public:
    // Replaces the file's content; false when nothing was written.
    using Writer = std::function<bool(const QString& path, const QByteArray& content)>;

    // How long a remember waits for another program to let go of the lock.
    static constexpr std::chrono::milliseconds lockWait { 2000 };

    // The file in the folder given, or in the XDG state home when empty; written
    // with writer, or as every settings file when null (tests hand in their own).
    explicit ServerMemoryFile(QString folder = {}, Writer writer = {});

    bool spokeTls(const QString& host) override;
    bool rememberTls(const QString& host) override;
    bool clearLoginAllowed(const QString& host) override;
    bool allowClearLogin(const QString& host) override;

    // The file's path; empty when no state home is known.
    QString path() const;

private:
    bool knows(const QByteArray& kind, const QString& key) const;
    bool remember(const QByteArray& kind, const QString& host);

    QString m_folder;
    Writer m_write;
};

} // namespace settings

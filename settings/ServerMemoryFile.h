#pragma once

#include "mail/ServerMemory.h"

#include <QString>

namespace settings {

// The server memory in a file of the user's own: "servers" in the folder
// "pemtak" of the XDG state home ($XDG_STATE_HOME, default ~/.local/state),
// mode 0600, one line per fact: "tls HOST" or "clear-login HOST", the host
// percent-encoded. Deleting the file (or a line of it) forgets.
class ServerMemoryFile final : public mail::ServerMemory {
public:
    // The file in the folder given, or in the XDG state home when empty.
    explicit ServerMemoryFile(QString folder = {});

    bool spokeTls(const QString& host) override;
    bool rememberTls(const QString& host) override;
    bool clearLoginAllowed(const QString& host) override;
    bool allowClearLogin(const QString& host) override;

    // The file's path; empty when no state home is known.
    QString path() const;

private:
    bool knows(const QByteArray& kind, const QString& host) const;
    bool remember(const QByteArray& kind, const QString& host);

    QString m_folder;
};

} // namespace settings
